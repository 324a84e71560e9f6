// format's own integer and text conversions give what the system's
// formatted output gives for the same directive: every set of flags, widths
// with and without a leading zero, every kind of precision, and values at
// the edges of 32 bits.  Also the directive as the system reads it (each
// flag once) for the conversions that still go through it.
#include <stdio.h>
#include <string>
#include "support.h"

namespace {

// format(directive, value) run by the interpreter; "error: ..." where it raises.
std::string formatted(const std::string &directive, const char *value_source) {
  std::string source = "out = format('" + directive + "', " + value_source + ")";
  test::record_errors();
  test::clear_global("out");
  if (kel_dostring(source.c_str()) != 0) return "error: " + test::last_message();
  return test::global_text("out");
}

// The system's output for the directive with each flag once.
template <class T> std::string system_output(const std::string &flags, const std::string &rest, T value) {
  std::string form = "%";
  for (char f : flags)
    if (form.find(f) == std::string::npos) form += f;
  form += rest;
  char out[2048];
  snprintf(out, sizeof out, form.c_str(), value);
  return out;
}

std::vector<std::string> flag_sets() {
  std::vector<std::string> sets;
  const char flags[] = "-+ #";
  for (int m = 0; m < 16; m++) {
    std::string s;
    for (int i = 0; i < 4; i++)
      if (m & (1 << i)) s += flags[i];
    sets.push_back(s);
  }
  sets.push_back("--"); // repeated flags mean nothing more
  sets.push_back("#+#");
  return sets;
}
const char *const WIDTHS[] = {"", "0", "1", "5", "05", "012", "007", "999"};
const char *const PRECISIONS[] = {"", ".", ".0", ".1", ".3", ".12", ".03"};

struct FormatTest : ::testing::Test {
  test::FreshState fresh;
  FormatTest() { strlib_open(); }
};

TEST_F(FormatTest, IntegersAsTheSystemConvertsThem) {
  const int32_t values[] = {0, 1, -1, 7, 8, 42, -42, 255, 1000, -1000, 16777215, INT32_MAX, INT32_MIN};
  for (char conversion : std::string("dioxXu"))
    for (const std::string &flags : flag_sets())
      for (const char *width : WIDTHS)
        for (const char *precision : PRECISIONS)
          for (int32_t v : values) {
            std::string rest = std::string(width) + precision + conversion;
            std::string directive = "%" + flags + rest;
            // The value as a script writes it: 2^31 and its negative are exact
            // single-precision numbers, and the largest saturates to INT32_MAX.
            std::string source = std::to_string((long long)v);
            EXPECT_EQ(formatted(directive, source.c_str()), system_output(flags, rest, v))
                << directive << " of " << v;
          }
}

TEST_F(FormatTest, TextsAsTheSystemConvertsThem) {
  const char *const texts[] = {"", "a", "abc", "hello world", "1.5"};
  for (const std::string &flags : flag_sets())
    for (const char *width : WIDTHS)
      for (const char *precision : PRECISIONS)
        for (const char *text : texts) {
          std::string rest = std::string(width) + precision + "s";
          std::string directive = "%" + flags + rest;
          std::string source = std::string("'") + text + "'";
          EXPECT_EQ(formatted(directive, source.c_str()), system_output(flags, rest, text)) << directive << " of "
                                                                                             << text;
        }
  // A number is formatted as its text.
  EXPECT_EQ(formatted("%-6s|", "2.5"), "2.5   |");
}

TEST_F(FormatTest, TheSystemsConversionsSeeEachFlagOnce) {
  EXPECT_EQ(formatted("%--5c|", "65"), system_output("-", "5c|", 'A'));
  EXPECT_EQ(formatted("%++#08.3f", "3.25"), system_output("+#", "08.3f", 3.25));
  EXPECT_EQ(formatted("[%5c]", "0"), "[    ]"); // measured up to the NUL
  EXPECT_EQ(formatted("%1000d", "1"), "error: invalid format (width/precision too long)");
  EXPECT_EQ(formatted("%.1000d", "1"), "error: invalid format (width/precision too long)");
  EXPECT_EQ(formatted("%5.", "1"), "error: invalid format option in function `format'");
  EXPECT_EQ(formatted("%-", "1"), "error: invalid format option in function `format'");
}

} // namespace
