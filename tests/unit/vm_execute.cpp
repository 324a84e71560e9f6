// The interpreter loop, run on functions assembled through the opcode table.
#include <cmath>
#include "support.h"
#include "config.h"
#include "runtime/tables.h"
#include "vm/errors.h"

using namespace kel;
using test::K;
using test::Asm;

namespace {

// Calls global f with no arguments; returns the status.
int run(const char *f = "f") { return kel_call(f); }

// Turns a result into text for comparison. Nil is tested first to give it a word of its own; a
// number comes back as its digits, and "?" stands for a value kel_getstring has no text for.
std::string text(ObjectHandle h) {
  if (kel_type(h) == TAG_NIL) return "nil";
  const char *s = kel_getstring(h);
  return s ? s : "?";
}

// The arguments a fallback handler received, as "type:text" words.
std::string &seen() {
  // A fallback handler takes no arguments, so what it saw has to outlive the call here. Words pile
  // up across calls, which is why tests clear the string before a new case.
  static std::string s;
  return s;
}
void record_args(void) {
  ObjectHandle h;
  // The loop ends at NOOBJECT, the handle past the last argument. A nil argument still has a
  // handle, so it is recorded and does not end the walk.
  for (int i = 1; (h = kel_getparam(i)) != NOOBJECT; i++) {
    int tag = kel_type(h);
    seen() += tag == TAG_NUMBER ? "n:" : tag == TAG_STRING ? "s:" : tag == TAG_TABLE ? "t:" :
              tag == TAG_NIL ? "nil" : "?:";
    if (tag == TAG_NUMBER || tag == TAG_STRING) seen() += kel_getstring(h);
    seen() += " ";
  }
  // The 99 becomes the result of the operation that failed, so finding it in a result slot shows
  // that the handler's value was used.
  kel_pushnumber(99);
}

// Each test in a state of its own: the fallbacks they set stay set.
struct Execute : ::testing::Test {
  test::FreshState fresh;
  void SetUp() override { seen().clear(); }
};

TEST_F(Execute, ArithmeticConvertsStringsInPlaceRightOperandFirst) {
  test::record_errors();
  Asm().op(OP_STRING).k("10").op(OP_NUMBYTE).b(5).op(OP_ADD).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kel_getnumber(kel_getparam(1)), 15);

  // {} + "2": the fallback sees the string already turned into the Number 2.
  kel_setfallback("arith", record_args);
  Asm().op(OP_NEWTABLE).w(0).op(OP_STRING).k("2").op(OP_ADD).op(OP_RETURN0).finish("g");
  ASSERT_EQ(run("g"), 0);
  EXPECT_EQ(seen(), "t: n:2 s:add ");
  EXPECT_EQ(kel_getnumber(kel_getparam(1)), 99);
}

TEST_F(Execute, ArithmeticErrorsAndNames) {
  test::record_errors();
  Asm().op(OP_STRING).k("a").op(OP_NUM1).op(OP_ADD).op(OP_RETURN0).finish("f");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(test::messages(), "unexpected type at conversion to number\n");

  kel_setfallback("arith", record_args);
  struct { OpCode op; const char *expect; } cases[] = {
      {OP_SUB, "nil n:1 s:sub "}, {OP_MUL, "nil n:1 s:mul "},
      {OP_DIV, "nil n:1 s:div "}, {OP_POW, "nil n:1 s:pow "},
  };
  for (auto &c : cases) {
    seen().clear();
    Asm().op(OP_NIL).op(OP_NUM1).op(c.op).op(OP_RETURN0).finish("f");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(seen(), c.expect) << op_info[c.op].name;
  }
  // OP_POW never tries the operands: two numbers still go to the fallback.
  seen().clear();
  Asm().op(OP_NUM2).op(OP_NUM2).op(OP_POW).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(seen(), "n:2 n:2 s:pow ");
  // Negation of a non-number passes (a, nil, "unm").
  seen().clear();
  Asm().op(OP_NEWTABLE).w(0).op(OP_NEG).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(seen(), "t: nil s:unm ");
  Asm().op(OP_STRING).k("3").op(OP_NEG).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kel_getnumber(kel_getparam(1)), -3);
}

TEST_F(Execute, ComparisonsNumbersStringsAndNaN) {
  test::record_errors();
  Number nan = std::nanf("");
  struct { OpCode op; Number a; Number b; bool r; } numeric[] = {
      {OP_LT, 1, 2, true},   {OP_LT, 2, 1, false},  {OP_LE, 2, 2, true},
      {OP_GT, 3, 2, true},   {OP_GE, 2, 3, false},  {OP_LT, nan, nan, false},
      {OP_LE, nan, nan, false}, {OP_GT, nan, nan, true}, {OP_GE, nan, nan, true},
      {OP_EQ, nan, nan, false}, {OP_EQ, 0.0f, -0.0f, true},
  };
  for (auto &c : numeric) {
    Asm().op(OP_NUMFLOAT).f(c.a).op(OP_NUMFLOAT).f(c.b).op(c.op).op(OP_RETURN0).finish("f");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(kel_type(kel_getparam(1)), c.r ? TAG_NUMBER : TAG_NIL)
        << op_info[c.op].name << " " << c.a << " " << c.b;
  }
  // 2 < "10" is false: the 2 becomes "2", which sorts after "10".
  Asm().op(OP_NUM2).op(OP_STRING).k("10").op(OP_LT).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kel_type(kel_getparam(1)), TAG_NIL);
  // The number 1 and the string "1" differ.
  Asm().op(OP_NUM1).op(OP_STRING).k("1").op(OP_EQ).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kel_type(kel_getparam(1)), TAG_NIL);
  // A table goes to the "order" fallback with the operation's name.
  kel_setfallback("order", record_args);
  seen().clear();
  Asm().op(OP_NEWTABLE).w(0).op(OP_NUM1).op(OP_GE).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(seen(), "t: n:1 s:ge ");
}

TEST_F(Execute, ConcatenationConvertsNumbers) {
  test::record_errors();
  Asm().op(OP_NUMBYTE).b(5).op(OP_NUMBYTE).b(6).op(OP_CONCAT)
      .op(OP_NUMFLOAT).f(0.5f).op(OP_CONCAT).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(text(kel_getparam(1)), "560.5");
  Asm().op(OP_STRING).k("a").op(OP_NEWTABLE).w(0).op(OP_CONCAT).op(OP_RETURN0).finish("f");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(test::messages(), "unexpected type at conversion to string\n");
}

TEST_F(Execute, IndexingFallbacks) {
  test::record_errors();
  kel_setfallback("index", record_args);
  kel_setfallback("gettable", record_args);
  kel_setfallback("getglobal", record_args);
  // t[1] on an empty table, 5["k"], and an unset global.
  Asm().op(OP_NEWTABLE).w(0).op(OP_NUM1).op(OP_INDEX)
      .op(OP_NUMBYTE).b(5).op(OP_STRING).k("k").op(OP_INDEX)
      .op(OP_GLOBAL).g("unset_global").op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(seen(), "t: n:1 n:5 s:k s:unset_global ");
  for (int i = 1; i <= 3; i++) EXPECT_EQ(kel_getnumber(kel_getparam(i)), 99);
}

TEST_F(Execute, DefaultIndexFallbacksAndMethodCall) {
  test::record_errors();
  // o:m() with m absent calls "index" with the table and the name; the
  // default returns nil, and calling nil raises through "function".
  Asm().op(OP_NEWTABLE).w(0).op(OP_SELF).k("m").op(OP_CALL).b(1).b(0).op(OP_RETURN0).finish("f");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(test::messages(), "call expression not a function\n");
  test::messages().clear();
  Asm().op(OP_NUM1).op(OP_NUM1).op(OP_INDEX).op(OP_RETURN0).finish("f");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(test::messages(), "indexed expression not a table\n");
}

TEST_F(Execute, StoresAndSetIndexWithValuesBetween) {
  test::record_errors();
  // t k 7 v: OP_SETINDEX 1 stores t[k] = v and leaves t k 7.
  Asm().op(OP_NEWTABLE).w(0).op(OP_SETGLOBAL).g("t")
      .op(OP_GLOBAL).g("t").op(OP_STRING).k("k").op(OP_NUMBYTE).b(7).op(OP_NUMBYTE).b(42)
      .op(OP_SETINDEX).b(1).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kel_type(kel_getparam(1)), TAG_TABLE);
  EXPECT_EQ(text(kel_getparam(2)), "k");
  EXPECT_EQ(kel_getnumber(kel_getparam(3)), 7);
  EXPECT_EQ(kel_getparam(4), NOOBJECT);
  kel_pushobject(kel_getglobal("t"));
  kel_pushstring("k");
  EXPECT_EQ(kel_getnumber(kel_getsubscript()), 42);

  // A non-table goes to "settable" with (t, k, v), and t k 7 stay.
  kel_setfallback("settable", record_args);
  seen().clear();
  Asm().op(OP_NUM2).op(OP_STRING).k("k").op(OP_NUMBYTE).b(7).op(OP_NUMBYTE).b(42)
      .op(OP_SETINDEX).b(1).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(seen(), "n:2 s:k n:42 ");
  EXPECT_EQ(kel_getnumber(kel_getparam(3)), 7);
  EXPECT_EQ(kel_getparam(4), NOOBJECT);
}

TEST_F(Execute, ConstructorsStoreItemsUnderTheirKeys) {
  test::record_errors();
  Asm c;
  c.op(OP_NEWTABLE).w(3);
  c.op(OP_STRING).k("x").op(OP_STRING).k("y").op(OP_SETLIST0).b(2);
  c.op(OP_STRING).k("z").op(OP_SETLIST).b(1).b(1); // key 41
  c.op(OP_NUM1).op(OP_NUM2).op(OP_SETRECORD).b(2).k("b").k("a"); // a=1, b=2
  c.op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  ObjectHandle t = kel_getparam(1);
  struct { const char *key; int n; const char *value; } cases[] = {
      {nullptr, 1, "x"}, {nullptr, 2, "y"}, {nullptr, 41, "z"}, {"a", 0, "1"}, {"b", 0, "2"}};
  for (auto &c : cases) {
    kel_pushobject(t);
    if (c.key) kel_pushstring(c.key);
    else kel_pushnumber((Number)c.n);
    EXPECT_EQ(text(kel_getsubscript()), c.value);
  }
}

TEST_F(Execute, VarargsTableHoldsExtraArgumentsAndCount) {
  test::record_errors();
  // function(a, ...) return arg
  Asm().op(OP_VARARGS).b(1).op(OP_LOCAL1).op(OP_RETURN).b(2).finish("f");
  kel_pushnumber(1);
  kel_pushnumber(5);
  kel_pushstring("x");
  ASSERT_EQ(kel_call("f"), 0);
  ObjectHandle t = kel_getparam(1);
  ASSERT_EQ(kel_type(t), TAG_TABLE);
  const char *keys[] = {"n", nullptr, nullptr};
  const char *values[] = {"2", "5", "x"};
  for (int i = 0; i < 3; i++) {
    kel_pushobject(t);
    if (keys[i]) kel_pushstring(keys[i]);
    else kel_pushnumber((Number)i);
    EXPECT_EQ(text(kel_getsubscript()), values[i]);
  }
  // No extra arguments: only n = 0.
  kel_pushnumber(1);
  ASSERT_EQ(kel_call("f"), 0);
  t = kel_getparam(1);
  kel_pushobject(t);
  kel_pushstring("n");
  EXPECT_EQ(text(kel_getsubscript()), "0");
  kel_pushobject(t);
  kel_pushnumber(1);
  EXPECT_EQ(kel_type(kel_getsubscript()), TAG_NIL);
}

TEST_F(Execute, CallsAdjustResultsToTheWantedCount) {
  test::record_errors();
  // g returns 1, 2, 3; f calls it wanting 2, 0, 5 and ALL_RESULTS.
  Asm().op(OP_NUM0).op(OP_NUM1).op(OP_NUM2).op(OP_NUMBYTE).b(3).op(OP_RETURN).b(1).finish("g");
  struct { int want; int count; } cases[] = {{2, 2}, {0, 0}, {5, 5}, {ALL_RESULTS, 3}};
  for (auto &c : cases) {
    Asm().op(OP_GLOBAL).g("g").op(OP_CALL).b(0).b(c.want).op(OP_RETURN0).finish("f");
    ASSERT_EQ(run(), 0);
    int n = 0;
    while (kel_getparam(n + 1) != NOOBJECT) n++;
    EXPECT_EQ(n, c.count) << "want " << c.want;
    if (c.count == 5) {
      EXPECT_EQ(kel_type(kel_getparam(5)), TAG_NIL);
    }
    if (c.count >= 2) {
      EXPECT_EQ(kel_getnumber(kel_getparam(2)), 2);
    }
  }
}

TEST_F(Execute, CallingANonFunctionGoesToTheFunctionFallback) {
  test::record_errors();
  kel_setfallback("function", record_args);
  Asm().op(OP_NUMBYTE).b(7).op(OP_NUM1).op(OP_STRING).k("a").op(OP_CALL).b(2).b(1)
      .op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(seen(), "n:7 n:1 s:a ");
  EXPECT_EQ(kel_getnumber(kel_getparam(1)), 99);
}

TEST_F(Execute, JumpsAndLogic) {
  test::record_errors();
  // nil and 5 -> nil; 1 or 5 -> 1; not 0 -> nil; while-style back jump sums 1..4.
  Asm c;
  c.op(OP_NIL).op(OP_ANDJMP).w(3).op(OP_POP).op(OP_NUMBYTE).b(5); // -> nil
  c.op(OP_NUM1).op(OP_ORJMP).w(3).op(OP_POP).op(OP_NUMBYTE).b(5);  // -> 1
  c.op(OP_NUM0).op(OP_NOT);                                       // -> nil
  c.op(OP_NUM0).op(OP_NUM0);                                      // sum, i
  int loop = c.here();
  c.op(OP_LOCAL4).op(OP_NUMBYTE).b(4).op(OP_LT).op(OP_IFFALSEJMP).w(0);
  int patch = c.here() - 2;
  c.op(OP_LOCAL4).op(OP_NUM1).op(OP_ADD).op(OP_SETLOCAL4);
  c.op(OP_LOCAL3).op(OP_LOCAL4).op(OP_ADD).op(OP_SETLOCAL3);
  c.op(OP_BACKJMP).w(c.here() + 3 - loop);
  write_word(&c.bytes[patch], (Word)(c.here() - patch - 2));
  c.op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kel_type(kel_getparam(1)), TAG_NIL);
  EXPECT_EQ(kel_getnumber(kel_getparam(2)), 1);
  EXPECT_EQ(kel_type(kel_getparam(3)), TAG_NIL);
  EXPECT_EQ(kel_getnumber(kel_getparam(4)), 10);
}

TEST_F(Execute, GlobmatchConvertsOperandsAndNeverFails) {
  test::record_errors();
  Asm().op(OP_STRING).k("main.c").op(OP_STRING).k("*.c").op(OP_GLOBMATCH)
      .op(OP_NUMBYTE).b(12).op(OP_STRING).k("1?").op(OP_GLOBMATCH)
      .op(OP_NEWTABLE).w(0).op(OP_STRING).k("*").op(OP_GLOBMATCH).op(OP_RETURN0).finish("f");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kel_type(kel_getparam(1)), TAG_NUMBER);
  EXPECT_EQ(kel_type(kel_getparam(2)), TAG_NUMBER);
  EXPECT_EQ(kel_type(kel_getparam(3)), TAG_NIL);
}

TEST_F(Execute, LineSlotCurrentLineAndLocals) {
  test::record_errors();
  // local a = 5 at line 3; then a host function reads the caller's line and
  // local 1 through the debugging interface.
  static std::string report;
  struct Inspect {
    static void fn(void) {
      ObjectHandle f = kel_stackedfunction(1);
      const char *name;
      ObjectHandle local = kel_getlocal(f, 1, &name);
      report = std::to_string(kel_currentline(f)) + " " + (name ? name : "-") + " " +
               (local ? kel_getstring(local) : "-") + " " +
               std::to_string(kel_currentline(kel_stackedfunction(0)));
      kel_pushnumber(8);
      EXPECT_EQ(kel_setlocal(f, 1), 1);
      const char *none;
      EXPECT_EQ(kel_getlocal(kel_stackedfunction(0), 1, &none), NOOBJECT);
      EXPECT_EQ(none, nullptr);
    }
  };
  Word g = kelI_findsymbolbyname("inspect");
  set_cfunction(&K().symbols.kel_table[g].value, Inspect::fn);
  TFunc *f = Asm().op(OP_SETLINE).w(3).op(OP_NUMBYTE).b(5).op(OP_SETLINE).w(4)
      .op(OP_GLOBAL).g("inspect").op(OP_CALL).b(0).b(0).op(OP_LOCAL0).op(OP_RETURN).b(1)
      .finish("f");
  kelI_registerlocalvar(kelI_createfixedstring("a"), 3); // names of locals are fixed
  kelI_closelocalvars(f);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(report, "4 a 5 -1");
  EXPECT_EQ(kel_getnumber(kel_getparam(1)), 8); // the local kept the value set
}

TEST_F(Execute, DeepRecursionOverflowsAndTheInterpreterRecovers) {
  test::record_errors();
  // function f() f() end
  Asm().op(OP_GLOBAL).g("f").op(OP_CALL).b(0).b(0).op(OP_RETURN0).finish("f");
  int base = K().stack.CLS_current.base;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(test::messages(), "stack size overflow\n");
  EXPECT_EQ(stack_index(K().stack, K().stack.top), base);
  test::messages().clear();
  Asm().op(OP_NUM2).op(OP_RETURN0).finish("g");
  ASSERT_EQ(run("g"), 0);
  EXPECT_EQ(kel_getnumber(kel_getparam(1)), 2);
  EXPECT_EQ(run(), 1); // overflows again, 100 slots later
  EXPECT_EQ(test::messages(), "stack size overflow\n");
}

TEST_F(Execute, BadOpcodeIsAnError) {
  test::record_errors();
  TFunc *f = Asm().op(OP_NIL).op(OP_RETURN0).finish("f");
  f->code[0] = 70;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(test::messages(), "internal error - opcode doesn't match\n");
}

TEST_F(Execute, HooksSeeCallsReturnsAndLines) {
  // Every collection calls the gc fallback, a host function the hook sees too.
  if (KEL_GC_STRESS) GTEST_SKIP() << "collections add calls";
  test::record_errors();
  static std::string trace;
  kel_linehook = [](int line) { trace += "line " + std::to_string(line) + ";"; };
  kel_callhook = [](ObjectHandle f, const char *file, int line) {
    trace += std::string(file) + ":" + std::to_string(line) + (f ? "" : "!") + ";";
  };
  Asm().op(OP_SETLINE).w(7).op(OP_GLOBAL).g("type").op(OP_NUM1).op(OP_CALL).b(1).b(0)
      .op(OP_RETURN0).finish("f", 2);
  ASSERT_EQ(run(), 0);
  kel_linehook = nullptr;
  kel_callhook = nullptr;
  EXPECT_EQ(trace, "test:2;line 7;(C):-1;(return):0!;(return):0!;");
}

// The loop runs mod of two numbers and ascii of a string at an index
// without calling them, but not where a call hook would miss the call.
TEST_F(Execute, AHookSeesEveryCallOfModAndAscii) {
  if (KEL_GC_STRESS) GTEST_SKIP() << "collections add calls";
  test::record_errors();
  mathlib_open();
  strlib_open();
  static int host_calls;
  struct Case {
    const char *code, *result;
  } cases[] = {
      {"local i, s = 0, 0 while i < 10 do s = s + mod(i, 3) i = i + 1 end r = s", "9"},
      {"local i, s = 1, 0 while i <= 10 do s = s + ascii('abcdefghij', i) i = i + 1 end r = s", "1015"},
  };
  for (const Case &c : cases) {
    host_calls = 0;
    kel_callhook = [](ObjectHandle f, const char *file, int) { host_calls += f != NOOBJECT && strcmp(file, "(C)") == 0; };
    ASSERT_EQ(kel_dostring(c.code), 0) << c.code;
    kel_callhook = nullptr;
    EXPECT_EQ(host_calls, 10) << c.code;
    EXPECT_EQ(test::global_text("r"), c.result) << c.code;
  }
}

// A script "index" handler that a missing key runs is a call the hook sees,
// its return too, whether a field read (fused or not) or an index read meets
// the key, and when the handler meets another.  The trace has `m' for the
// main function, `i' for the handler and `.' for a return; host functions'
// calls (setfallback, and the "gc" fallback of a collection) are left out.
TEST_F(Execute, HooksSeeIndexHandlersAsCalls) {
  test::record_errors();
  static std::string trace;
  ASSERT_EQ(kel_dostring("function ix(t, k) if k == 'deep' then return t.inner end return k end"), 0);
  kel_callhook = [](ObjectHandle f, const char *file, int line) {
    if (f == NOOBJECT) trace += ".";
    else trace += strcmp(file, "(C)") == 0 ? "c" : strstr(file, "function ix") != nullptr ? "i" : "m";
  };
  for (bool fused : {true, false}) {
    trace.clear();
    K().translate.fuse_instructions = fused;
    ASSERT_EQ(kel_dostring("setfallback('index', ix) local t, k = {}, 'b' r = t.a .. t[k] .. t.deep"), 0)
        << test::messages();
    for (size_t c; (c = trace.find("c.")) != std::string::npos;) trace.erase(c, 2);
    EXPECT_EQ(trace, "mi.i.ii...") << fused;
    EXPECT_EQ(test::global_text("r"), "abinner") << fused;
  }
  kel_callhook = nullptr;
}

} // namespace
