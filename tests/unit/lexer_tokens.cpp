// The lexer alone: token numbers, token values and token text, line
// counting, and the names given to sources.
#include <cmath>
#include <string>
#include <vector>
#include "support.h"
#include "grammar.hpp"

using namespace kel;
using test::K;

// The value of the token lexed last.
static KELY_STYPE lval;

struct Token {
  int token;
  std::string text; // the token text the lexer left in the shared buffer
};

// Every token of a text up to the end of input (the 0 is not included).
static std::vector<Token> lex(const char *source) {
  kel_openstring(source);
  std::vector<Token> tokens;
  for (;;) {
    int t = kelY_lex(&lval);
    if (t == 0) break;
    tokens.push_back({t, kelI_buffer(1)});
    if (tokens.size() > 100) break;
  }
  return tokens;
}

static std::vector<int> numbers(const std::vector<Token> &tokens) {
  std::vector<int> v;
  for (const Token &t : tokens) v.push_back(t.token);
  return v;
}

TEST(LexerTokens, TokenNumbersAreFixed) {
  EXPECT_EQ(TOKEN_INVALID, 257);
  EXPECT_EQ(TOKEN_NIL, 258);
  EXPECT_EQ(TOKEN_ARROW, 275);
  EXPECT_EQ(TOKEN_NAME, 278);
  EXPECT_EQ(TOKEN_UNARY, 286);
  EXPECT_EQ(TOKEN_NOT, 287);
}

TEST(LexerTokens, OperatorsAndReservedWords) {
  struct Case {
    const char *source;
    std::vector<int> tokens;
  } cases[] = {
      {"a=>b", {TOKEN_NAME, TOKEN_ARROW, TOKEN_NAME}},
      {"a==>b", {TOKEN_NAME, TOKEN_EQUAL, '>', TOKEN_NAME}},
      {"x..y", {TOKEN_NAME, TOKEN_CONCAT, TOKEN_NAME}},
      {"x...y", {TOKEN_NAME, TOKEN_ELLIPSIS, TOKEN_NAME}},
      {"1.5..2", {TOKEN_NUMBER, TOKEN_CONCAT, TOKEN_NUMBER}},
      {"a~=b ~ <= >= < > =", {TOKEN_NAME, TOKEN_NOT_EQUAL, TOKEN_NAME, '~', TOKEN_LESS_EQUAL,
                              TOKEN_GREATER_EQUAL, '<', '>', '='}},
      {"a[b] [[s]]", {TOKEN_NAME, '[', TOKEN_NAME, ']', TOKEN_STRING}},
      {"- -- comment ! @\n-", {'-', '-'}},
      {"! # $ % & ? @ \\ ` \x0b \x0c \x80 \xff", {'!', '#', '$', '%', '&', '?', '@', '\\', '`', 11, 12, 0x80, 0xff}},
      {"and case do else elseif end function globmatch if local nil not of or repeat return then until while",
       {TOKEN_AND, TOKEN_CASE, TOKEN_DO, TOKEN_ELSE, TOKEN_ELSEIF, TOKEN_END, TOKEN_FUNCTION, TOKEN_GLOBMATCH,
        TOKEN_IF, TOKEN_LOCAL, TOKEN_NIL, TOKEN_NOT, TOKEN_OF, TOKEN_OR, TOKEN_REPEAT, TOKEN_RETURN,
        TOKEN_THEN, TOKEN_UNTIL, TOKEN_WHILE}},
      // Reserved words are lower case only.
      {"If NIL End _end end_", {TOKEN_NAME, TOKEN_NAME, TOKEN_NAME, TOKEN_NAME, TOKEN_NAME}},
      {"1e 1e+x", {TOKEN_INVALID, TOKEN_INVALID, TOKEN_NAME}},
      {"'abc", {TOKEN_INVALID}},
      {"[[abc", {TOKEN_INVALID}},
  };
  for (const Case &c : cases) EXPECT_EQ(numbers(lex(c.source)), c.tokens) << c.source;
}

TEST(LexerTokens, TokenTextIsWhatErrorsShow) {
  struct Case {
    const char *source;
    std::vector<std::string> texts;
  } cases[] = {
      {"== ~= ... .. a", {"==", "~=", "...", "..", "a"}},
      // Strings show both delimiters and the translated escapes.
      {"'a\\tb' \"q\\\"\"", {"'a\tb'", "\"q\"\""}},
      {"[[x]]", {"[[x]]"}},
      {"12.5e3 1e+", {"12.5e3", "1e+"}},
      {"'open", {"'open"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> texts;
    for (const Token &t : lex(c.source)) texts.push_back(t.text);
    EXPECT_EQ(texts, c.texts) << c.source;
  }
}

TEST(LexerTokens, NumeralValues) {
  struct Case {
    const char *source;
    float value;
  } cases[] = {
      {"1.", 1.0f}, {".5", 0.5f}, {"1e5", 1e5f}, {"1.e5", 1e5f}, {"2.5E-2", 0.025f},
      {"1e+2", 100.0f}, {"0.1", 0.1f}, {"123456789", 123456789.0f},
  };
  for (const Case &c : cases) {
    kel_openstring(c.source);
    ASSERT_EQ(kelY_lex(&lval), TOKEN_NUMBER) << c.source;
    EXPECT_EQ(lval.vReal, c.value) << c.source;
  }
  // Beyond the range of a Number: computed in double, rounded to infinity.
  kel_openstring("1e39");
  ASSERT_EQ(kelY_lex(&lval), TOKEN_NUMBER);
  EXPECT_TRUE(std::isinf(lval.vReal)) << lval.vReal;
  // An exponent far too large for an int still yields a Number.
  kel_openstring("1e99999999999999999999 0e-99999999999999");
  ASSERT_EQ(kelY_lex(&lval), TOKEN_NUMBER);
  ASSERT_EQ(kelY_lex(&lval), TOKEN_NUMBER);
  EXPECT_EQ(lval.vReal, 0.0f);
}

TEST(LexerTokens, StringValuesAreConstants) {
  kel_openstring("'a\\nb\\\\' [[x[[y]]z]] [[\nline]] \"it's\"");
  const char *expected[] = {"a\nb\\", "x[[y]]z", "\nline", "it's"};
  for (const char *e : expected) {
    ASSERT_EQ(kelY_lex(&lval), TOKEN_STRING) << e;
    EXPECT_STREQ(K().symbols.kel_constant[lval.vWord]->text, e);
  }
}

// Names stay pinned while their compilation lasts: the parser holds them.
TEST(LexerTokens, NamesArePinnedInternedStrings) {
  std::string longname(700, 'n');
  std::string source = "x_1 " + longname;
  PinScope pins;
  kel_openstring(source.c_str());
  ASSERT_EQ(kelY_lex(&lval), TOKEN_NAME);
  EXPECT_STREQ(lval.pStr->text, "x_1");
  InternedString *first = lval.pStr;
  EXPECT_TRUE(first->pinned);
  ASSERT_EQ(kelY_lex(&lval), TOKEN_NAME);
  EXPECT_EQ(std::string(lval.pStr->text), longname);
  EXPECT_EQ(kel_createstring("while")->mark, TOKEN_WHILE);
  kelI_unpinfrom(pins.first);
  EXPECT_FALSE(first->pinned);
}

TEST(LexerLines, CountingAndContinuedStrings) {
  // Line 1 is counted at the start; a backslash-newline inside a string
  // counts a line; a comment runs to the end of its line only.
  kel_openstring("a\nb -- c\n'x\\\ny' d");
  kelY_lex(&lval);
  EXPECT_EQ(K().input.kel_linenumber, 1);
  kelY_lex(&lval);
  EXPECT_EQ(K().input.kel_linenumber, 2);
  ASSERT_EQ(kelY_lex(&lval), TOKEN_STRING);
  EXPECT_STREQ(K().symbols.kel_constant[lval.vWord]->text, "x\ny");
  EXPECT_EQ(K().input.kel_linenumber, 4);
  kelY_lex(&lval);
  EXPECT_EQ(K().input.kel_linenumber, 4);
}

TEST(LexerLines, LineCounterWrapsAfter65535) {
  kel_openstring("$line 65535\na\nb");
  kelY_lex(&lval);
  EXPECT_EQ(K().input.kel_linenumber, 65535);
  kelY_lex(&lval);
  EXPECT_EQ(K().input.kel_linenumber, 0);
}

TEST(LexerLines, PragmasSetLineAndFile) {
  kel_openstring("$line 100\n$file some name.kel \na");
  ASSERT_EQ(kelY_lex(&lval), TOKEN_NAME);
  EXPECT_EQ(K().input.kel_linenumber, 101);
  EXPECT_STREQ(K().input.kel_parsedfile, "some name.kel ");
  // The input holds the name the file pragma gives until the next one.
  InternedString *name = kel_createstring("some name.kel ");
  EXPECT_GE(name->holds, 1);
  kel_openstring("");
  EXPECT_EQ(name->holds, 0);
}

TEST(InputNames, SourcesAreNamedForMessages) {
  kel_openstring("12345678901234567890");
  EXPECT_STREQ(K().input.kel_parsedfile, "(dostring) >> 12345678901234567890");
  kel_openstring("123456789012345678901");
  EXPECT_STREQ(K().input.kel_parsedfile, "(dostring) >> 12345678901234567890...");
  kel_openstring("a\nb");
  EXPECT_STREQ(K().input.kel_parsedfile, "(dostring) >> a\nb");
  EXPECT_EQ(K().input.current, '\n');
  EXPECT_EQ(K().input.kel_linenumber, 0);
}

TEST(InputNames, FileInputStopsAtNulAndStaysEnded) {
  const char *name = "lexer_tokens_nul.kel"; // in the folder the test runs in
  FILE *f = fopen(name, "wb");
  ASSERT_NE(f, nullptr);
  fwrite("a\0b", 1, 3, f);
  fclose(f);
  ASSERT_NE(kel_openfile(name), nullptr);
  EXPECT_STREQ(K().input.kel_parsedfile, name);
  EXPECT_EQ(kelY_lex(&lval), TOKEN_NAME);
  EXPECT_EQ(kelY_lex(&lval), 0);
  EXPECT_EQ(kelY_lex(&lval), 0);
  kel_closefile();
  remove(name);
  EXPECT_EQ(kel_openfile("no-such-folder/no-such-file.kel"), nullptr);
  EXPECT_STREQ(K().input.kel_parsedfile, name); // a failed open keeps the old name
}
