// The host programming interface, protected calls, blocks and the built-ins,
// driven from C++ as an embedding host would.
#include "support.h"
#include "vm/errors.h"

using namespace kel;
using test::K;
using test::Asm;

namespace {

// The nil test comes first so that nil reads as "nil", while "?" is left for values that have no
// string form. A number is converted in its own slot by kel_getstring, so reading a number through
// here leaves a string behind.
std::string text(ObjectHandle h) {
  if (kel_type(h) == TAG_NIL) return "nil";
  const char *s = kel_getstring(h);
  return s ? s : "?";
}

// Calls the global function `name' with the given string arguments and
// returns its results joined by spaces, or "error: MESSAGES".
std::string call(const char *name, std::initializer_list<const char *> args = {}) {
  // Messages left by an earlier call would otherwise show up in this call's error text.
  test::messages().clear();
  for (const char *a : args) {
    // A null entry in the list passes a real nil, which is not the same as passing fewer
    // arguments.
    if (a) kel_pushstring(a);
    else kel_pushnil();
  }
  if (kel_call(name) != 0) return "error: " + test::messages();
  std::string out;
  // The loop ends at NOOBJECT and not at nil, so a nil result shows as "nil", while a call without
  // results gives an empty string.
  for (int i = 1; kel_getparam(i) != NOOBJECT; i++) out += (i > 1 ? " " : "") + text(kel_getparam(i));
  return out;
}

// The expected text traces each step: "12" read as a number gives 12 and its slot becomes a number
// (N); 7 read as a string becomes a string (S); 110 says that b is a string, " 3 " counts as a
// number and "3x" does not; 15 is a null userdata for a number, then the user tag 5; 11 says that
// positions 0 and 6 hold no argument.
TEST(Api, ReadersConvertInPlace) {
  test::record_errors();
  // Static, because a member function of a local struct cannot reach the automatic variables of
  // the function around it.
  static std::string seen;
  struct Reader {
    static void fn(void) {
      ObjectHandle a = kel_getparam(1), b = kel_getparam(2), c = kel_getparam(3),
                   d = kel_getparam(4), u = kel_getparam(5);
      // One conversion per statement: the order of operands of + is unspecified.
      seen += std::to_string((int)kel_getnumber(a));
      seen += kel_type(a) == TAG_NUMBER ? "N " : "S ";
      seen += kel_getstring(b);
      seen += kel_type(b) == TAG_STRING ? "S " : "N ";
      seen += std::to_string(kel_isstring(b)) + std::to_string(kel_isnumber(c)) +
              std::to_string(kel_isnumber(d)) + " ";
      seen += std::to_string(kel_getuserdata(a) == nullptr) + std::to_string(kel_type(u)) + " ";
      seen += std::to_string(kel_getparam(0) == NOOBJECT) + std::to_string(kel_getparam(6) == NOOBJECT);
    }
  };
  // The symbol's index is looked up once and the host function is written straight into that
  // global's value, which is where kel_call finds it by name.
  Word g = kelI_findsymbolbyname("reader");
  set_cfunction(&K().symbols.kel_table[g].value, Reader::fn);
  kel_pushstring("12");
  kel_pushnumber(7);
  kel_pushstring(" 3 ");
  kel_pushstring("3x");
  static int cookie;
  kel_pushusertag(&cookie, 5);
  ASSERT_EQ(kel_call("reader"), 0);
  EXPECT_EQ(seen, "12N 7S 110 15 11");
}

TEST(Api, PushesAndTheirErrors) {
  test::record_errors();
  struct Pusher {
    static void nil_string(void) {
      kel_pushstring(nullptr);
      EXPECT_EQ(kel_type(kel_getparam(1)), TAG_NIL); // no argument
    }
    static void bad_tag(void) { kel_pushusertag(nullptr, -1); }
    static void no_object(void) { kel_pushobject(NOOBJECT); }
    static void bad_ref(void) { kel_pushref(12345); }
    static void far_handle(void) { kel_pushobject(100000); }
    static void negative_handle(void) { kel_pushobject(-3); }
  };
  // This array and messages run in parallel, and the loop's bound of 5 has to match both.
  HostFunction fns[] = {Pusher::bad_tag, Pusher::no_object, Pusher::bad_ref, Pusher::far_handle,
                        Pusher::negative_handle};
  const char *messages[] = {"invalid tag in `kel_pushusertag'\n", "attempt to push a NOOBJECT\n",
                            "access to invalid (possibly garbage collected) reference\n",
                            "attempt to push a NOOBJECT\n", "attempt to push a NOOBJECT\n"};
  for (int i = 0; i < 5; i++) {
    Word g = kelI_findsymbolbyname("p");
    set_cfunction(&K().symbols.kel_table[g].value, fns[i]);
    EXPECT_EQ(call("p"), std::string("error: ") + messages[i]);
  }
  Word g = kelI_findsymbolbyname("p");
  set_cfunction(&K().symbols.kel_table[g].value, Pusher::nil_string);
  // "nil" and not an empty string: pushing a null string gives one nil result, whereas pushing
  // nothing would give none.
  EXPECT_EQ(call("p"), "nil");
}

TEST(Api, GlobalsTablesAndReferences) {
  test::record_errors();
  // A global never assigned reads as nil and becomes a known symbol.
  EXPECT_EQ(kel_type(kel_getglobal("never_set")), TAG_NIL);
  EXPECT_EQ(kel_getstring(NOOBJECT), nullptr);
  // kel_storeglobal with nothing pushed stores nil.
  kel_pushnumber(3);
  kel_storeglobal("x");
  EXPECT_EQ(test::global_text("x"), "3");
  // The first store consumed the 3, so this one finds nothing pushed.
  kel_storeglobal("x");
  EXPECT_EQ(test::global_text("x"), "nil");
  // Tables through the interface.
  ObjectHandle t = kel_createtable();
  // A store takes the table, the index and the value, pushed in that order; the fetch below takes
  // just the table and the index.
  kel_pushobject(t);
  kel_pushstring("k");
  kel_pushnumber(9);
  kel_storesubscript();
  kel_pushobject(t);
  kel_pushstring("k");
  EXPECT_EQ(kel_getnumber(kel_getsubscript()), 9);
  // kel_ref with two values registers the first; kel_getref of a bad one is NOOBJECT.
  kel_pushobject(t);
  kel_pushnumber(1);
  int ref = kel_ref(1);
  EXPECT_EQ(kel_type(kel_getref(ref)), TAG_TABLE);
  // A number that was never handed out and one already released by kel_unref both read as
  // NOOBJECT.
  EXPECT_EQ(kel_getref(ref + 100), NOOBJECT);
  kel_unref(ref);
  EXPECT_EQ(kel_getref(ref), NOOBJECT);
}

// Fetches fix their value above the arguments: kel_getparam keeps reaching the
// host function's own arguments after each of them, the fetched values are not
// results, and after a call it reads the call's results instead.
TEST(Api, ArgumentsStayReachableAfterFetches) {
  test::record_errors();
  ASSERT_EQ(kel_dostring("x = 'gx'  t = {k = 'tk'}  function two() return 2, 'x' end"), 0);
  static std::string seen;
  struct F {
    static void fn(void) {
      ObjectHandle first = kel_getparam(1);
      // Gives "a1,a2,1 " as long as the two arguments are in place and there is no third, so a
      // fetched value that slipped in among the arguments would change the text.
      auto args = [] {
        return text(kel_getparam(1)) + "," + text(kel_getparam(2)) + "," +
               std::to_string(kel_getparam(3) == NOOBJECT) + " ";
      };
      seen = args();
      ObjectHandle g = kel_getglobal("x");
      seen += text(g) + ":" + args();
      kel_pushobject(kel_getglobal("t"));
      kel_pushstring("k");
      seen += text(kel_getsubscript()) + ":" + args();
      kel_createtable();
      seen += args();
      kel_pushnumber(5);
      int ref = kel_ref(1);
      kel_getref(ref);
      seen += args();
      kel_unref(ref);
      ASSERT_EQ(kel_call("two"), 0);
      // After the call the same positions hold the results of two(): 2, then x, and nothing third.
      seen += text(kel_getparam(1)) + "," + text(kel_getparam(2)) + "," +
              std::to_string(kel_getparam(3) == NOOBJECT) + " ";
      seen += text(first) + text(g); // handles taken before the call stay valid
    }
  };
  Word g = kelI_findsymbolbyname("f");
  set_cfunction(&K().symbols.kel_table[g].value, F::fn);
  EXPECT_EQ(call("f", {"a1", "a2"}), "");
  EXPECT_EQ(seen, "a1,a2,1 gx:a1,a2,1 tk:a1,a2,1 a1,a2,1 a1,a2,1 2,x,1 a1gx");
}

// Every operation that takes a handle checks it as the readers do: one that
// names no slot below the top is no value at all.
TEST(Api, HandlesThatNameNoSlotAreRefused) {
  test::record_errors();
  // One handle for each way to miss: the no-value constant, a negative index and one far above the
  // top.
  const ObjectHandle bad[] = {NOOBJECT, -1, 100000};
  for (ObjectHandle h : bad) {
    EXPECT_EQ(kel_type(h), TAG_NIL);
    EXPECT_EQ(kel_getstring(h), nullptr);
    EXPECT_EQ(kel_callfunction(h), 1);
    EXPECT_EQ(kel_currentline(h), -1);
    // Set to a non-null text first, so that the check for null proves kel_getlocal wrote to it.
    const char *name = "unset";
    EXPECT_EQ(kel_getlocal(h, 1, &name), NOOBJECT);
    EXPECT_EQ(name, nullptr);
    // Here the opposite is checked: for a bad handle kel_funcinfo must leave its outputs
    // untouched.
    const char *file = "unset";
    int line = 7;
    kel_funcinfo(h, &file, &line);
    EXPECT_STREQ(file, "unset");
    EXPECT_STREQ(kel_getobjname(h, &name), "");
    kel_pushnumber(1);
    EXPECT_EQ(kel_setlocal(h, 1), 0);
  }
  // These refusals are silent, unlike kel_pushobject, which raises an error for the same handles.
  EXPECT_EQ(test::messages(), "");
}

TEST(Api, ProtectedCallsReturnResultsAndRestoreTheStack) {
  test::FreshState fresh; // it changes the "index" fallback
  test::record_errors();
  // A hand-assembled body that pushes 2 and then "x" and returns both, in that order.
  Asm().op(OP_NUM2).op(OP_STRING).k("x").op(OP_RETURN0).finish("two");
  ASSERT_EQ(kel_call("two"), 0);
  EXPECT_EQ(kel_getnumber(kel_getparam(1)), 2);
  EXPECT_EQ(text(kel_getparam(2)), "x");
  EXPECT_EQ(kel_getparam(3), NOOBJECT);
  // Taken before the arguments are pushed: after the failed call both the base and the top must be
  // back here, which also shows that the two arguments were dropped.
  int base = K().stack.CLS_current.base;
  kel_pushstring("boom");
  kel_pushnumber(1);
  EXPECT_EQ(kel_call("error"), 1);
  EXPECT_EQ(test::messages(), "boom\n");
  EXPECT_EQ(K().stack.CLS_current.base, base);
  EXPECT_EQ(stack_index(K().stack, K().stack.top), base);
  EXPECT_EQ(kel_callfunction(NOOBJECT), 1);
  // kel_setfallback with an unknown name reports and gives NOOBJECT.
  test::messages().clear();
  EXPECT_EQ(kel_setfallback("nonsense", test::record_message), NOOBJECT);
  EXPECT_EQ(test::messages(), "incorrect argument to function `setfallback'\n");
  ObjectHandle previous = kel_setfallback("index", test::record_message);
  ASSERT_NE(previous, NOOBJECT);
  // kel_setfallback returns the handler it replaced, which in a fresh state is the built-in
  // indexFB.
  EXPECT_EQ(kel_getcfunction(previous), indexFB);
}

TEST(Api, ErrorsInsideTheErrorFallbackEndWithTheDefaultReport) {
  test::FreshState fresh; // its "error" fallback fails
  struct Failing {
    static void fn(void) { kel_error("handler failed"); }
  };
  kel_setfallback("error", Failing::fn);
  testing::internal::CaptureStderr();
  kel_pushstring("first");
  // The fallback itself fails while handling "first", so the report on stderr carries the inner
  // message, and the outer one does not appear.
  EXPECT_EQ(kel_call("error"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kel: handler failed\n");
}

TEST(Api, BlocksNestTenDeepAndEndWithoutBeginIsAnError) {
  test::record_errors();
  struct B {
    static void fn(void) {
      int base = K().stack.CLS_current.base;
      for (int i = 0; i < 10; i++) {
        kel_beginblock();
        // The table created in each block raises the base by one slot, hence base + 10 after ten
        // rounds; each kel_endblock takes one of those steps back.
        kel_createtable();
      }
      EXPECT_EQ(K().stack.CLS_current.base, base + 10);
      for (int i = 0; i < 10; i++) kel_endblock();
      EXPECT_EQ(K().stack.CLS_current.base, base);
      // The first ten succeed and the eleventh raises the error, which ends the function with its
      // blocks still open.
      for (int i = 0; i < 11; i++) kel_beginblock();
    }
    // Closes whatever is open until the count is zero, so that the last kel_endblock is certain to
    // be the unmatched one.
    static void unbalanced(void) {
      while (K().stack.numCblocks > 0) kel_endblock();
      kel_endblock();
    }
  };
  Word g = kelI_findsymbolbyname("b");
  set_cfunction(&K().symbols.kel_table[g].value, B::fn);
  EXPECT_EQ(call("b"), "error: `kel_beginblock': too many nested blocks\n");
  set_cfunction(&K().symbols.kel_table[g].value, B::unbalanced);
  EXPECT_EQ(call("b"), "error: `kel_endblock': no open block\n");
}

TEST(Api, StackedFunctionsFromTheHost) {
  test::record_errors();
  EXPECT_EQ(kel_stackedfunction(0), NOOBJECT);
  EXPECT_EQ(kel_currentline(NOOBJECT), -1);
}

TEST(Builtins, ResultsAndMessages) {
  test::record_errors();
  // {nullptr} passes one nil and {} passes nothing: type answers "nil -1" to the first and fails
  // on the second. An empty expected text means no results at all, as for tonumber of "12a", since
  // a returned nil would read "nil".
  struct { const char *fn; std::initializer_list<const char *> args; const char *expected; } cases[] = {
      {"type", {nullptr}, "nil -1"},
      {"type", {"x"}, "string -3"},
      {"type", {}, "error: no parameter to function 'type'\n"},
      {"tostring", {}, "nil"},
      {"tostring", {nullptr}, "nil"},
      {"tostring", {"abc"}, "abc"},
      {"tonumber", {" 12 "}, "12"},
      {"tonumber", {"12a"}, ""},
      {"tonumber", {}, ""},
      {"assert", {""}, ""},
      {"assert", {nullptr}, "error: assertion failed!\n"},
      {"assert", {}, "error: assertion failed!\n"},
      {"error", {}, "error: (no message)\n"},
      {"error", {"42"}, "error: 42\n"},
      {"getglobal", {"_VERSION_"}, "Kel 2.5.1"},
      {"getglobal", {nullptr}, "error: incorrect argument to function `getglobal'\n"},
      {"setglobal", {"1", "5"}, "5"},
      {"setglobal", {"y"}, "error: attempt to push a NOOBJECT\n"},
      {"setglobal", {nullptr, "1"}, "error: incorrect argument to function `setglobal'\n"},
      {"dostring", {}, ""},
      {"dostring", {nullptr}, ""},
      {"call", {"x", "y"}, "error: incorrect argument to function `call'\n"},
  };
  for (auto &c : cases) EXPECT_EQ(call(c.fn, c.args), c.expected) << c.fn;
  // The cases share one state, so the global named "1" still holds what setglobal stored, while
  // the failed setglobal of y left it nil.
  EXPECT_EQ(test::global_text("1"), "5");
  EXPECT_EQ(test::global_text("y"), "nil");
}

TEST(Builtins, CallPassesArgumentsByCountOrUpToTheFirstNil) {
  test::record_errors();
  // count(...) returns how many arguments it got.
  struct Count {
    static void fn(void) { kel_pushnumber((Number)K().stack.CLS_current.count); }
  };
  Word g = kelI_findsymbolbyname("count");
  set_cfunction(&K().symbols.kel_table[g].value, Count::fn);
  // Builds the argument table for call: an item of 0 stands for nil, and n is stored as a field
  // only when has_n is true.
  auto call_with = [](std::initializer_list<int> items, int n, bool has_n) {
    test::messages().clear();
    kel_beginblock();
    ObjectHandle t = kel_createtable();
    int i = 1;
    for (int item : items) {
      kel_pushobject(t);
      // The index advances for nil items too, so {1, 0, 3} fills positions 1 and 3 and leaves a
      // hole at 2.
      kel_pushnumber((Number)i++);
      if (item) kel_pushnumber((Number)item);
      else kel_pushnil();
      kel_storesubscript();
    }
    if (has_n) {
      kel_pushobject(t);
      kel_pushstring("n");
      kel_pushnumber((Number)n);
      kel_storesubscript();
    }
    kel_pushobject(kel_getglobal("count"));
    kel_pushobject(t);
    // The result is copied into a std::string before the block that holds it is closed.
    std::string r = kel_call("call") == 0 ? text(kel_getparam(1)) : "error: " + test::messages();
    kel_endblock();
    return r;
  };
  // With n = 3 the hole is passed as an argument and the count is 3; without n the list stops at
  // the hole, giving 1. A negative n passes nothing, and 300 is over the limit.
  EXPECT_EQ(call_with({1, 0, 3}, 3, true), "3");
  EXPECT_EQ(call_with({1, 0, 3}, 0, false), "1");
  EXPECT_EQ(call_with({}, 0, true), "0");
  EXPECT_EQ(call_with({}, -2, true), "0");
  EXPECT_EQ(call_with({}, 300, true), "error: argument list too long in function `call'\n");
}

TEST(Builtins, NextvarWalksGlobalsInSymbolOrder) {
  test::record_errors();
  // The order is that of the symbol table, not the alphabet (_VERSION_ comes last), so a built-in
  // added among these symbols needs its entry at the matching place.
  const char *expected[] = {"assert", "call", "dofile", "dostring", "error", "getglobal", "next",
                            "nextvar", "print", "setfallback", "setglobal", "tonumber",
                            "tostring", "type", "_VERSION_"};
  std::string name;
  for (const char *e : expected) {
    kel_beginblock();
    // Nil starts the walk; after that each name returned is passed back to get the one after it.
    if (name.empty()) kel_pushnil();
    else kel_pushstring(name.c_str());
    ASSERT_EQ(kel_call("nextvar"), 0);
    name = text(kel_getparam(1));
    kel_endblock();
    EXPECT_EQ(name, e);
  }
}

} // namespace
