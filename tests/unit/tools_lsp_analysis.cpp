// The language server's tolerant parser: which locals are in scope where
// (as the code generator scopes them), which local or global a name means,
// and that a source being typed, with its errors, is still understood.
#include <gtest/gtest.h>
#include <algorithm>
#include "tools/lsp_analysis.h"

using namespace kel::lsp;

namespace {

// The source with "@" where the cursor is, and the names in scope there,
// innermost last, joined by spaces.
struct ScopeCase {
  const char *source;
  const char *visible;
};

std::string visible_at(const char *marked) {
  std::string text = marked;
  size_t at = text.find('@');
  text.erase(at, 1);
  Analysis a;
  analyse(text, a);
  std::string names;
  for (int32_t i : locals_at(a, (uint32_t)at)) names += (names.empty() ? "" : " ") + std::string(a.locals[i].name);
  return names;
}

TEST(LspAnalysis, LocalsAreInScopeWhereTheCompilerSeesThem) {
  const ScopeCase cases[] = {
      {"local a = 1\n@", "a"},
      {"local a = @a\n", ""}, // the initialiser still sees the outer names
      {"local a, b = 1\nif a then local c = 2 @ end\n", "a b c"},
      {"if a then local c = 2 end @\n", ""},
      {"if a then local c = 2 else @ end\n", ""},
      {"while x do local w = 1 @ end\n", "w"},
      {"repeat local r = 1 @ until r\n", "r"},
      {"repeat local r = 1 until @r\n", ""}, // the condition tests a global
      {"case x of | 1 => local k = 1 @ | 2 => y() end\n", "k"},
      {"case x of | 1 => local k = 1 | 2 => @ end\n", ""},
      {"function f(p, q) local l = 1 @ end\n", "p q l"},
      {"function t:m(...) @ end\n", "self arg"},
      {"local main = 1\nfunction f() @ end\n", ""}, // a body does not see the main code's locals
      {"local main = 1\nfunction f() end\n@", "main"}, // the main code goes on seeing them
      {"local x = 1\nif y then local x = 2 @ end\n", "x x"},
      // Being typed: an unclosed block ends where the next definition starts.
      {"function f(a)\n  if a then\n    local b = 1\n@\nfunction g(c) end\n", "a b"},
      {"function f(a)\n  if a then\nend\nfunction g(c) @ end\n", "c"},
      {"local t = {x = 1,\nlocal u = 2\n@", "t u"}, // an unclosed constructor ends before a statement
  };
  for (const ScopeCase &c : cases) EXPECT_EQ(visible_at(c.source), c.visible) << c.source;
}

TEST(LspAnalysis, NamesResolveToLocalsOrGlobals) {
  std::string text = "x = 1\nlocal y = x\nfunction f(x) return x + y end\nprint(x, y)\n";
  Analysis a;
  analyse(text, a);
  std::vector<std::string> uses;
  for (const NameUse &u : a.names) {
    std::string name(token_text(text, a.tokens[u.token]));
    uses.push_back(name + (u.local < 0 ? "/global" : "/local") + (u.role == Role::Write ? "=" : ""));
  }
  EXPECT_EQ(uses, (std::vector<std::string>{"x/global=", "y/local=", "x/global", "f/global=", "x/local=",
                                            "x/local", "y/global", "print/global", "x/global", "y/local"}));
  ASSERT_EQ(a.functions.size(), 1u);
  EXPECT_EQ(a.functions[0].path, "f");
}

// Fields that constructors, assignments and definitions give a table, and
// the files a source runs with a literal name.
TEST(LspAnalysis, FieldsAndDofiles) {
  std::string text = "P = {x = 1, pos = {y = 2}}\nP.z = 3\nfunction P:m() self.w = 4 end\n"
                     "local q = {a = 1}\ndofile(\"lib.kel\")\ndofile(name)\n";
  Analysis a;
  analyse(text, a);
  std::vector<std::string> fields;
  // (Local 0 is the method's self, so q is local 1.)
  for (const FieldDef &f : a.field_defs) fields.push_back(key_text(a, f.key) + "." + std::string(f.name));
  EXPECT_EQ(fields, (std::vector<std::string>{"P.x", "P.pos", "P.pos.y", "P.z", "P.m", "P.w", "#1.a"}));
  ASSERT_EQ(a.dofiles.size(), 1u);
  EXPECT_EQ(a.dofiles[0].name, "lib.kel");
}

// Whatever the text, the parser ends, and nests no deeper than a bound:
// these would overflow an unbounded recursion.
TEST(LspAnalysis, DeepAndBrokenTextsEnd) {
  for (const char *piece : {"(", "{", "if x then ", "a[", "f(g{", "while x do repeat ", "- not "}) {
    std::string text;
    for (int i = 0; i < 100000; i++) text += piece;
    Analysis a;
    analyse(text, a);
    EXPECT_GT(a.tokens.size(), 0u) << piece;
  }
}

} // namespace
