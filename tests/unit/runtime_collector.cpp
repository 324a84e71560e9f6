// The collector: when it runs and what it returns, weak and locked
// references, marking without host recursion, and the gc fallback running
// code in the middle of a cycle.
#include <string.h>
#include "runtime_support.h"

using namespace kel;

namespace {

// Declared first: it needs the counters as a fresh process has them.
TEST(Trigger, FirstAtThe51stEntityThenAtTwiceTheSurvivors) {
  if (KEL_GC_STRESS) GTEST_SKIP() << "collects at every creation";
  ASSERT_EQ(gc_cycles, 0u);
  ASSERT_EQ(nentity, 0u) << "must run in a fresh process";
  ASSERT_EQ(block, 50u);
  kelI_initialize();
  // 19 reserved words, 15 global names, "Kel 2.5.1", 2 constants.
  EXPECT_EQ(nentity, 37u);
  int n = 0;
  while (gc_cycles == 0 && n < 100) kel_createstring(("trigger " + std::to_string(n++)).c_str());
  EXPECT_EQ(n, 14) << "the 51st entity";
  // The 13 strings made before it were garbage.
  EXPECT_EQ(block, 2u * (50 - 13));
  EXPECT_EQ(nentity, 51u - 13);
  // Next: when nentity reaches the new threshold.
  unsigned int threshold = block, count = nentity;
  int m = 0;
  while (gc_cycles == 1 && m < 200) kel_createstring(("again " + std::to_string(m++)).c_str());
  EXPECT_EQ(m, (int)(threshold - count) + 1);
  // Garbage: the string made just after the first cycle and m - 1 more.
  unsigned int r = (unsigned int)m;
  EXPECT_EQ(block, 2 * (threshold - r));
  EXPECT_EQ(nentity, threshold + 1 - r);
}

TEST(Trigger, CountsReturnedAreTheSumOfTheThreeSweeps) {
  RT_SETUP();
  rt::collect_now(); // start from a clean slate
  kel_createstring("garbage one");
  kel_createstring("garbage two");
  kel_createarray(0);
  TFunc *f = rt::new_function(5);
  kelI_insertfunction(f);
  rt::global("kept") = rt::tab(kel_createarray(0));
  EXPECT_EQ(rt::collect_now(), 4);
  EXPECT_FALSE(rt::listed(f));
  EXPECT_EQ(rt::collect_now(), 0);
  rt::global("kept") = rt::nil();
}

void noop_gc(void) {}

TEST(Trigger, ADeferredCycleSetsTheThresholdFromTheSurvivors) {
  RT_SETUP();
  rt::collect_now();
  rt::set_gc_fallback(noop_gc); // code would run: the cycle waits
  gc_defer_code++;
  unsigned int cycles = gc_cycles;
  block = nentity;
  for (int i = 0; i < 300; i++) kel_createstring(("deferred " + std::to_string(i)).c_str());
  EXPECT_EQ(gc_cycles, cycles);
  gc_defer_code--;
  kel_createstring("the first creation after the deferral");
  EXPECT_EQ(gc_cycles, cycles + 1);
  // nentity is the survivors plus the string just created.
  EXPECT_EQ(block, 2 * (nentity - 1)) << "not wrapped below zero";
  rt::restore_gc_fallback();
}

TEST(Collector, RootsKeepWhatTheyReach) {
  RT_SETUP();
  Table *via_global = kel_createarray(0), *via_stack = kel_createarray(0), *via_lock = kel_createarray(0);
  Table *inner = kel_createarray(0);
  Object key = rt::str("inner key");
  *kel_hashdefine(via_global, &key) = rt::tab(inner);
  Object sk = rt::str("string value");
  *kel_hashdefine(inner, &sk) = rt::str("held by the inner table");
  rt::global("root_table") = rt::tab(via_global);
  kel_beginblock();
  Object on_stack = rt::tab(via_stack);
  kelI_pushobject(&on_stack);
  Object locked = rt::tab(via_lock);
  int ref = kelI_ref(&locked, 1);
  TFunc *handler = rt::new_function(3);
  kelI_insertfunction(handler);
  Object old_index = kelI_fallBacks[FB_INDEX].handler;
  set_function(&kelI_fallBacks[FB_INDEX].handler, handler);
  Table *doomed = kel_createarray(0);
  rt::collect_now();
  for (Table *t : {via_global, via_stack, via_lock, inner}) EXPECT_TRUE(rt::listed(t));
  EXPECT_FALSE(rt::listed(doomed));
  EXPECT_TRUE(rt::listed(handler)) << "fallback handlers are roots";
  EXPECT_STREQ(svalue(kel_hashget(inner, &sk))->text, "held by the inner table");
  for (Table *t : {via_global, via_stack, via_lock, inner}) EXPECT_EQ(t->mark, 0) << "marks reset";
  kelI_fallBacks[FB_INDEX].handler = old_index;
  kel_unref(ref);
  kel_endblock();
  rt::global("root_table") = rt::nil();
  EXPECT_EQ(rt::collect_now(), 4 + 1 + 3) << "tables, the function, the strings";
}

TEST(Collector, WeakReferencesClearLockedOnesKeep) {
  RT_SETUP();
  rt::collect_now();
  EXPECT_EQ(kelI_ref(&(const Object &)rt::nil(), 1), -1);
  EXPECT_EQ(kelI_getref(-1)->tag, TAG_NIL);
  Object locked = rt::tab(kel_createarray(0)), weak = rt::tab(kel_createarray(0));
  Object weak_string = rt::str("weakly held text"), weak_number = rt::num(4);
  Object weak_cfn = rt::cfn(rt::record_message);
  TFunc *f = rt::new_function(2);
  kelI_insertfunction(f);
  Object weak_function;
  set_function(&weak_function, f);
  int rl = kelI_ref(&locked, 1), rw = kelI_ref(&weak, 0), rs = kelI_ref(&weak_string, 0);
  int rn = kelI_ref(&weak_number, 0), rc = kelI_ref(&weak_cfn, 0), rf = kelI_ref(&weak_function, 0);
  EXPECT_EQ(rl, 0) << "the lowest free entry";
  EXPECT_EQ(refSize, 20) << "first growth";
  EXPECT_EQ(kelI_getref(rw)->value.p, weak.value.p);
  rt::collect_now();
  ASSERT_NE(kelI_getref(rl), nullptr);
  EXPECT_EQ(kelI_getref(rl)->value.p, locked.value.p);
  EXPECT_TRUE(rt::listed(avalue(&locked)));
  EXPECT_EQ(kelI_getref(rw), nullptr);
  EXPECT_EQ(refArray[rw].status, REF_CLEARED);
  EXPECT_EQ(kelI_getref(rs), nullptr);
  EXPECT_EQ(kelI_getref(rf), nullptr);
  ASSERT_NE(kelI_getref(rn), nullptr) << "numbers never clear";
  EXPECT_EQ(nvalue(kelI_getref(rn)), 4);
  ASSERT_NE(kelI_getref(rc), nullptr) << "host functions never clear";
  EXPECT_EQ(kelI_getref(refSize), nullptr);
  EXPECT_EQ(kelI_getref(-2), nullptr);
  // Released entries are reused lowest first; a cleared one stays taken.
  kel_unref(rl);
  EXPECT_EQ(kelI_getref(rl), nullptr);
  int again = kelI_ref(&weak_number, 1);
  EXPECT_EQ(again, rl);
  int next = kelI_ref(&weak_number, 1);
  EXPECT_NE(next, rw);
  kel_unref(-1);
  kel_unref(100000); // ignored
  for (int r : {rw, rs, rn, rc, rf, again, next}) kel_unref(r);
  rt::collect_now();
}

// At most 65533 references are in use at once; the next one raises the
// table's message and leaves it as it was, and a released entry serves again.
TEST(Collector, TheReferenceTableHoldsAtMost65533) {
  RT_SETUP();
  Object number = rt::num(1);
  std::string message;
  while ((message = rt::raised([&] { kelI_ref(&number, 1); })) == "<no error>") {
  }
  EXPECT_EQ(message, "reference table overflow");
  ASSERT_EQ(refSize, 65533);
  for (int r = 0; r < refSize; r++) ASSERT_NE(refArray[r].status, REF_FREE);
  kel_unref(100);
  EXPECT_EQ(kelI_ref(&number, 0), 100);
  EXPECT_EQ(refSize, 65533);
  for (int r = 0; r < refSize; r++) kel_unref(r);
}

TEST(Collector, AMillionNestedTablesMarkAndCollect) {
  RT_SETUP();
  rt::collect_now();
  Object key = rt::num(1);
  // Each new table holds the previous one; the outermost is a global, and
  // collections run while the chain grows.
  block = 50;
  for (int i = 0; i < 1000000; i++) {
    Table *t = kel_createarray(0);
    *kel_hashdefine(t, &key) = rt::global("chain");
    rt::global("chain") = rt::tab(t);
  }
  EXPECT_GT(gc_cycles, 10u);
  rt::collect_now();
  int depth = 0;
  for (Object o = rt::global("chain"); o.tag == TAG_TABLE; depth++) o = *kel_hashget(avalue(&o), &key);
  EXPECT_EQ(depth, 1000000);
  rt::global("chain") = rt::nil();
  EXPECT_EQ(rt::collect_now(), 1000000);
}

TEST(Collector, WideAndCyclicTablesMarkOnce) {
  RT_SETUP();
  rt::collect_now();
  Table *wide = kel_createarray(0);
  rt::global("wide") = rt::tab(wide);
  for (int i = 0; i < 5000; i++) {
    Table *child = kel_createarray(0);
    Object k = rt::num((Number)i);
    *kel_hashdefine(wide, &k) = rt::tab(child);
    Object self = rt::str("self");
    *kel_hashdefine(child, &self) = rt::tab(child);
    Object back = rt::str("parent");
    *kel_hashdefine(child, &back) = rt::tab(wide);
  }
  EXPECT_EQ(rt::collect_now(), 0);
  rt::global("wide") = rt::nil();
  EXPECT_EQ(rt::collect_now(), 5001 + 2) << "the tables and the keys \"self\", \"parent\"";
}

TEST(Collector, FunctionsOnTheStackAsFramesSurvive) {
  RT_SETUP();
  TFunc *f = rt::new_function(1);
  kelI_insertfunction(f);
  kelI_insertfunction(f); // a second insertion is ignored
  int on_list = 0;
  for (TFunc *l = function_root; l; l = l->next_function) on_list += l == f;
  EXPECT_EQ(on_list, 1);
  kel_beginblock();
  Object frame;
  frame.tag = TAG_FRAME;
  frame.value.p = f;
  kelI_pushobject(&frame);
  rt::collect_now();
  EXPECT_TRUE(rt::listed(f));
  EXPECT_EQ(f->mark, 0);
  kel_endblock();
  rt::collect_now();
  EXPECT_FALSE(rt::listed(f));
}

// ---- the gc fallback ----------------------------------------------------------

std::vector<Object> &gc_calls() {
  static std::vector<Object> calls;
  return calls;
}

void record_gc(void) {
  ObjectHandle h = kel_getparam(1);
  EXPECT_TRUE(gc_running);
  gc_calls().push_back(*kelI_Address(h));
}

TEST(GcFallback, CalledForEachDoomedTableNewestFirstThenNil) {
  RT_SETUP();
  rt::collect_now();
  Table *a = kel_createarray(0), *b = kel_createarray(0), *c = kel_createarray(0);
  rt::global("kept") = rt::tab(b);
  gc_calls().clear();
  rt::set_gc_fallback(record_gc);
  rt::collect_now();
  rt::restore_gc_fallback();
  ASSERT_EQ(gc_calls().size(), 3u);
  EXPECT_EQ(gc_calls()[0].value.p, c);
  EXPECT_EQ(gc_calls()[1].value.p, a);
  EXPECT_EQ(gc_calls()[2].tag, TAG_NIL);
  EXPECT_FALSE(rt::listed(a));
  EXPECT_FALSE(rt::listed(c));
  EXPECT_TRUE(rt::listed(b));
  EXPECT_FALSE(gc_running);
  rt::global("kept") = rt::nil();
}

// Stores every doomed table that has the key "resurrect" in the global
// `saved', and reads the table's strings, which must still be valid.
std::string &seen_payload() {
  static std::string s;
  return s;
}

void resurrect(void) {
  Object arg = *kelI_Address(kel_getparam(1));
  if (arg.tag != TAG_TABLE) return;
  Object r = rt::str("resurrect"), p = rt::str("payload");
  if (kel_hashget(avalue(&arg), &r) == nullptr) return;
  Object *v = kel_hashget(avalue(&arg), &p);
  if (v && v->tag == TAG_STRING) seen_payload() = svalue(v)->text;
  for (int i = 0; i < avalue(&arg)->node_count; i++) {
    Node *n = &avalue(&arg)->nodes[i];
    if (n->key.tag == TAG_STRING) seen_payload() += std::string(",") + svalue(&n->key)->text;
  }
  rt::global("saved") = arg;
}

TEST(GcFallback, AResurrectedTableSurvivesWithItsStrings) {
  RT_SETUP();
  rt::global("saved") = rt::nil();
  rt::collect_now();
  Table *t = kel_createarray(0);
  Object r = rt::str("resurrect"), p = rt::str("payload");
  *kel_hashdefine(t, &r) = rt::num(1);
  *kel_hashdefine(t, &p) = rt::str("a text held only by the doomed table");
  Object odd = rt::str("a key only the doomed table knows");
  *kel_hashdefine(t, &odd) = rt::num(2);
  seen_payload().clear();
  rt::set_gc_fallback(resurrect);
  rt::collect_now();
  rt::restore_gc_fallback();
  EXPECT_EQ(seen_payload().substr(0, 36), "a text held only by the doomed table");
  EXPECT_NE(seen_payload().find("a key only the doomed table knows"), std::string::npos);
  ASSERT_EQ(rt::global("saved").tag, TAG_TABLE);
  ASSERT_EQ(avalue(&rt::global("saved")), t);
  EXPECT_TRUE(rt::listed(t));
  // The table and its strings are reachable now and stay.
  rt::collect_now();
  rt::collect_now();
  ASSERT_TRUE(rt::listed(t));
  EXPECT_STREQ(svalue(kel_hashget(t, &p))->text, "a text held only by the doomed table");
  EXPECT_EQ(kel_createstring("a key only the doomed table knows"), svalue(&t->nodes[kelI_present(t, &odd)].key));
  rt::global("saved") = rt::nil();
  rt::collect_now();
  EXPECT_FALSE(rt::listed(t));
}

// Stores each doomed table into the table held by the global `holder',
// which the first marking pass has already marked.
void store_in_holder(void) {
  Object arg = *kelI_Address(kel_getparam(1));
  if (arg.tag != TAG_TABLE) return;
  Object k = rt::num(1);
  *kel_hashdefine(avalue(&rt::global("holder")), &k) = arg;
}

TEST(GcFallback, ADoomedTableStoredInAMarkedTableSurvives) {
  RT_SETUP();
  Table *holder = kel_createarray(0);
  rt::global("holder") = rt::tab(holder);
  rt::collect_now();
  Table *doomed = kel_createarray(0);
  Object k = rt::str("inner");
  Table *inner = kel_createarray(0);
  *kel_hashdefine(doomed, &k) = rt::tab(inner);
  rt::set_gc_fallback(store_in_holder);
  rt::collect_now();
  rt::restore_gc_fallback();
  Object one = rt::num(1);
  Object *v = kel_hashget(holder, &one);
  ASSERT_NE(v, nullptr);
  // The doomed table may have been replaced by the inner one, which was
  // doomed too and handed to the fallback after it; whichever is stored
  // must be alive, with what it holds.
  ASSERT_EQ(v->tag, TAG_TABLE);
  EXPECT_TRUE(rt::listed(avalue(v)));
  EXPECT_TRUE(rt::listed(inner));
  if (avalue(v) == doomed) {
    EXPECT_EQ(avalue(kel_hashget(doomed, &k)), inner);
  }
  rt::global("holder") = rt::nil();
  rt::collect_now();
  EXPECT_FALSE(rt::listed(holder));
}

// Makes strings and tables while the cycle runs, more than the threshold
// allows; each new table (itself garbage) holds the doomed one.
std::vector<int> &weak_refs() {
  static std::vector<int> refs;
  return refs;
}

void busy_fallback(void) {
  Object arg = *kelI_Address(kel_getparam(1));
  static int serial = 0;
  for (int i = 0; i < 120; i++) kel_createstring(("made during gc " + std::to_string(serial++)).c_str());
  for (int i = 0; i < 60; i++) {
    Table *t = kel_createarray(0);
    Object k = rt::str("doomed");
    *kel_hashdefine(t, &k) = arg;
  }
}

Table *doomed_tables[5];

TEST(GcFallback, CreationsDuringTheCycleDoNotNestOrDangle) {
  RT_SETUP();
  rt::collect_now();
  for (int i = 0; i < 5; i++) {
    Table *t = doomed_tables[i] = kel_createarray(0);
    Object k = rt::str("n");
    *kel_hashdefine(t, &k) = rt::str(("doomed payload " + std::to_string(i)).c_str());
  }
  rt::set_gc_fallback(busy_fallback);
  unsigned int cycles = gc_cycles;
  block = nentity;
  kel_createstring("the creation that starts the cycle");
  EXPECT_EQ(gc_cycles, cycles + 1) << "no cycle inside the running one";
  EXPECT_FALSE(gc_running);
  // The tables made during the cycle survive it, and so does what they hold.
  for (Table *t : doomed_tables) EXPECT_TRUE(rt::listed(t));
  // A second busy cycle walks those tables: what they hold must be there.
  block = nentity;
  kel_createstring("a second cycle");
  EXPECT_EQ(gc_cycles, cycles + 2);
  rt::restore_gc_fallback();
  rt::collect_now();
  rt::collect_now();
  for (Table *t : doomed_tables) EXPECT_FALSE(rt::listed(t));
}

void weak_ref_fallback(void) {
  Object arg = *kelI_Address(kel_getparam(1));
  if (arg.tag == TAG_TABLE) weak_refs().push_back(kelI_ref(&arg, 0));
}

TEST(GcFallback, AWeakReferenceTakenDuringTheCycleIsCleared) {
  RT_SETUP();
  rt::collect_now();
  Table *t = kel_createarray(0);
  weak_refs().clear();
  rt::set_gc_fallback(weak_ref_fallback);
  rt::collect_now();
  rt::restore_gc_fallback();
  EXPECT_FALSE(rt::listed(t));
  ASSERT_EQ(weak_refs().size(), 1u);
  EXPECT_EQ(kelI_getref(weak_refs()[0]), nullptr);
  kel_unref(weak_refs()[0]);
}

void failing_fallback(void) {
  if (kel_type(kel_getparam(1)) == TAG_TABLE) kel_error("gc failed");
}

TEST(GcFallback, AnErrorLeavesTheCollectorClean) {
  RT_SETUP();
  rt::collect_now();
  Table *doomed = kel_createarray(0);
  TFunc *f = rt::new_function(4);
  kelI_insertfunction(f);
  rt::global("f") = Object{TAG_FUNCTION, {.p = f}};
  rt::global("kept") = rt::tab(kel_createarray(0));
  Table *kept = avalue(&rt::global("kept"));
  rt::set_gc_fallback(failing_fallback);
  unsigned int counted = nentity, threshold;
  block = nentity;
  threshold = block;
  EXPECT_EQ(rt::raised([] { kel_createstring("interrupted creation"); }), "gc failed");
  EXPECT_FALSE(gc_running);
  EXPECT_EQ(block, threshold);
  // The interrupted creation stays counted, and so does the message's string.
  EXPECT_EQ(nentity, counted + 2);
  rt::restore_gc_fallback();
  EXPECT_TRUE(rt::listed(doomed)) << "nothing freed by the abandoned sweep";
  EXPECT_EQ(doomed->mark, 0);
  EXPECT_EQ(kept->mark, 0);
  EXPECT_EQ(f->mark, 0);
  rt::collect_now();
  EXPECT_FALSE(rt::listed(doomed));
  EXPECT_TRUE(rt::listed(kept));
  EXPECT_TRUE(rt::listed(f));
  rt::global("f") = rt::nil();
  rt::global("kept") = rt::nil();
}

TFunc *pending_function = nullptr;

void insert_in_fallback(void) {
  if (kel_type(kel_getparam(1)) == TAG_NIL && pending_function) {
    kelI_insertfunction(pending_function);
    EXPECT_EQ(pending_function->mark, 1);
    pending_function = nullptr;
  }
}

TEST(GcFallback, AFunctionInsertedDuringTheCycleSurvivesIt) {
  RT_SETUP();
  rt::collect_now();
  TFunc *f = rt::new_function(9);
  pending_function = f;
  rt::set_gc_fallback(insert_in_fallback);
  rt::collect_now();
  rt::restore_gc_fallback();
  ASSERT_TRUE(rt::listed(f));
  EXPECT_EQ(f->mark, 0);
  EXPECT_EQ(f->line_defined, 9);
  rt::collect_now();
  EXPECT_FALSE(rt::listed(f));
}

} // namespace
