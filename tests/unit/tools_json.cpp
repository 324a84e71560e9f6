// The tools' JSON and message framing: what parses, what is refused and why,
// what the writer gives back, and framed messages read from a pipe, whole,
// split, malformed and hostile.
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include "tools/json.h"
#include "tools/messages.h"

using namespace kel;

// Errors come back in the same string as results, marked by "error: ". No JSON text starts that
// way, so one comparison tells the two apart.
static std::string roundtrip(const char *text) {
  json::Value v;
  std::string error;
  if (!json::parse(text, strlen(text), &v, &error)) return "error: " + error;
  return json::write(v);
}

TEST(Json, ParsesAndWritesBack) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"[1, -2.5, 3e2, 0]", "[1,-2.5,300,0]"},
      {"{\"a\": {\"b\": [\"x\", null]}, \"c\": false}", "{\"a\":{\"b\":[\"x\",null]},\"c\":false}"},
      {"\"tab\\t quote\\\" slash\\/ \\u00e9 \\ud83d\\ude00\"", "\"tab\\t quote\\\" slash/ \xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\"lone \\ud800 half\"", "\"lone \xef\xbf\xbd half\""},
      {"\"\\u0001\"", "\"\\u0001\""},
      {"[]", "[]"},
      {"{}", "{}"},
  };
  for (auto &c : cases) EXPECT_EQ(roundtrip(c.in), c.out) << c.in;
}

TEST(Json, RefusesWhatIsNotJson) {
  const char *bad[] = {"",        "[1,]",     "{\"a\" 1}", "{a: 1}",  "[1 2]",    "\"open",
                       "\"\\x\"", "01",       "1.",        "-",       "tru",      "[1] x",
                       "\"a\nb\"", "{\"a\":}", "\"\\u12\""};
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // "error: ".
  for (const char *text : bad) EXPECT_EQ(roundtrip(text).rfind("error: ", 0), 0u) << text;
  // The brackets balance in both strings, so depth alone decides: MAX_DEPTH + 1 levels are
  // refused, exactly MAX_DEPTH pass.
  std::string deep(json::MAX_DEPTH + 1, '[');
  deep += std::string(json::MAX_DEPTH + 1, ']');
  EXPECT_EQ(roundtrip(deep.c_str()), "error: nested too deep");
  std::string fits(json::MAX_DEPTH, '[');
  fits += std::string(json::MAX_DEPTH, ']');
  EXPECT_EQ(roundtrip(fits.c_str()), fits);
}

TEST(Json, BuildsAndReadsObjects) {
  json::Value v = json::object();
  // Setting "seq" again replaces its value but keeps its place, so 4 is written ahead of
  // "command".
  v.set("seq", json::number(3)).set("command", json::string("next")).set("seq", json::number(4));
  EXPECT_EQ(json::write(v), "{\"seq\":4,\"command\":\"next\"}");
  EXPECT_STREQ(v.string_of("command"), "next");
  // A number is not turned into text: asking for it as a string gives null.
  EXPECT_EQ(v.string_of("seq"), nullptr);
  EXPECT_EQ(v.number_of("seq"), 4);
  EXPECT_EQ(v.number_of("absent", -1), -1);
  // 0.0 / 0.0 is NaN, which JSON cannot express.
  EXPECT_EQ(json::write(json::number(0.0 / 0.0)), "null");
}

// Writes `input' into a pipe, then reads every message it frames.
static std::vector<std::string> read_all(const std::string &input) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Nothing reads until this write returns, so the input has to fit in the pipe's buffer or the
  // test would hang.
  EXPECT_EQ(write(fds[1], input.data(), input.size()), (ssize_t)input.size());
  // With the write end closed the reader meets the end of input; left open, the last read would
  // wait forever.
  close(fds[1]);
  MessageReader r{fds[0], {}};
  std::vector<std::string> seen;
  for (;;) {
    std::string body, error;
    ReadStatus s = read_message(r, &body, &error);
    if (s == ReadStatus::Ok) seen.push_back("ok " + body);
    else if (s == ReadStatus::Bad) seen.push_back("bad " + error);
    else {
      // An end between messages leaves the error empty and adds no entry; an end inside one is
      // recorded.
      if (!error.empty()) seen.push_back("end " + error);
      break;
    }
  }
  close(fds[0]);
  return seen;
}

TEST(Messages, FramesAndRecovers) {
  using V = std::vector<std::string>;
  EXPECT_EQ(read_all("Content-Length: 2\r\n\r\n{}Content-Length: 4\r\n\r\nnull"), (V{"ok {}", "ok null"}));
  EXPECT_EQ(read_all("content-length:3\r\nContent-Type: x\r\n\r\n[1]"), (V{"ok [1]"}));
  // The bad header block is consumed up to its blank line, so the next message is still read.
  EXPECT_EQ(read_all("Content-Length: x\r\n\r\nContent-Length: 1\r\n\r\n1"),
            (V{"bad no valid Content-Length header", "ok 1"}));
  EXPECT_EQ(read_all("Content-Length: 99999999999999\r\n\r\n"), (V{"bad message too long"}));
  EXPECT_EQ(read_all("Content-Length: 10\r\n\r\nshort"), (V{"end input ended inside a message"}));
  EXPECT_EQ(read_all("Content-Len"), (V{"end input ended inside a message"}));
  // Only the first entry is checked, leaving open what the reader reports after it.
  EXPECT_EQ(read_all(std::string(MAX_HEADERS + 10, 'x')).front(), "bad headers too long");
  EXPECT_EQ(read_all(""), V{});
}
