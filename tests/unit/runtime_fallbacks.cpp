// Fallbacks and their defaults, `setfallback', the global symbols and
// constants with `nextvar', and the function records' debugging queries.
#include <string.h>
#include <algorithm>
#include "support.h"
#include "lib/builtins.h"

using namespace kel;
using test::K;

namespace {

// The tests tell these handlers apart by address alone, so they are separate functions and their
// empty bodies do not matter.
void handler_f(void) {}
void handler_g(void) {}
// Is never stored in a global or a fallback slot, so it gives the naming test a real function for
// which no name can be found.
void handler_unnamed(void) {}

// Each call must hand back what the slot held just before it, so the chain runs from indexFB to
// handler_f to handler_g. The first link holds only if the "index" slot has its default on entry.
TEST(SetFallback, ReturnsThePreviousHandler) {
  RT_SETUP();
  test::Outcome first = test::call_global("setfallback", {test::str("index"), test::cfn(handler_f)});
  ASSERT_FALSE(first.failed) << first.error;
  ASSERT_EQ(first.results.size(), 1u);
  EXPECT_EQ(first.results[0].tag, TAG_CFUNCTION);
  EXPECT_EQ(first.results[0].value.f, indexFB);
  test::Outcome second = test::call_global("setfallback", {test::str("index"), test::cfn(handler_g)});
  ASSERT_EQ(second.results.size(), 1u);
  // Getting handler_f back shows that the first call really stored it, not only that it returned
  // the default.
  EXPECT_EQ(second.results[0].value.f, handler_f);
  EXPECT_EQ(K().fallbacks.kelI_fallBacks[FB_INDEX].handler.value.f, handler_g);
  // "settable" shares the default of "gettable", "getglobal" that of "index".
  EXPECT_EQ(K().fallbacks.kelI_fallBacks[FB_SETTABLE].handler.value.f, gettableFB);
  // The default is shared but the slot is not: "index" holds handler_g by now, while "getglobal"
  // still has indexFB.
  EXPECT_EQ(K().fallbacks.kelI_fallBacks[FB_GETGLOBAL].handler.value.f, indexFB);
  // A script function is a handler too.
  TFunc *f = test::new_function(3);
  test::global("script_handler") = Object{TAG_FUNCTION, {.p = f}};
  test::Outcome third = test::call_global("setfallback", {test::str("index"), test::global("script_handler")});
  ASSERT_FALSE(third.failed);
  EXPECT_EQ(K().fallbacks.kelI_fallBacks[FB_INDEX].handler.tag, TAG_FUNCTION);
  // Puts the default back by writing the slot directly. This test's first check and the
  // "unchanged" check of the next test both expect indexFB here.
  set_cfunction(&K().fallbacks.kelI_fallBacks[FB_INDEX].handler, indexFB);
}

TEST(SetFallback, RejectsBadNamesAndNonFunctions) {
  RT_SETUP();
  Table *t = kel_createarray(0);
  // The cases hold the table only in host vectors, so this global gives the runtime a reference of
  // its own until the last line clears it.
  test::global("a_table") = test::tab(t);
  // Event names are case-sensitive: "Index" is refused where "index" is known. Missing arguments
  // get the same message as wrong ones, unlike `nextvar', which has a separate message for too
  // few.
  std::vector<std::vector<Object>> cases = {
      {test::str("no such event"), test::cfn(handler_f)},
      {test::str("index"), test::num(1)},
      {test::str("index"), test::nil()},
      {test::str("index")},
      {},
      {test::tab(t), test::cfn(handler_f)},
      {test::num(12), test::cfn(handler_f)},
      {test::str("Index"), test::cfn(handler_f)},
  };
  for (const auto &args : cases) {
    test::Outcome r = test::call_global("setfallback", args);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "incorrect argument to function `setfallback'");
  }
  // Three of the cases pair a valid "index" with a bad or missing handler. An implementation that
  // stored before checking would be caught here.
  EXPECT_EQ(K().fallbacks.kelI_fallBacks[FB_INDEX].handler.value.f, indexFB) << "unchanged";
  test::global("a_table") = test::nil();
}

TEST(DefaultFallbacks, MessagesAndResults) {
  RT_SETUP();
  struct Case {
    HostFunction fn;
    const char *message;
  } cases[] = {
      {gettableFB, "indexed expression not a table"},
      {arithFB, "unexpected type at conversion to number"},
      {concatFB, "unexpected type at conversion to string"},
      {orderFB, "unexpected type at comparison"},
      {funcFB, "call expression not a function"},
  };
  for (const Case &c : cases) {
    test::global("fb") = test::cfn(c.fn);
    // Every handler gets two numbers, whatever its event's count in the fallback table; "arith"
    // and "order" list three there. The message must not depend on the arguments.
    test::Outcome r = test::call_global("fb", {test::num(1), test::num(2)});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.message);
  }
  test::global("fb") = test::cfn(indexFB);
  test::Outcome r = test::call_global("fb", {test::num(1), test::num(2)});
  ASSERT_FALSE(r.failed);
  // indexFB answers with one explicit nil, not with an empty result list. That agrees with the
  // result count of 1 listed for "index" and "getglobal".
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0].tag, TAG_NIL);
  test::global("fb") = test::cfn(GDFB);
  EXPECT_TRUE(test::call_global("fb", {test::num(1)}).results.empty());
  test::global("fb") = test::nil();
}

TEST(DefaultFallbacks, ErrorHandlerPrintsTheMessage) {
  RT_SETUP();
  test::global("efb") = test::cfn(errorFB);
  Table *t = kel_createarray(0);
  test::global("a_table") = test::tab(t);
  // Strings and numbers are printed as text, so 12 gives "12". Any other value tried here, and a
  // missing argument, gives "unknown error".
  struct Case {
    std::vector<Object> args;
    const char *printed;
  } cases[] = {
      {{test::str("boom")}, "kel: boom\n"},
      {{test::num(12)}, "kel: 12\n"},
      {{test::tab(t)}, "kel: unknown error\n"},
      {{test::nil()}, "kel: unknown error\n"},
      {{}, "kel: unknown error\n"},
  };
  for (const Case &c : cases) {
    // A new capture for each case keeps its text apart from the others; fetching the text also
    // ends the capture, so the two calls must stay paired.
    testing::internal::CaptureStderr();
    test::Outcome r = test::call_global("efb", c.args);
    std::string printed = testing::internal::GetCapturedStderr();
    // The handler only prints. It neither raises an error itself nor returns a value.
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(printed, c.printed);
  }
  // Installed as the "error" fallback, it reports what kel_error raises.
  set_cfunction(&K().fallbacks.kelI_fallBacks[FB_ERROR].handler, errorFB);
  testing::internal::CaptureStderr();
  // raised catches the error so that the test can go on. Its returned message is ignored, because
  // the check is on what the handler wrote to stderr.
  test::raised([] { kel_error("reported"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kel: reported\n");
  test::global("efb") = test::nil();
  test::global("a_table") = test::nil();
}

TEST(Fallbacks, TableOrderAndCounts) {
  const char *names[] = {"error", "index", "gettable", "arith", "order", "concat", "settable", "gc", "function", "getglobal"};
  // Both arrays run parallel to names: index 3 is "arith", with 3 arguments and 1 result.
  // "function" has -1 in both columns.
  int args[] = {1, 2, 2, 3, 3, 2, 3, 1, -1, 1}, results[] = {0, 1, 1, 1, 1, 1, 0, 0, -1, 1};
  // Slots are reached by FB_ constants elsewhere, so their order matters as much as their
  // contents. The three arrays have ten entries each, and a new fallback needs one in all of them.
  for (int i = 0; i < NUM_FALLBACKS; i++) {
    EXPECT_STREQ(K().fallbacks.kelI_fallBacks[i].event_name, names[i]);
    EXPECT_EQ(K().fallbacks.kelI_fallBacks[i].arg_count, args[i]) << names[i];
    EXPECT_EQ(K().fallbacks.kelI_fallBacks[i].result_count, results[i]) << names[i];
    // Only the tag is checked, but that still relies on tests that install a script function
    // putting a host function back afterwards.
    EXPECT_EQ(K().fallbacks.kelI_fallBacks[i].handler.tag, TAG_CFUNCTION);
  }
}

// ---- symbols and constants -----------------------------------------------------

TEST(Symbols, SeededWithTheBuiltinsVersionAndConstants) {
  RT_SETUP();
  const char *names[] = {"assert",  "call",     "dofile",      "dostring", "error",   "getglobal",
                         "next",    "nextvar",  "print",       "setfallback", "setglobal", "tonumber",
                         "tostring", "type",    "_VERSION_"};
  // Indices 0 to 13 are host functions and 14 is the version string. The seeds must keep these
  // positions, since the walk test expects the same fifteen names first.
  for (int i = 0; i < 15; i++) {
    EXPECT_STREQ(K().symbols.kel_table[i].name->text, names[i]);
    // The link goes both ways: the entry points to its name, and the name records the index of its
    // entry.
    EXPECT_EQ(K().symbols.kel_table[i].name->symbol_index, i);
    EXPECT_GE(K().symbols.kel_table[i].name->holds, 1) << "the entry holds its name";
    EXPECT_EQ(K().symbols.kel_table[i].value.tag, i < 14 ? TAG_CFUNCTION : TAG_STRING) << names[i];
  }
  EXPECT_EQ(K().symbols.kel_table[6].value.value.f, kel_next);
  EXPECT_EQ(K().symbols.kel_table[7].value.value.f, kel_nextvar);
  EXPECT_EQ(K().symbols.kel_table[9].value.value.f, kelI_setfallback);
  EXPECT_STREQ(svalue(&K().symbols.kel_table[14].value)->text, "Kel 2.5.1");
  EXPECT_STREQ(K().symbols.kel_constant[0]->text, "table overflow");
  EXPECT_STREQ(K().symbols.kel_constant[1]->text, "not enough memory");
  EXPECT_EQ(K().symbols.kel_constant[1]->constant_index, 1);
  // These are lower bounds because capacity can grow; another test in this file adds 600 symbols.
  EXPECT_GE(K().symbols.kel_maxsymbol, 256);
  EXPECT_GE(K().symbols.kel_maxconstant, 256);
}

TEST(Symbols, FindingIsIdempotentAndHoldsTheName) {
  RT_SETUP();
  test::collect_now(); // no free entry to reuse
  // With no free entry to reuse, a new symbol goes at the end, so the current count is the index
  // to expect.
  Word n = K().symbols.kel_ntable;
  InternedString *s = kel_createstring("fresh global name");
  // Interning alone takes no hold. The hold counted below therefore comes from the symbol entry.
  ASSERT_EQ(s->holds, 0);
  Word i = kelI_findsymbolbyname("fresh global name");
  EXPECT_EQ(i, n);
  EXPECT_EQ(K().symbols.kel_ntable, n + 1);
  EXPECT_EQ(s->symbol_index, i);
  EXPECT_EQ(s->holds, 1);
  EXPECT_EQ(K().symbols.kel_table[i].value.tag, TAG_NIL);
  // Looking up by string and by text must reach the same entry, and the unchanged count below
  // shows that neither repeat added one.
  EXPECT_EQ(kelI_findsymbol(s), i);
  EXPECT_EQ(K().symbols.kel_ntable, n + 1);
  // Constants have their own table and index, so k need not equal i although both entries share
  // one string.
  Word k = kelI_findconstantbyname("fresh global name");
  EXPECT_EQ(K().symbols.kel_constant[k], s) << "one string, a symbol and a constant";
  EXPECT_EQ(kelI_findconstant(s), k);
  // Symbols past the first capacity grow the table in place.
  for (int j = 0; j < 600; j++) kelI_findsymbolbyname(("g" + std::to_string(j)).c_str());
  EXPECT_STREQ(K().symbols.kel_table[i].name->text, "fresh global name");
  // If all 600 names are new, g0 lands at n + 1 and g599 at n + 600, which is the last index once
  // the count is n + 601.
  EXPECT_EQ(kel_createstring("g599")->symbol_index, K().symbols.kel_ntable - 1);
}

TEST(Symbols, TravsymbolFindsTheLowestIndex) {
  RT_SETUP();
  struct T {
    static int is_print(Object *o) { return o->tag == TAG_CFUNCTION && o->value.f == kelI_print; }
    static int never(Object *) { return 0; }
  };
  EXPECT_STREQ(kel_travsymbol(T::is_print), "print");
  // The result is null when the predicate accepts no symbol, so callers must check before using
  // the name.
  EXPECT_EQ(kel_travsymbol(T::never), nullptr);
}

std::vector<std::string> walk_globals() {
  // Starts with nil and feeds each returned name back as the next argument, until `nextvar'
  // returns nothing. Only names are collected; the values are just checked for not being nil.
  std::vector<std::string> names;
  Object name = test::nil();
  // The bound stops the test from hanging if `nextvar' ever returned to an earlier name.
  for (int guard = 0; guard < 100000; guard++) {
    test::Outcome r = test::call_global("nextvar", {name});
    EXPECT_FALSE(r.failed) << r.error;
    if (r.results.empty()) break;
    EXPECT_EQ(r.results.size(), 2u);
    EXPECT_NE(r.results[1].tag, TAG_NIL);
    name = r.results[0];
    names.push_back(svalue(&name)->text);
  }
  return names;
}

TEST(NextVar, WalksTheGlobalsInSymbolOrder) {
  RT_SETUP();
  // Assigning nil still goes through a named global, so this covers a symbol that exists without a
  // value.
  test::global("a nil global") = test::nil();
  test::global("set later") = test::num(1);
  std::vector<std::string> names = walk_globals();
  // Needs at least fifteen names in the walk; with fewer, the end iterator would lie past the
  // vector.
  std::vector<std::string> first(names.begin(), names.begin() + 15);
  EXPECT_EQ(first, (std::vector<std::string>{"assert", "call", "dofile", "dostring", "error", "getglobal",
                                              "next", "nextvar", "print", "setfallback", "setglobal",
                                              "tonumber", "tostring", "type", "_VERSION_"}));
  EXPECT_EQ(std::count(names.begin(), names.end(), "a nil global"), 0) << "nil globals are skipped";
  EXPECT_EQ(std::count(names.begin(), names.end(), "set later"), 1);
  test::Outcome r = test::call_global("nextvar", {test::nil()});
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_STREQ(svalue(&r.results[0])->text, "assert");
  EXPECT_EQ(r.results[1].tag, TAG_CFUNCTION);
  test::global("set later") = test::nil();
}

TEST(NextVar, AnUnknownNameBecomesAGlobalAndTheWalkGoesOn) {
  RT_SETUP();
  // The new symbol is expected at this index, which assumes that no freed entry is waiting to be
  // reused.
  Word n = K().symbols.kel_ntable;
  test::Outcome r = test::call_global("nextvar", {test::str("not a global yet")});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(K().symbols.kel_ntable, n + 1);
  EXPECT_EQ(kel_createstring("not a global yet")->symbol_index, n);
  EXPECT_TRUE(r.results.empty()) << "nothing after the newest global";
  // A name given as a number is its text.
  test::global("7") = test::str("seven");
  // Must be created after "7": the walk resumes behind that symbol, and this is the next one with
  // a value.
  test::global("after seven") = test::num(8);
  test::Outcome s = test::call_global("nextvar", {test::num(7)});
  ASSERT_EQ(s.results.size(), 2u);
  EXPECT_STREQ(svalue(&s.results[0])->text, "after seven");
  test::global("7") = test::nil();
  test::global("after seven") = test::nil();
}

TEST(NextVar, ArgumentErrors) {
  RT_SETUP();
  Table *t = kel_createarray(0);
  test::global("a_table") = test::tab(t);
  // An explicit nil is a valid argument that starts the walk, whereas no argument is an error. A
  // second argument is refused even when it is nil.
  struct Case {
    std::vector<Object> args;
    const char *message;
  } cases[] = {
      {{}, "too few arguments to function `nextvar'"},
      {{test::nil(), test::nil()}, "too many arguments to function `nextvar'"},
      {{test::tab(t)}, "incorrect argument to function `nextvar'"},
      {{test::cfn(handler_f)}, "incorrect argument to function `nextvar'"},
  };
  for (const Case &c : cases) {
    test::Outcome r = test::call_global("nextvar", c.args);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.message);
  }
  test::global("a_table") = test::nil();
}

// ---- naming functions for the debugger -------------------------------------------

std::pair<std::string, std::string> objname(Object o) {
  // The block encloses the pushed object, so the stack is as before when the helper returns. The
  // query takes a stack position, hence the push.
  kel_beginblock();
  kelI_pushobject(&o);
  // The preset text would show up in the result if the query left the name alone. A null name is
  // turned into "(null)" because a std::string cannot be built from null.
  const char *name = "untouched";
  const char *kind = kel_getobjname(stack_index(K().stack, K().stack.top), &name);
  std::pair<std::string, std::string> out{kind, name ? name : "(null)"};
  kel_endblock();
  return out;
}

TEST(GetObjName, FallbacksFirstThenTheLowestGlobal) {
  RT_SETUP();
  // This name is created before "first name" and so has the lower index, although it sorts later.
  // That separates index order from alphabetical order.
  test::global("second name") = test::cfn(handler_g);
  test::global("first name") = test::cfn(handler_g);
  test::global("the handler") = test::cfn(handler_f);
  // handler_f is now both a global and a fallback, which lets the check below show that fallbacks
  // are searched first.
  set_cfunction(&K().fallbacks.kelI_fallBacks[FB_CONCAT].handler, handler_f);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(objname(test::cfn(handler_f)), P("fallback", "concat"));
  EXPECT_EQ(objname(test::cfn(handler_g)), P("global", "second name")) << "lower index wins";
  // indexFB is also the default of "getglobal", at slot 9; the answer is "index" because slot 1
  // comes first.
  EXPECT_EQ(objname(test::cfn(indexFB)), P("fallback", "index"));
  EXPECT_EQ(objname(test::cfn(kelI_print)), P("global", "print"));
  Object frame;
  frame.tag = TAG_CFRAME;
  frame.value.f = kelI_print;
  EXPECT_EQ(objname(frame), P("global", "print")) << "a frame marker names its function";
  TFunc *f = test::new_function(5);
  test::global("script fn") = Object{TAG_FUNCTION, {.p = f}};
  Object sf{TAG_FRAME, {.p = f}};
  EXPECT_EQ(objname(sf), P("global", "script fn"));
  EXPECT_EQ(objname(test::num(3)), P("", "(null)"));
  EXPECT_EQ(objname(test::cfn(handler_unnamed)), P("", "(null)"));
  set_cfunction(&K().fallbacks.kelI_fallBacks[FB_CONCAT].handler, concatFB);
  for (const char *g : {"second name", "first name", "the handler", "script fn"}) test::global(g) = test::nil();
  const char *name = "untouched";
  // With no object the kind is an empty string, and the name is still overwritten with null.
  EXPECT_STREQ(kel_getobjname(NOOBJECT, &name), "");
  EXPECT_EQ(name, nullptr);
}

TEST(FuncInfo, OriginOfScriptAndHostFunctions) {
  RT_SETUP();
  // Gets its own file name to differ from f, which keeps the "fixture" name that new_function gave
  // it.
  TFunc *main_fn = test::new_function(0);
  main_fn->file_name = "main.kel";
  TFunc *f = test::new_function(12);
  struct Case {
    Object o;
    const char *file;
    int line;
  } cases[] = {
      {Object{TAG_FUNCTION, {.p = f}}, "fixture", 12},
      {Object{TAG_FRAME, {.p = main_fn}}, "main.kel", 0},
      {test::cfn(kelI_print), "(C)", -1},
      {Object{TAG_CFRAME, {.f = kelI_print}}, "(C)", -1},
      {test::num(1), "untouched", 77},
  };
  for (const Case &c : cases) {
    kel_beginblock();
    kelI_pushobject(&c.o);
    // Presets for the number case: for a value that is not a function, kel_funcinfo must leave
    // both outputs as they were.
    const char *file = "untouched";
    int line = 77;
    kel_funcinfo(stack_index(K().stack, K().stack.top), &file, &line);
    EXPECT_STREQ(file, c.file);
    EXPECT_EQ(line, c.line);
    kel_endblock();
  }
  // Neither record was stored in a global, so the test releases them itself.
  kelI_freefunc(main_fn);
  kelI_freefunc(f);
}

// ---- local-variable records and function references ---------------------------

TEST(LocalNames, ActiveLocalsBeforeALine) {
  RT_SETUP();
  InternedString *a = kelI_createfixedstring("a"), *b = kelI_createfixedstring("b");
  kelI_registerlocalvar(a, 3);
  kelI_registerlocalvar(b, 4);
  kelI_unregisterlocalvar(9);
  kelI_unregisterlocalvar(9);
  TFunc *f = test::new_function(1);
  // Hands the pending records to f. Without this call they would stay pending and go to the next
  // function closed.
  kelI_closelocalvars(f);
  ASSERT_NE(f->local_vars, nullptr);
  // The four records fill entries 0 to 3, so entry 4 is the terminator: a null name and line -1.
  EXPECT_EQ(f->local_vars[4].name, nullptr);
  EXPECT_EQ(f->local_vars[4].line, -1);
  // n counts active locals from 1. A change takes effect only after its own line: a, registered at
  // 3, is absent at 3 and present at 4, and both locals, ended at 9, are still found at 9 but not
  // at 10.
  struct Case {
    int n, line;
    const char *name;
  } cases[] = {{1, 5, "a"}, {2, 5, "b"}, {1, 4, "a"}, {2, 4, nullptr}, {1, 3, nullptr},
               {1, 9, "a"}, {2, 9, "b"}, {1, 10, nullptr}, {2, 10, nullptr}, {3, 5, nullptr}};
  for (const Case &c : cases) {
    const char *got = kelI_getlocalname(f, c.n, c.line);
    if (c.name == nullptr)
      EXPECT_EQ(got, nullptr) << c.n << " at " << c.line;
    else
      EXPECT_STREQ(got, c.name) << c.n << " at " << c.line;
  }
  // The pending records were moved: the next function starts empty.
  TFunc *g = test::new_function(2);
  kelI_closelocalvars(g);
  // With nothing pending the function still gets an array, holding just the terminator.
  EXPECT_EQ(g->local_vars[0].name, nullptr);
  EXPECT_EQ(g->local_vars[0].line, -1);
  TFunc *h = test::new_function(3);
  EXPECT_EQ(kelI_getlocalname(h, 1, 100), nullptr) << "no debug information";
  for (TFunc *x : {f, g, h}) kelI_freefunc(x);
}

TEST(FuncRefs, StableReusedAndNullForNone) {
  RT_SETUP();
  TFunc *f = test::new_function(1), *g = test::new_function(2);
  uint32_t rf = kelI_funcref(f), rg = kelI_funcref(g);
  // Zero is kept for "no function", so no record may receive it.
  EXPECT_NE(rf, 0u);
  EXPECT_NE(rf, rg);
  EXPECT_EQ(kelI_funcref(f), rf) << "one reference per record";
  EXPECT_EQ(kelI_funcfromref(rf), f);
  EXPECT_EQ(kelI_funcfromref(rg), g);
  EXPECT_EQ(kelI_funcfromref(0), nullptr);
  // A number beyond the table must give null and not be used as an index.
  EXPECT_EQ(kelI_funcfromref(0xFFFFFFFFu), nullptr);
  kelI_freefunc(f);
  EXPECT_EQ(kelI_funcfromref(rf), nullptr) << "a freed record's reference names none";
  TFunc *h = test::new_function(3);
  // Since entries are reused, a number kept after its record is freed can later name another one:
  // rf stood for f and now stands for h.
  EXPECT_EQ(kelI_funcref(h), rf) << "the freed entry is reused";
  EXPECT_EQ(kelI_funcfromref(rf), h);
  // Many references grow the table.
  std::vector<TFunc *> many;
  for (int i = 0; i < 1000; i++) {
    many.push_back(test::new_function(i));
    kelI_funcref(many.back());
  }
  // Checked only after all 1000 are made, so references given out before the table grew must still
  // resolve. Each record carries its own number in ref_index.
  for (int i = 0; i < 1000; i++) EXPECT_EQ(kelI_funcfromref(many[i]->ref_index), many[i]);
  for (TFunc *x : many) kelI_freefunc(x);
  kelI_freefunc(g);
  kelI_freefunc(h);
}

} // namespace
