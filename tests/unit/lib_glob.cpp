// The wildcard matcher behind globmatch.
#include <gtest/gtest.h>
#include <string>
#include "lib/glob.h"

// Runs the matcher on fixed pairs of text and pattern, then on bytes above 127, then on a pattern
// of 50000 stars. The table pins the odd cases: an unclosed set matches nothing, and a backslash
// at the end stands for itself. An exclamation mark in a set is an ordinary member, so [!a]
// matches ! but not b.
TEST(Glob, MatchesTheWholeTextAgainstTheWholePattern) {
  struct { const char *text, *pattern; int expected; } cases[] = {
      {"abc", "a*", 1},    {"abc", "*c", 1},    {"abc", "a?c", 1},   {"abc", "*b*", 1},
      {"abc", "*", 1},     {"abc", "ab", 0},    {"abc", "??", 0},    {"abc", "a*d", 0},
      {"", "", 1},         {"", "*", 1},        {"", "?", 0},        {"b", "[abc]", 1},
      {"b", "[a-c]", 1},   {"d", "[a-c]", 0},   {"]", "[]]", 1},     {"-", "[-a]", 1},
      {"a", "[abc", 0},    {"!", "[!a]", 1},    {"b", "[!a]", 0},    {"^", "[^a]", 1},
      {"*", "\\*", 1},     {"x", "\\*", 0},     {"a", "a\\", 1},     {"ab", "a\\", 0},
      {"a", "[", 0},       {"a", "[a-", 0},     {"-", "[a-]", 0}, /* a-] is a range; the set is unclosed */    {"main.c", "*.c", 1},
      {"x.c.h", "*.c", 0}, {"aXbXc", "a*b*c", 1}, {"abcabd", "*abd", 1}, {"\\", "\\\\", 1},
  };
  for (auto &c : cases)
    EXPECT_EQ(kel::globmatch(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
}

TEST(Glob, RangesCompareSignedBytes) {
  // A range up to a byte above 127 is empty: its upper bound is negative.
  EXPECT_EQ(kel::globmatch("b", "[a-\xe9]"), 0);
  // As signed bytes the bounds are -32 and -17, and the text's -23 lies between them.
  EXPECT_EQ(kel::globmatch("\xe9", "[\xe0-\xef]"), 1);
}

TEST(Glob, ManyStarsOnALongTextNeedNoRecursion) {
  std::string text(200000, 'a'), pattern;
  // The 50000 literal a's leave 150000 for the stars to absorb.
  for (int i = 0; i < 50000; i++) pattern += "*a";
  EXPECT_EQ(kel::globmatch(text.c_str(), pattern.c_str()), 1);
  EXPECT_EQ(kel::globmatch(text.c_str(), (pattern + "b").c_str()), 0);
}
