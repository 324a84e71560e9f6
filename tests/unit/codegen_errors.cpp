// Compile errors: each message with its position suffix, the limits of the
// code generator, and the state a failed compilation leaves for the next.
#include <string>
#include "support.h"

using namespace kel;
using test::compile;

// Compiles a source that must fail and returns the whole text recorded by the "error" fallback,
// which the tests compare for equality. Messages are appended during one compilation, so a second
// report would also break the comparison. If the source compiles after all, the check fails
// without stopping the test and the result is an empty string.
static std::string error_of(const std::string &source) {
  test::Compiled c = compile(source.c_str());
  EXPECT_FALSE(c.ok) << source;
  return c.error;
}

// Builds the full expected message. The token and file name go in uncut, so a shortened token in
// the real message shows up as a mismatch.
static std::string suffixed(const char *message, const char *token, int line, const std::string &file) {
  return std::string(message) + ";\n> last token read: \"" + token + "\" at line " + std::to_string(line) +
         " in file " + file;
}

// The separator goes only between copies: repeat("1", 3, ", ") gives "1, 1, 1", and n = 0 gives an
// empty string.
static std::string repeat(const std::string &s, int n, const std::string &sep = "") {
  std::string r;
  for (int i = 0; i < n; i++) r += (i ? sep : "") + s;
  return r;
}

// The name a string source gets in messages: its first 20 characters, newlines included, with dots
// only when something was cut. A source of exactly 20 characters gets none.
static std::string name_of(const std::string &source) {
  return "(dostring) >> " + source.substr(0, 20) + (source.size() > 20 ? "..." : "");
}

// The token is the one being read when the parser gives up, often one past the construct at fault.
// An unfinished string or number is reported as the text collected so far.
TEST(CompileErrors, SyntaxErrorsNameTheLastToken) {
  struct Case {
    const char *source;
    const char *token;
    int line;
  } cases[] = {
      {"if x then", "<eof>", 1},
      {"function f() function g() end end", "function", 1},
      {"f()()", "(", 1},
      {"f().x", ".", 1},
      {"local function f() end", "function", 1},
      {"return 1 x = 2", "x", 1},
      {"case x of 1 => y() end", "1", 1},
      {"case x of else => a() | 1 => b() end", "|", 1},
      {"t = {n = 3; 1}", ";", 1},
      {"a = 1;;", ";", 1},
      {"x = 'abc\ny = 1", "'abc", 1},
      {"x = 1e+", "1e+", 1},
      {"\n\nx = [[abc", "[[abc", 3},
      {"x = 1 $debug", "$", 1},
      {"f 'a'", "'a'", 1},
      {"x = a!b", "!", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(error_of(c.source), suffixed("syntax error", c.token, c.line, name_of(c.source))) << c.source;
}

TEST(CompileErrors, LexerAndPragmaErrors) {
  struct Case {
    const char *source;
    const char *message;
    const char *token;
    int line;
  } cases[] = {
      {"x = 1..2", "ambiguous syntax (decimal point x string concatenation)", "1.", 1},
      {"x = 1\n$line 100 \n", "invalid $line pragma", "1", 100},
      {"x = 1\n$line x\n", "invalid $line pragma", "1", 2},
      {"x = 1\n$lines\n", "invalid pragma", "1", 2},
      {"x = 1\n$\n", "invalid pragma", "1", 2},
      {"x = 1\n$line", "invalid pragma", "1", 2},
      {"x = 1\n$file abc", "pragma too long", "1", 2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(error_of(c.source), suffixed(c.message, c.token, c.line, name_of(c.source))) << c.source;
  std::string word = "x = 1\n$" + std::string(261, 'd') + "\n";
  EXPECT_EQ(error_of(word), suffixed("pragma too long", "1", 2, name_of(word)));
  std::string name = "x = 1\n$file " + std::string(261, 'f') + "\n";
  EXPECT_EQ(error_of(name), suffixed("pragma too long", "1", 2, name_of(name)));
  // Exactly 260 characters are a valid name, kept whole in the message.
  std::string ok = "$file " + std::string(260, 'f') + "\nx = =";
  // The $file name replaces the "(dostring)" name entirely, so name_of is not used here.
  EXPECT_EQ(error_of(ok), suffixed("syntax error", "=", 2, std::string(260, 'f')));
}

TEST(CompileErrors, LongTokensAreKeptWhole) {
  std::string text(1000, 's');
  std::string source = "x = y '" + text + "'";
  EXPECT_EQ(error_of(source), suffixed("syntax error", ("'" + text + "'").c_str(), 1, name_of(source)));
}

// Each source goes just past one limit, and the token shows when the check runs: "v32" fails as
// soon as it is read, while the 33rd target fails only once "=" has been seen.
TEST(CompileErrors, LimitsOfTheCodeGenerator) {
  std::string locals;
  for (int i = 0; i < 33; i++) locals += (i ? ", v" : "v") + std::to_string(i);
  std::string s1 = "local " + locals;
  EXPECT_EQ(error_of(s1), suffixed("too many local variables", "v32", 1, name_of(s1)));
  // Parameters count too, "self" and "arg" included.
  std::string params;
  for (int i = 0; i < 31; i++) params += "p" + std::to_string(i) + ", ";
  // "self", 31 named parameters and "arg" make 33 locals, one more than the 32 allowed.
  std::string s2 = "function o:m(" + params + "...) end";
  EXPECT_EQ(error_of(s2), suffixed("too many local variables", ")", 1, name_of(s2)));

  std::string targets;
  for (int i = 0; i < 33; i++) targets += (i ? ", t" : "t") + std::to_string(i);
  std::string s3 = targets + " = 1";
  EXPECT_EQ(error_of(s3), suffixed("variable buffer overflow", "=", 1, name_of(s3)));

  // The argument count is a single byte in OP_CALL, so 255 is the most. The next two sources reach
  // 256 through the method's object and through a final call.
  std::string s4 = "f(" + repeat("1", 256, ", ") + ")";
  EXPECT_EQ(error_of(s4), suffixed("too many arguments in call", ")", 1, name_of(s4)));
  std::string s5 = "o:m(" + repeat("1", 255, ", ") + ")";
  EXPECT_EQ(error_of(s5), suffixed("too many arguments in call", ")", 1, name_of(s5)));
  std::string s6 = "f(" + repeat("1", 255, ", ") + ", g())";
  EXPECT_EQ(error_of(s6), suffixed("too many arguments in call", ")", 1, name_of(s6)));
  std::string s7 = "return " + repeat("1", 256, ", ") + ", g()\n";
  EXPECT_EQ(error_of(s7), suffixed("too many values in expression list", "<eof>", 2, name_of(s7)));

  // At the limits themselves everything compiles.
  EXPECT_TRUE(compile(("local " + locals.substr(0, locals.rfind(','))).c_str()).ok);
  EXPECT_TRUE(compile(("f(" + repeat("1", 255, ", ") + ")").c_str()).ok);
  EXPECT_TRUE(compile(("return " + repeat("1", 255, ", ") + ", g()").c_str()).ok);
  EXPECT_TRUE(compile(("a, b = " + repeat("1", 255, ", ") + ", g()").c_str()).ok);

  std::string s8 = "function f(..., a) end";
  // This message carries no position suffix, so it is compared bare.
  EXPECT_EQ(error_of(s8), "invalid parameter list");
}

// Items are stored in blocks of 40, and blocks 0 to 254 are usable: 255 * 40 = 10200. Item 10201
// would open block 255, which is noticed only when the closing brace flushes the remainder.
TEST(CompileErrors, ListConstructorsHoldAtMost10200Items) {
  std::string ok = "t = {" + repeat("1", 10200, ",") + "}";
  EXPECT_TRUE(compile(ok.c_str()).ok);
  std::string s1 = "t = {" + repeat("1", 10201, ",") + "}";
  EXPECT_EQ(error_of(s1), suffixed("list constructor too long", "}", 1, name_of(s1)));
  // The 10240th item fills block 255 and fails at once.
  std::string s2 = "t = {" + repeat("1", 10240, ",") + ",2}";
  EXPECT_EQ(error_of(s2), suffixed("list constructor too long", ",", 1, name_of(s2)));
}

// Each "y = 1.5" line takes 8 bytes: 5 for the float push and 3 for the global store. 8200 lines
// make 65600 bytes, more than the 65535 a Word operand can hold. A small whole number would use a
// shorter push and could fit.
TEST(CompileErrors, JumpsAndSizesBeyondAWord) {
  std::string body = repeat("y = 1.5\n", 8200);
  std::string s1 = "if x then\n" + body + "end";
  EXPECT_EQ(error_of(s1), suffixed("block too big", "end", 8202, name_of(s1)));
  std::string s2 = "while x do\n" + body + "end";
  EXPECT_EQ(error_of(s2), suffixed("block too big", "end", 8202, name_of(s2)));
  // Here the field count of OP_NEWTABLE overflows its Word, not a jump. Repeating one name is
  // enough, since duplicates are counted too.
  std::string s3 = "t = {" + repeat("f=1", 65536, ",") + "}";
  EXPECT_EQ(error_of(s3), suffixed("block too big", "}", 1, name_of(s3)));
}

// fields("a", 2) gives "a0 = 1, a1 = 1". A different prefix per level keeps the names distinct.
static std::string fields(const char *prefix, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += std::string(i ? ", " : "") + prefix + std::to_string(i) + " = 1";
  return s;
}

// Each outer level stops at 39 fields because the 40th would complete a block and write its names
// out, leaving fewer pending.
TEST(CompileErrors, PendingFieldsOfNestedConstructors) {
  // 39 + 39 + 3 names wait at once: the 81st fails.
  std::string s1 = "t = {" + fields("a", 39) + ", z = {" + fields("b", 39) + ", y = {" + fields("c", 3) + "}}}";
  EXPECT_EQ(error_of(s1), suffixed("too many fields in nested constructors", "}", 1, name_of(s1)));
  // The failed compilation left names pending; the next starts empty.
  std::string s2 = "t = {" + fields("a", 39) + ", z = {" + fields("b", 39) + ", y = {" + fields("c", 2) + "}}}";
  // 39 + 39 + 2 = 80 names just fit, so even one name left over from the failure above would make
  // this fail. The order of the two compilations matters.
  EXPECT_TRUE(compile(s2.c_str()).ok);
}

// The two depths only bracket the limit, which lies between 490 and 600 parentheses. The overflow
// comes while opening ones are still being read, hence the "(" token.
TEST(CompileErrors, YaccStackOverflow) {
  std::string ok = "x = " + std::string(490, '(') + "1" + std::string(490, ')');
  EXPECT_TRUE(compile(ok.c_str()).ok);
  std::string s = "x = " + std::string(600, '(') + "1" + std::string(600, ')');
  EXPECT_EQ(error_of(s), suffixed("yacc stack overflow", "(", 1, name_of(s)));
}

TEST(CompileErrors, AFailedBodyLeavesTheFunctionBufferUsable) {
  // The body grows the shared function buffer, then fails.
  std::string s = "function f()\n" + repeat("y = 1.5\n", 2000) + "x = = 1\nend";
  EXPECT_EQ(error_of(s), suffixed("syntax error", "=", 2002, name_of(s)));
  // This body is longer than the failed one, 24000 bytes against 16000, so the buffer must grow
  // again after the failure.
  test::Compiled c = compile(("function g()\n" + repeat("y = 1.5\n", 3000) + "end").c_str());
  ASSERT_TRUE(c.ok) << c.error;
  TFunc *g = test::function_at(c.code, 0);
  ASSERT_NE(g, nullptr);
  // The exact size, 24002 bytes, also shows that nothing of the failed body was carried over into
  // this function.
  EXPECT_EQ(g->code_size, 1 + 3000 * 8 + 1); // OP_ADJUST0, the body, OP_RETURN0
}
