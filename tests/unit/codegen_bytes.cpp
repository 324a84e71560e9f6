// Byte-exact code generation: each source compiles to exactly the stated
// instructions (debug information off, globals unless a local is declared).
#include "support.h"

using namespace kel;
using test::K;
using test::Asm;
using test::Bytes;
using test::compile;

static Bytes main_code(const char *source) {
  test::Compiled c = compile(source);
  EXPECT_TRUE(c.ok) << source << ": " << c.error;
  return c.code;
}

TEST(CodegenAssignment, MultipleTargetsStoreFromLastToFirst) {
  Bytes code = main_code("a, b.c, d[e] = f, g()");
  Asm e;
  e.global("b").string("c").global("d").global("e").global("f").global("g").call(0, 2);
  e.op(OP_SETINDEX).b(2).op(OP_SETINDEX).b(3).setglobal("a").op(OP_ADJUST0).op(OP_RETURN0);
  EXPECT_CODE(code, e.bytes);
}

TEST(CodegenAssignment, BalancesValuesAgainstTargets) {
  struct Case {
    const char *source;
    Asm expected;
  } cases[] = {
      // A missing value is filled with nil by one adjustment.
      {"a, b = 1", Asm().op(OP_NUM1).op(OP_ADJUST).b(2).setglobal("b").setglobal("a")},
      // A surplus value is dropped.
      {"a = 1, 2", Asm().op(OP_NUM1).op(OP_NUM2).op(OP_ADJUST).b(1).setglobal("a")},
      // A final call is asked for exactly the missing number.
      {"a, b = f()", Asm().global("f").call(0, 2).setglobal("b").setglobal("a")},
      // Parentheses keep the call open.
      {"a, b = (f())", Asm().global("f").call(0, 2).setglobal("b").setglobal("a")},
      // More values before the call than targets: the call gives none.
      {"a = 1, f()", Asm().op(OP_NUM1).global("f").call(0, 0).setglobal("a")},
      // Too many values before the call: the call gives none, one adjustment.
      {"a = 1, 2, f()", Asm().op(OP_NUM1).op(OP_NUM2).global("f").call(0, 0).op(OP_ADJUST).b(1).setglobal("a")},
      // A sole indexed first target needs no final adjustment.
      {"t[1] = 2", Asm().global("t").op(OP_NUM1).op(OP_NUM2).op(OP_SETINDEX0)},
      // One indexed target that is not the first leaves its pair below.
      {"a, t.x = 1, 2", Asm().global("t").string("x").op(OP_NUM1).op(OP_NUM2).op(OP_SETINDEX).b(1).setglobal("a").op(OP_ADJUST0)},
  };
  for (auto &c : cases) {
    c.expected.op(OP_RETURN0);
    EXPECT_CODE(main_code(c.source), c.expected.bytes) << c.source;
  }
}

TEST(CodegenExpressions, NumberPushesUseTheShortestForm) {
  struct Case {
    const char *source;
    Asm push;
  } cases[] = {
      {"x = 0", Asm().op(OP_NUM0)},
      {"x = 1", Asm().op(OP_NUM1)},
      {"x = 2", Asm().op(OP_NUM2)},
      {"x = 3", Asm().op(OP_NUMBYTE).b(3)},
      {"x = 255", Asm().op(OP_NUMBYTE).b(255)},
      {"x = 256", Asm().op(OP_NUMWORD).w(256)},
      {"x = 65535", Asm().op(OP_NUMWORD).w(65535)},
      {"x = 65536", Asm().op(OP_NUMFLOAT).f(65536.0f)},
      {"x = 0.5", Asm().op(OP_NUMFLOAT).f(0.5f)},
      {"x = 2.0", Asm().op(OP_NUM2)},
      {"x = 1e2", Asm().op(OP_NUMBYTE).b(100)},
      {"x = .25", Asm().op(OP_NUMFLOAT).f(0.25f)},
  };
  for (auto &c : cases) {
    c.push.setglobal("x").op(OP_RETURN0);
    EXPECT_CODE(main_code(c.source), c.push.bytes) << c.source;
  }
}

TEST(CodegenExpressions, PrecedenceAndGrouping) {
  // 1 + (2 * (3 ^ (2 ^ 0.5)))
  Asm e1;
  e1.op(OP_NUM1).op(OP_NUM2).op(OP_NUMBYTE).b(3).op(OP_NUM2).op(OP_NUMFLOAT).f(0.5f);
  e1.op(OP_POW).op(OP_POW).op(OP_MUL).op(OP_ADD).setglobal("a").op(OP_RETURN0);
  EXPECT_CODE(main_code("a = 1 + 2 * 3 ^ 2 ^ 0.5"), e1.bytes);

  // -a^b is -(a^b); -a*b is (-a)*b; not a == b is (not a) == b; a..b..c is (a..b)..c
  Asm e2;
  e2.global("a").global("b").op(OP_POW).op(OP_NEG).setglobal("x");
  e2.global("a").op(OP_NEG).global("b").op(OP_MUL).setglobal("x");
  e2.global("a").op(OP_NOT).global("b").op(OP_EQ).setglobal("x");
  e2.global("a").global("b").op(OP_CONCAT).global("c").op(OP_CONCAT).setglobal("x").op(OP_RETURN0);
  EXPECT_CODE(main_code("x = -a^b x = -a*b x = not a == b x = a..b..c"), e2.bytes);

  // Comparisons: ~= is equality negated.
  Asm e3;
  e3.global("a").global("b").op(OP_EQ).op(OP_NOT).setglobal("x");
  e3.global("a").global("b").op(OP_LE).setglobal("x");
  e3.global("a").global("b").op(OP_GE).setglobal("x");
  e3.global("a").global("b").op(OP_LT).setglobal("x");
  e3.global("a").global("b").op(OP_GT).setglobal("x").op(OP_RETURN0);
  EXPECT_CODE(main_code("x = a ~= b x = a <= b x = a >= b x = a < b x = a > b"), e3.bytes);
}

TEST(CodegenExpressions, AndOrKeepOneValue) {
  // x = a or b and c is (a or b) and c: one level, left to right.
  Asm e;
  e.global("a").op(OP_ORJMP).w(4).op(OP_POP).global("b");
  e.op(OP_ANDJMP).w(4).op(OP_POP).global("c").setglobal("x").op(OP_RETURN0);
  EXPECT_CODE(main_code("x = a or b and c"), e.bytes);
}

TEST(CodegenCalls, ArgumentsAndResults) {
  struct Case {
    const char *source;
    Asm expected;
  } cases[] = {
      // A call as a statement discards every result.
      {"f()", Asm().global("f").call(0, 0)},
      // An argument that is a call gives one value, wherever it stands.
      {"f(g())", Asm().global("f").global("g").call(0, 1).call(1, 0)},
      {"f(1, g())", Asm().global("f").op(OP_NUM1).global("g").call(0, 1).call(2, 0)},
      {"f(g(), 1)", Asm().global("f").global("g").call(0, 1).op(OP_NUM1).call(2, 0)},
      // The object of a method call is one more argument.
      {"o:m(1, 2)", Asm().global("o").op(OP_SELF).k("m").op(OP_NUM1).op(OP_NUM2).call(3, 0)},
      // A table constructor alone is one argument.
      {"f{1}", Asm().global("f").op(OP_NEWTABLE).w(1).op(OP_NUM1).op(OP_SETLIST0).b(1).call(1, 0)},
      {"a.b.c(x)", Asm().global("a").string("b").op(OP_INDEX).string("c").op(OP_INDEX).global("x").call(1, 0)},
  };
  for (auto &c : cases) {
    c.expected.op(OP_RETURN0);
    EXPECT_CODE(main_code(c.source), c.expected.bytes) << c.source;
  }
}

TEST(CodegenCalls, ReturnKeepsAllResults) {
  Asm e;
  e.global("g").call(0, ALL_RESULTS).op(OP_RETURN0).op(OP_RETURN0);
  EXPECT_CODE(main_code("return g()"), e.bytes);
  Asm e2;
  e2.op(OP_NUM1).global("g").call(0, 1).global("h").call(0, ALL_RESULTS).op(OP_RETURN0).op(OP_RETURN0);
  EXPECT_CODE(main_code("return 1, g(), h();"), e2.bytes);
}

TEST(CodegenLocals, OneByteFormsUpToNine) {
  // Eleven locals; local 9 and local 10 straddle the two forms.
  Bytes code = main_code(
      "local a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10\n"
      "a0 = a9  a9 = a10  a10 = a0");
  Asm e;
  e.op(OP_ADJUST).b(11);
  e.op(OP_LOCAL9).op(OP_SETLOCAL0);
  e.op(OP_LOCAL).b(10).op(OP_SETLOCAL9);
  e.op(OP_LOCAL0).op(OP_SETLOCAL).b(10).op(OP_RETURN0);
  EXPECT_CODE(code, e.bytes);
}

TEST(CodegenLocals, InitialiserSeesTheOuterVariable) {
  // local x = x reads the global; the second reads the first local.
  Asm e;
  e.global("x").op(OP_LOCAL0).op(OP_RETURN0);
  EXPECT_CODE(main_code("local x = x local x = x"), e.bytes);
}

TEST(CodegenLocals, BlockEndDropsItsLocals) {
  Asm e;
  e.op(OP_NUM1);                               // local a = 1
  e.global("c").op(OP_IFFALSEJMP).w(3);             // if c then
  e.op(OP_NUM2).op(OP_ADJUST).b(1);            //   local b = 2 ... end
  e.op(OP_LOCAL0).setglobal("x").op(OP_RETURN0);    // x = a
  EXPECT_CODE(main_code("local a = 1 if c then local b = 2 end x = a"), e.bytes);
}

TEST(CodegenLocals, MainCodeLocalsSurviveAFunctionDefinition) {
  test::Compiled c = compile("local a, b = 1, 2\nfunction f(x) return x end\nlocal c = b\nprint(a, b, c)");
  ASSERT_TRUE(c.ok) << c.error;
  Asm e;
  e.op(OP_NUM1).op(OP_NUM2);
  e.function_as(c.code).setglobal("f");
  e.op(OP_LOCAL1);
  e.global("print").op(OP_LOCAL0).op(OP_LOCAL1).op(OP_LOCAL2).call(3, 0).op(OP_RETURN0);
  EXPECT_CODE(c.code, e.bytes);
  TFunc *f = test::function_at(c.code, 0);
  ASSERT_NE(f, nullptr);
  Asm body;
  body.op(OP_ADJUST).b(1).op(OP_LOCAL0).op(OP_RETURN).b(1).op(OP_RETURN).b(1);
  EXPECT_CODE(test::code_of(f), body.bytes);
  EXPECT_EQ(f->line_defined, 2);
}

TEST(CodegenControl, IfTakesBackTheUnusedElseSlot) {
  Asm e;
  e.global("a").op(OP_IFFALSEJMP).w(4).op(OP_NUM1).setglobal("b").op(OP_RETURN0);
  EXPECT_CODE(main_code("if a then b = 1 end"), e.bytes);
}

TEST(CodegenControl, IfElseAndElseif) {
  Asm e;
  e.global("a").op(OP_IFFALSEJMP).w(7);  // to the else-part at 13
  e.op(OP_NUM1).setglobal("b").op(OP_JMP).w(4);
  e.op(OP_NUM2).setglobal("b").op(OP_RETURN0);
  EXPECT_CODE(main_code("if a then b = 1 else b = 2 end"), e.bytes);

  Asm e2;
  e2.global("a").op(OP_IFFALSEJMP).w(7);              // 0: to 13
  e2.op(OP_NUM1).setglobal("b").op(OP_JMP).w(10);     // 6: to 23, the end
  e2.global("c").op(OP_IFFALSEJMP).w(4);              // 13: to 23
  e2.op(OP_NUM2).setglobal("b").op(OP_RETURN0);       // 19
  EXPECT_CODE(main_code("if a then b = 1 elseif c then b = 2 end"), e2.bytes);
}

TEST(CodegenControl, WhileJumpsBackToItsCondition) {
  Asm e;
  e.global("a").op(OP_IFFALSEJMP).w(9).global("f").call(0, 0).op(OP_BACKJMP).w(15).op(OP_RETURN0);
  EXPECT_CODE(main_code("while a do f() end"), e.bytes);
}

TEST(CodegenControl, RepeatConditionDoesNotSeeTheBodyLocals) {
  Asm e;
  e.op(OP_NUM1).op(OP_ADJUST0).global("y").op(OP_IFFALSEBACKJMP).w(8).op(OP_RETURN0);
  EXPECT_CODE(main_code("repeat local y = 1 until y"), e.bytes);
}

TEST(CodegenControl, CaseArmsWithTheirPositions) {
  Asm e;
  e.global("x");                                          // 0
  e.op(OP_DUP).op(OP_NUM1).op(OP_EQ).op(OP_NOT);     // 3
  e.op(OP_IFFALSEJMP).w(6);                          // 7: to 16
  e.op(OP_DUP).op(OP_NUM2).op(OP_EQ);                // 10
  e.op(OP_IFFALSEJMP).w(10);                         // 13: to 26
  e.op(OP_POP).global("f").call(0, 0);                    // 16
  e.op(OP_JMP).w(7);                                 // 23: to 33
  e.op(OP_POP).global("g").call(0, 0);                    // 26
  e.op(OP_RETURN0);                                  // 33
  EXPECT_CODE(main_code("case x of | 1, 2 => f() else => g() end"), e.bytes);
}

TEST(CodegenControl, CaseWithoutArmsOrElse) {
  Asm e;
  e.global("x").op(OP_POP).op(OP_RETURN0);
  EXPECT_CODE(main_code("case x of end"), e.bytes);
  // The last arm falls into the final OP_POP when nothing matches.
  Asm e2;
  e2.global("x").op(OP_DUP).op(OP_NUM1).op(OP_EQ).op(OP_IFFALSEJMP).w(10);
  e2.op(OP_POP).global("f").call(0, 0).op(OP_JMP).w(1).op(OP_POP).op(OP_RETURN0);
  EXPECT_CODE(main_code("case x of | 1 => f() end"), e2.bytes);
}

TEST(CodegenControl, GlobmatchUsesTheGlobTest) {
  Asm e;
  e.global("x");
  e.op(OP_DUP).string("*.c").op(OP_GLOBMATCH).op(OP_NOT).op(OP_IFFALSEJMP).w(8);
  e.op(OP_DUP).string("*.h").op(OP_GLOBMATCH).op(OP_IFFALSEJMP).w(10);
  e.op(OP_POP).global("f").call(0, 0).op(OP_JMP).w(1);
  e.op(OP_POP).op(OP_RETURN0);
  EXPECT_CODE(main_code("globmatch x of | '*.c', '*.h' => f() end"), e.bytes);
}

TEST(CodegenConstructors, ListsAndRecords) {
  Asm e;
  e.op(OP_NEWTABLE).w(3).op(OP_NUM1).op(OP_NUM2).op(OP_NUMBYTE).b(3).op(OP_SETLIST0).b(3);
  e.setglobal("t").op(OP_RETURN0);
  EXPECT_CODE(main_code("t = {1, 2, 3}"), e.bytes);

  // The first Word of OP_SETRECORD names the value on top: the last field.
  Asm e2;
  e2.op(OP_NEWTABLE).w(2).op(OP_NUM1).op(OP_NUM2);
  e2.op(OP_SETRECORD).b(2).k("y").k("x");
  e2.setglobal("t").op(OP_RETURN0);
  EXPECT_CODE(main_code("t = {x = 1, y = 2}"), e2.bytes);

  Asm e3;
  e3.op(OP_NEWTABLE).w(4).op(OP_NUM1).op(OP_NUM2).op(OP_SETLIST0).b(2);
  e3.op(OP_NUMBYTE).b(3).op(OP_NUMBYTE).b(4);
  e3.op(OP_SETRECORD).b(2).k("m").k("n");
  e3.setglobal("t").op(OP_RETURN0);
  EXPECT_CODE(main_code("t = {1, 2, ; n = 3, m = 4,}"), e3.bytes);

  Asm e4;
  e4.op(OP_NEWTABLE).w(0).setglobal("t").op(OP_RETURN0);
  EXPECT_CODE(main_code("t = {}"), e4.bytes);
}

TEST(CodegenConstructors, BlocksOfForty) {
  std::string items, fields;
  for (int i = 0; i < 41; i++) {
    items += i ? ", 1" : "1";
    fields += (i ? ", f" : "f") + std::to_string(i) + " = 1";
  }
  Asm e;
  e.op(OP_NEWTABLE).w(41);
  for (int i = 0; i < 40; i++) e.op(OP_NUM1);
  e.op(OP_SETLIST0).b(40).op(OP_NUM1).op(OP_SETLIST).b(1).b(1).setglobal("t").op(OP_RETURN0);
  EXPECT_CODE(main_code(("t = {" + items + "}").c_str()), e.bytes);

  Asm e2;
  e2.op(OP_NEWTABLE).w(41);
  for (int i = 0; i < 40; i++) e2.op(OP_NUM1);
  e2.op(OP_SETRECORD).b(40);
  for (int i = 39; i >= 0; i--) e2.k(("f" + std::to_string(i)).c_str());
  e2.op(OP_NUM1).op(OP_SETRECORD).b(1).k("f40");
  e2.setglobal("t").op(OP_RETURN0);
  EXPECT_CODE(main_code(("t = {" + fields + "}").c_str()), e2.bytes);
}

TEST(CodegenFunctions, ParametersVarargsAndMethods) {
  struct Case {
    const char *source;
    Asm body;
    int line;
  } cases[] = {
      {"function f() end", Asm().op(OP_ADJUST0).op(OP_RETURN0), 1},
      {"function f(a, b) end", Asm().op(OP_ADJUST).b(2).op(OP_RETURN).b(2), 1},
      // "arg" follows the fixed parameters.
      {"function f(a, ...) return arg end",
       Asm().op(OP_VARARGS).b(1).op(OP_LOCAL1).op(OP_RETURN).b(2).op(OP_RETURN).b(2), 1},
      // "self" is local 0 of a method.
      {"\nfunction o:m(...) return self end",
       Asm().op(OP_VARARGS).b(1).op(OP_LOCAL0).op(OP_RETURN).b(2).op(OP_RETURN).b(2), 2},
      {"function t.a.b:m(x) return x end",
       Asm().op(OP_ADJUST).b(2).op(OP_LOCAL1).op(OP_RETURN).b(2).op(OP_RETURN).b(2), 1},
  };
  for (auto &c : cases) {
    test::Compiled compiled = compile(c.source);
    ASSERT_TRUE(compiled.ok) << c.source << ": " << compiled.error;
    TFunc *f = test::function_at(compiled.code, 0);
    ASSERT_NE(f, nullptr) << c.source;
    EXPECT_CODE(test::code_of(f), c.body.bytes) << c.source;
    EXPECT_EQ(f->line_defined, c.line) << c.source;
    EXPECT_EQ(f->local_vars, nullptr) << c.source;
  }
}

TEST(CodegenFunctions, DefinitionStoresIntoItsName) {
  test::Compiled c = compile("function t.a.b:m(x) end");
  ASSERT_TRUE(c.ok) << c.error;
  Asm e;
  e.global("t").string("a").op(OP_INDEX).string("b").op(OP_INDEX).string("m");
  e.function_as(c.code).op(OP_SETINDEX0).op(OP_RETURN0);
  EXPECT_CODE(c.code, e.bytes);

  test::Compiled c2 = compile("function f() end function g() end");
  ASSERT_TRUE(c2.ok) << c2.error;
  Asm e2;
  e2.function_as(c2.code).setglobal("f");
  e2.function_as(c2.code).setglobal("g").op(OP_RETURN0);
  EXPECT_CODE(c2.code, e2.bytes);
  EXPECT_NE(test::function_at(c2.code, 0), test::function_at(c2.code, 1));
}

TEST(CodegenMain, EmptySourcesCompileToOneReturn) {
  Asm e;
  e.op(OP_RETURN0);
  for (const char *source : {"", "-- only a comment", "\n\n  \t\n", "$nodebug\n-- x\n"})
    EXPECT_CODE(main_code(source), e.bytes) << source;
}

// Line records depend on state kept across compilations (the debug switch
// and the last line written), so each source switches debug off at its end
// and uses lines no other test of this program records.
TEST(CodegenDebug, LineRecordsAndLocalScopes) {
  test::Compiled c = compile(
      "$debug\n$line 700\n"
      "local a = 1\n"         // 700
      "function f(x)\n"       // 701
      "  return x\n"          // 702
      "end\n"                 // 703
      "$nodebug\n"
      "y = 1\n");
  ASSERT_TRUE(c.ok) << c.error;
  Asm e;
  e.op(OP_SETLINE).w(700).op(OP_NUM1);
  e.op(OP_SETLINE).w(701).function_as(c.code).setglobal("f");
  // The token after "end" is requested with debug information still on.
  e.op(OP_SETLINE).w(703).op(OP_NUM1).setglobal("y").op(OP_RETURN0);
  EXPECT_CODE(c.code, e.bytes);
  TFunc *f = test::function_at(c.code, 0);
  ASSERT_NE(f, nullptr);
  // The body's first line equals the last line recorded in the main code,
  // so it starts without a record of its own.
  Asm body;
  body.op(OP_ADJUST).b(1).op(OP_SETLINE).w(702).op(OP_LOCAL0).op(OP_RETURN).b(1).op(OP_RETURN).b(1);
  EXPECT_CODE(test::code_of(f), body.bytes);
  ASSERT_NE(f->local_vars, nullptr);
  // Every scope opened since the last function ended is attached, the main
  // code's own locals included.
  EXPECT_EQ(f->local_vars[0].name, kel_createstring("a"));
  EXPECT_EQ(f->local_vars[0].line, 700);
  EXPECT_EQ(f->local_vars[1].name, kel_createstring("x"));
  EXPECT_EQ(f->local_vars[1].line, 701);
  EXPECT_EQ(f->local_vars[2].name, nullptr);
  EXPECT_EQ(f->local_vars[2].line, -1);
  EXPECT_EQ(K().lexer.kel_debug, 0);
}

TEST(CodegenDebug, DebugSwitchPersistsAcrossCompilations) {
  ASSERT_TRUE(compile("$debug\n$line 800\nz = 1\n").ok);
  EXPECT_EQ(K().lexer.kel_debug, 1);
  // The next source starts with the record of the line where the previous
  // one ended (801), then records its own line 1.
  Asm e;
  e.op(OP_SETLINE).w(801).op(OP_SETLINE).w(1).op(OP_NUM1).setglobal("x").op(OP_RETURN0);
  EXPECT_CODE(main_code("x = 1\n$nodebug"), e.bytes);
  EXPECT_EQ(K().lexer.kel_debug, 0);
  // A block's end unregisters each of its locals: two ends, two records.
  test::Compiled c = compile(
      "$debug\n$line 900\n"
      "function f()\n"               // 900
      "  if 1 then local a, b end\n" // 901
      "end\n$nodebug\n");
  ASSERT_TRUE(c.ok) << c.error;
  TFunc *f = test::function_at(c.code, 0);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->local_vars, nullptr);
  LocalVarRecord *r = f->local_vars;
  EXPECT_EQ(r[0].name, kel_createstring("a"));
  EXPECT_EQ(r[1].name, kel_createstring("b"));
  EXPECT_EQ(r[2].name, nullptr);
  EXPECT_EQ(r[2].line, 901);
  EXPECT_EQ(r[3].name, nullptr);
  EXPECT_EQ(r[3].line, 901);
  EXPECT_EQ(r[4].name, nullptr);
  EXPECT_EQ(r[4].line, -1);
}

// With a tool's records, what the rules above carry from one source or
// function to the next stays with its own: a function's first line and a
// source's first line get their records, the stale line of the source
// before is not recorded, and the main code's locals are the main
// function's, not the next function's.
TEST(CodegenDebug, ToolRecordsAreEachSourcesOwn) {
  test::FreshState fresh;
  K().lexer.tool_records = true;
  test::Compiled c = compile(
      "$debug\n$line 700\n"
      "local a = 1\n"         // 700
      "function f(x)\n"       // 701
      "  return x\n"          // 702
      "end\n");               // 703
  ASSERT_TRUE(c.ok) << c.error;
  TFunc *f = test::function_at(c.code, 0);
  ASSERT_NE(f, nullptr);
  Asm body;
  body.op(OP_SETLINE).w(701).op(OP_ADJUST).b(1).op(OP_SETLINE).w(702).op(OP_LOCAL0).op(OP_RETURN).b(1).op(OP_RETURN).b(1);
  EXPECT_CODE(test::code_of(f), body.bytes);
  ASSERT_NE(f->local_vars, nullptr);
  EXPECT_EQ(f->local_vars[0].name, kel_createstring("x"));
  EXPECT_EQ(f->local_vars[1].line, -1);
  ASSERT_FALSE(c.main_locals.empty());
  EXPECT_EQ(c.main_locals[0], std::make_pair(std::string("a"), 700));
  // The next source, after one that ended on line 703, then after one
  // that ended on its line 1.
  Asm e;
  e.op(OP_SETLINE).w(1).op(OP_NUM1).setglobal("x").op(OP_RETURN0);
  EXPECT_CODE(main_code("x = 1\n"), e.bytes);
  EXPECT_CODE(main_code("x = 1\n$nodebug"), e.bytes);
}
