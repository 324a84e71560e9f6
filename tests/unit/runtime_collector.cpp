// The collector: when it runs and what it returns, weak and locked
// references, marking without host recursion, and the gc fallback running
// code in the middle of a cycle.
#include <string.h>
#include <algorithm>
#include "support.h"

using namespace kel;
using test::K;

namespace {

// The counters as a new state has them, just seeded.
TEST(Trigger, FirstAtThe51stEntityThenAtTwiceTheSurvivors) {
  if (KEL_GC_STRESS) GTEST_SKIP() << "collects at every creation";
  test::FreshState fresh;
  ASSERT_EQ(K().gc.gc_cycles, 0u);
  ASSERT_EQ(K().heap.block, 50u);
  // 19 reserved words, 15 global names, "Kel 2.5.1", 2 constants.
  EXPECT_EQ(K().heap.nentity, 37u);
  int n = 0;
  while (K().gc.gc_cycles == 0 && n < 100) kel_createstring(("trigger " + std::to_string(n++)).c_str());
  EXPECT_EQ(n, 14) << "the 51st entity";
  // The 13 strings made before it were garbage.
  EXPECT_EQ(K().heap.block, 2u * (50 - 13));
  EXPECT_EQ(K().heap.nentity, 51u - 13);
  // Next: when nentity reaches the new threshold.
  unsigned int threshold = K().heap.block, count = K().heap.nentity;
  int m = 0;
  while (K().gc.gc_cycles == 1 && m < 200) kel_createstring(("again " + std::to_string(m++)).c_str());
  EXPECT_EQ(m, (int)(threshold - count) + 1);
  // Garbage: the string made just after the first cycle and m - 1 more.
  unsigned int r = (unsigned int)m;
  EXPECT_EQ(K().heap.block, 2 * (threshold - r));
  EXPECT_EQ(K().heap.nentity, threshold + 1 - r);
}

TEST(Trigger, CountsReturnedAreTheSumOfTheThreeSweeps) {
  RT_SETUP();
  test::collect_now(); // start from a clean slate
  kel_createstring("garbage one");
  kel_createstring("garbage two");
  kel_createarray(0);
  TFunc *f = test::new_function(5);
  kelI_insertfunction(f);
  test::global("kept") = test::tab(kel_createarray(0));
  EXPECT_EQ(test::collect_now(), 4);
  EXPECT_FALSE(test::listed(f));
  EXPECT_EQ(test::collect_now(), 0);
  test::global("kept") = test::nil();
}

void noop_gc(void) {}

TEST(Trigger, ADeferredCycleSetsTheThresholdFromTheSurvivors) {
  RT_SETUP();
  test::collect_now();
  test::set_gc_fallback(noop_gc); // code would run: the cycle waits
  K().gc.gc_defer_code++;
  unsigned int cycles = K().gc.gc_cycles;
  kel::kelI_setthreshold(K().heap, K().heap.nentity);
  for (int i = 0; i < 300; i++) kel_createstring(("deferred " + std::to_string(i)).c_str());
  EXPECT_EQ(K().gc.gc_cycles, cycles);
  K().gc.gc_defer_code--;
  kel_createstring("the first creation after the deferral");
  EXPECT_EQ(K().gc.gc_cycles, cycles + 1);
  // nentity is the survivors plus the string just created.
  EXPECT_EQ(K().heap.block, 2 * (K().heap.nentity - 1)) << "not wrapped below zero";
  test::restore_gc_fallback();
}

TEST(Collector, RootsKeepWhatTheyReach) {
  RT_SETUP();
  Table *via_global = kel_createarray(0), *via_stack = kel_createarray(0), *via_lock = kel_createarray(0);
  Table *inner = kel_createarray(0);
  Object key = test::str("inner key");
  *kel_hashdefine(via_global, &key) = test::tab(inner);
  Object sk = test::str("string value");
  *kel_hashdefine(inner, &sk) = test::str("held by the inner table");
  test::global("root_table") = test::tab(via_global);
  kel_beginblock();
  Object on_stack = test::tab(via_stack);
  kelI_pushobject(&on_stack);
  Object locked = test::tab(via_lock);
  int ref = kelI_ref(&locked, 1);
  TFunc *handler = test::new_function(3);
  kelI_insertfunction(handler);
  Object old_index = K().fallbacks.kelI_fallBacks[FB_INDEX].handler;
  set_function(&K().fallbacks.kelI_fallBacks[FB_INDEX].handler, handler);
  Table *doomed = kel_createarray(0);
  test::collect_now();
  for (Table *t : {via_global, via_stack, via_lock, inner}) EXPECT_TRUE(test::listed(t));
  EXPECT_FALSE(test::listed(doomed));
  EXPECT_TRUE(test::listed(handler)) << "fallback handlers are roots";
  EXPECT_STREQ(svalue(kel_hashget(inner, &sk))->text, "held by the inner table");
  for (Table *t : {via_global, via_stack, via_lock, inner}) EXPECT_EQ(t->mark, 0) << "marks reset";
  K().fallbacks.kelI_fallBacks[FB_INDEX].handler = old_index;
  kel_unref(ref);
  kel_endblock();
  test::global("root_table") = test::nil();
  EXPECT_EQ(test::collect_now(), 4 + 1 + 3 + 1) << "tables, the function, the strings, the nil global's name";
}

TEST(Collector, WeakReferencesClearLockedOnesKeep) {
  RT_SETUP();
  test::collect_now();
  EXPECT_EQ(kelI_ref(&(const Object &)test::nil(), 1), -1);
  EXPECT_EQ(kelI_getref(-1)->tag, TAG_NIL);
  Object locked = test::tab(kel_createarray(0)), weak = test::tab(kel_createarray(0));
  Object weak_string = test::str("weakly held text"), weak_number = test::num(4);
  Object weak_cfn = test::cfn(test::record_message);
  TFunc *f = test::new_function(2);
  kelI_insertfunction(f);
  Object weak_function;
  set_function(&weak_function, f);
  int rl = kelI_ref(&locked, 1), rw = kelI_ref(&weak, 0), rs = kelI_ref(&weak_string, 0);
  int rn = kelI_ref(&weak_number, 0), rc = kelI_ref(&weak_cfn, 0), rf = kelI_ref(&weak_function, 0);
  EXPECT_EQ(rl, 0) << "the lowest free entry";
  EXPECT_EQ(K().fallbacks.refSize, 20) << "first growth";
  EXPECT_EQ(kelI_getref(rw)->value.p, weak.value.p);
  test::collect_now();
  ASSERT_NE(kelI_getref(rl), nullptr);
  EXPECT_EQ(kelI_getref(rl)->value.p, locked.value.p);
  EXPECT_TRUE(test::listed(avalue(&locked)));
  EXPECT_EQ(kelI_getref(rw), nullptr);
  EXPECT_EQ(K().fallbacks.refArray[rw].status, REF_CLEARED);
  EXPECT_EQ(kelI_getref(rs), nullptr);
  EXPECT_EQ(kelI_getref(rf), nullptr);
  ASSERT_NE(kelI_getref(rn), nullptr) << "numbers never clear";
  EXPECT_EQ(nvalue(kelI_getref(rn)), 4);
  ASSERT_NE(kelI_getref(rc), nullptr) << "host functions never clear";
  EXPECT_EQ(kelI_getref(K().fallbacks.refSize), nullptr);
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
  test::collect_now();
}

// At most 65533 references are in use at once; the next one raises the
// table's message and leaves it as it was, and a released entry serves again.
TEST(Collector, TheReferenceTableHoldsAtMost65533) {
  RT_SETUP();
  Object number = test::num(1);
  std::string message;
  while ((message = test::raised([&] { kelI_ref(&number, 1); })) == "<no error>") {
  }
  EXPECT_EQ(message, "reference table overflow");
  ASSERT_EQ(K().fallbacks.refSize, 65533);
  for (int r = 0; r < K().fallbacks.refSize; r++) ASSERT_NE(K().fallbacks.refArray[r].status, REF_FREE);
  kel_unref(100);
  EXPECT_EQ(kelI_ref(&number, 0), 100);
  EXPECT_EQ(K().fallbacks.refSize, 65533);
  for (int r = 0; r < K().fallbacks.refSize; r++) kel_unref(r);
}

TEST(Collector, AMillionNestedTablesMarkAndCollect) {
  RT_SETUP();
  test::collect_now();
  Object key = test::num(1);
  // Each new table holds the previous one; the outermost is a global, and
  // collections run while the chain grows.
  kel::kelI_setthreshold(K().heap, 50);
  for (int i = 0; i < 1000000; i++) {
    Table *t = kel_createarray(0);
    *kel_hashdefine(t, &key) = test::global("chain");
    test::global("chain") = test::tab(t);
  }
  EXPECT_GT(K().gc.gc_cycles, 10u);
  test::collect_now();
  int depth = 0;
  for (Object o = test::global("chain"); o.tag == TAG_TABLE; depth++) o = *kel_hashget(avalue(&o), &key);
  EXPECT_EQ(depth, 1000000);
  test::global("chain") = test::nil();
  EXPECT_EQ(test::collect_now(), 1000000 + 1) << "the tables and the nil global's name";
}

TEST(Collector, WideAndCyclicTablesMarkOnce) {
  RT_SETUP();
  test::collect_now();
  Table *wide = kel_createarray(0);
  test::global("wide") = test::tab(wide);
  for (int i = 0; i < 5000; i++) {
    Table *child = kel_createarray(0);
    Object k = test::num((Number)i);
    *kel_hashdefine(wide, &k) = test::tab(child);
    Object self = test::str("self");
    *kel_hashdefine(child, &self) = test::tab(child);
    Object back = test::str("parent");
    *kel_hashdefine(child, &back) = test::tab(wide);
  }
  EXPECT_EQ(test::collect_now(), 0);
  test::global("wide") = test::nil();
  EXPECT_EQ(test::collect_now(), 5001 + 2 + 1) << "the tables, the keys \"self\", \"parent\" and the nil global's name";
}

TEST(Collector, FunctionsOnTheStackAsFramesSurvive) {
  RT_SETUP();
  TFunc *f = test::new_function(1);
  kelI_insertfunction(f);
  kelI_insertfunction(f); // a second insertion is ignored
  int on_list = 0;
  for (TFunc *l = K().functions.function_root; l; l = l->next_function) on_list += l == f;
  EXPECT_EQ(on_list, 1);
  kel_beginblock();
  Object frame;
  frame.tag = TAG_FRAME;
  frame.value.p = f;
  kelI_pushobject(&frame);
  test::collect_now();
  EXPECT_TRUE(test::listed(f));
  EXPECT_EQ(f->mark, 0);
  kel_endblock();
  test::collect_now();
  EXPECT_FALSE(test::listed(f));
}

// ---- the gc fallback ----------------------------------------------------------

std::vector<Object> &gc_calls() {
  static std::vector<Object> calls;
  return calls;
}

void record_gc(void) {
  ObjectHandle h = kel_getparam(1);
  EXPECT_TRUE(K().gc.gc_running);
  gc_calls().push_back(*kelI_Address(K().stack, h));
}

TEST(GcFallback, CalledForEachDoomedTableNewestFirstThenNil) {
  RT_SETUP();
  test::collect_now();
  Table *a = kel_createarray(0), *b = kel_createarray(0), *c = kel_createarray(0);
  test::global("kept") = test::tab(b);
  gc_calls().clear();
  test::set_gc_fallback(record_gc);
  test::collect_now();
  test::restore_gc_fallback();
  ASSERT_EQ(gc_calls().size(), 3u);
  EXPECT_EQ(gc_calls()[0].value.p, c);
  EXPECT_EQ(gc_calls()[1].value.p, a);
  EXPECT_EQ(gc_calls()[2].tag, TAG_NIL);
  EXPECT_FALSE(test::listed(a));
  EXPECT_FALSE(test::listed(c));
  EXPECT_TRUE(test::listed(b));
  EXPECT_FALSE(K().gc.gc_running);
  test::global("kept") = test::nil();
}

// Stores every doomed table that has the key "resurrect" in the global
// `saved', and reads the table's strings, which must still be valid.
std::string &seen_payload() {
  static std::string s;
  return s;
}

void resurrect(void) {
  Object arg = *kelI_Address(K().stack, kel_getparam(1));
  if (arg.tag != TAG_TABLE) return;
  Object r = test::str("resurrect"), p = test::str("payload");
  if (kel_hashget(avalue(&arg), &r) == nullptr) return;
  Object *v = kel_hashget(avalue(&arg), &p);
  if (v && v->tag == TAG_STRING) seen_payload() = svalue(v)->text;
  for (int i = 0; i < avalue(&arg)->node_count; i++) {
    Node *n = &avalue(&arg)->nodes[i];
    if (n->key.tag == TAG_STRING) seen_payload() += std::string(",") + svalue(&n->key)->text;
  }
  test::global("saved") = arg;
}

TEST(GcFallback, AResurrectedTableSurvivesWithItsStrings) {
  RT_SETUP();
  test::global("saved") = test::nil();
  test::collect_now();
  Table *t = kel_createarray(0);
  Object r = test::str("resurrect"), p = test::str("payload");
  *kel_hashdefine(t, &r) = test::num(1);
  *kel_hashdefine(t, &p) = test::str("a text held only by the doomed table");
  Object odd = test::str("a key only the doomed table knows");
  *kel_hashdefine(t, &odd) = test::num(2);
  seen_payload().clear();
  test::set_gc_fallback(resurrect);
  test::collect_now();
  test::restore_gc_fallback();
  EXPECT_EQ(seen_payload().substr(0, 36), "a text held only by the doomed table");
  EXPECT_NE(seen_payload().find("a key only the doomed table knows"), std::string::npos);
  ASSERT_EQ(test::global("saved").tag, TAG_TABLE);
  ASSERT_EQ(avalue(&test::global("saved")), t);
  EXPECT_TRUE(test::listed(t));
  // The table and its strings are reachable now and stay.
  test::collect_now();
  test::collect_now();
  ASSERT_TRUE(test::listed(t));
  EXPECT_STREQ(svalue(kel_hashget(t, &p))->text, "a text held only by the doomed table");
  EXPECT_EQ(kel_createstring("a key only the doomed table knows"), svalue(&t->nodes[kelI_present(t, &odd)].key));
  test::global("saved") = test::nil();
  test::collect_now();
  EXPECT_FALSE(test::listed(t));
}

// Stores each doomed table into the table held by the global `holder',
// which the first marking pass has already marked.
void store_in_holder(void) {
  Object arg = *kelI_Address(K().stack, kel_getparam(1));
  if (arg.tag != TAG_TABLE) return;
  Object k = test::num(1);
  *kel_hashdefine(avalue(&test::global("holder")), &k) = arg;
}

TEST(GcFallback, ADoomedTableStoredInAMarkedTableSurvives) {
  RT_SETUP();
  Table *holder = kel_createarray(0);
  test::global("holder") = test::tab(holder);
  test::collect_now();
  Table *doomed = kel_createarray(0);
  Object k = test::str("inner");
  Table *inner = kel_createarray(0);
  *kel_hashdefine(doomed, &k) = test::tab(inner);
  test::set_gc_fallback(store_in_holder);
  test::collect_now();
  test::restore_gc_fallback();
  Object one = test::num(1);
  Object *v = kel_hashget(holder, &one);
  ASSERT_NE(v, nullptr);
  // The doomed table may have been replaced by the inner one, which was
  // doomed too and handed to the fallback after it; whichever is stored
  // must be alive, with what it holds.
  ASSERT_EQ(v->tag, TAG_TABLE);
  EXPECT_TRUE(test::listed(avalue(v)));
  EXPECT_TRUE(test::listed(inner));
  if (avalue(v) == doomed) {
    EXPECT_EQ(avalue(kel_hashget(doomed, &k)), inner);
  }
  test::global("holder") = test::nil();
  test::collect_now();
  EXPECT_FALSE(test::listed(holder));
}

// Makes strings and tables while the cycle runs, more than the threshold
// allows; each new table (itself garbage) holds the doomed one.
std::vector<int> &weak_refs() {
  static std::vector<int> refs;
  return refs;
}

void busy_fallback(void) {
  Object arg = *kelI_Address(K().stack, kel_getparam(1));
  static int serial = 0;
  for (int i = 0; i < 120; i++) kel_createstring(("made during gc " + std::to_string(serial++)).c_str());
  for (int i = 0; i < 60; i++) {
    Table *t = kel_createarray(0);
    Object k = test::str("doomed");
    *kel_hashdefine(t, &k) = arg;
  }
}

Table *doomed_tables[5];

TEST(GcFallback, CreationsDuringTheCycleDoNotNestOrDangle) {
  RT_SETUP();
  test::collect_now();
  for (int i = 0; i < 5; i++) {
    Table *t = doomed_tables[i] = kel_createarray(0);
    Object k = test::str("n");
    *kel_hashdefine(t, &k) = test::str(("doomed payload " + std::to_string(i)).c_str());
  }
  test::set_gc_fallback(busy_fallback);
  unsigned int cycles = K().gc.gc_cycles;
  kel::kelI_setthreshold(K().heap, K().heap.nentity);
  kel_createstring("the creation that starts the cycle");
  EXPECT_EQ(K().gc.gc_cycles, cycles + 1) << "no cycle inside the running one";
  EXPECT_FALSE(K().gc.gc_running);
  // The tables made during the cycle survive it, and so does what they hold.
  for (Table *t : doomed_tables) EXPECT_TRUE(test::listed(t));
  // A second busy cycle walks those tables: what they hold must be there.
  kel::kelI_setthreshold(K().heap, K().heap.nentity);
  kel_createstring("a second cycle");
  EXPECT_EQ(K().gc.gc_cycles, cycles + 2);
  test::restore_gc_fallback();
  test::collect_now();
  test::collect_now();
  for (Table *t : doomed_tables) EXPECT_FALSE(test::listed(t));
}

void weak_ref_fallback(void) {
  Object arg = *kelI_Address(K().stack, kel_getparam(1));
  if (arg.tag == TAG_TABLE) weak_refs().push_back(kelI_ref(&arg, 0));
}

TEST(GcFallback, AWeakReferenceTakenDuringTheCycleIsCleared) {
  RT_SETUP();
  test::collect_now();
  Table *t = kel_createarray(0);
  weak_refs().clear();
  test::set_gc_fallback(weak_ref_fallback);
  test::collect_now();
  test::restore_gc_fallback();
  EXPECT_FALSE(test::listed(t));
  ASSERT_EQ(weak_refs().size(), 1u);
  EXPECT_EQ(kelI_getref(weak_refs()[0]), nullptr);
  kel_unref(weak_refs()[0]);
}

void failing_fallback(void) {
  if (kel_type(kel_getparam(1)) == TAG_TABLE) kel_error("gc failed");
}

TEST(GcFallback, AnErrorLeavesTheCollectorClean) {
  RT_SETUP();
  test::collect_now();
  Table *doomed = kel_createarray(0);
  TFunc *f = test::new_function(4);
  kelI_insertfunction(f);
  test::global("f") = Object{TAG_FUNCTION, {.p = f}};
  test::global("kept") = test::tab(kel_createarray(0));
  Table *kept = avalue(&test::global("kept"));
  test::set_gc_fallback(failing_fallback);
  unsigned int counted = K().heap.nentity, threshold;
  kel::kelI_setthreshold(K().heap, K().heap.nentity);
  threshold = K().heap.block;
  EXPECT_EQ(test::raised([] { kel_createstring("interrupted creation"); }), "gc failed");
  EXPECT_FALSE(K().gc.gc_running);
  EXPECT_EQ(K().heap.block, threshold);
  // The interrupted creation stays counted, and so does the message's string.
  EXPECT_EQ(K().heap.nentity, counted + 2);
  test::restore_gc_fallback();
  EXPECT_TRUE(test::listed(doomed)) << "nothing freed by the abandoned sweep";
  EXPECT_EQ(doomed->mark, 0);
  EXPECT_EQ(kept->mark, 0);
  EXPECT_EQ(f->mark, 0);
  test::collect_now();
  EXPECT_FALSE(test::listed(doomed));
  EXPECT_TRUE(test::listed(kept));
  EXPECT_TRUE(test::listed(f));
  test::global("f") = test::nil();
  test::global("kept") = test::nil();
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
  test::collect_now();
  TFunc *f = test::new_function(9);
  pending_function = f;
  test::set_gc_fallback(insert_in_fallback);
  test::collect_now();
  test::restore_gc_fallback();
  ASSERT_TRUE(test::listed(f));
  EXPECT_EQ(f->mark, 0);
  EXPECT_EQ(f->line_defined, 9);
  test::collect_now();
  EXPECT_FALSE(test::listed(f));
}


// ---- collections paced by the bytes in use ----------------------------------

namespace pace {

// Enough keys for slots of 13 MB and then 26 MB: far past the pace's floor.
constexpr int KEYS = 400000;

// Fills t with KEYS number keys, which creates nothing: only the growth of
// its slots can collect.  Returns the most bytes in use seen, or `peak'.
size_t fill(Table *t, size_t peak = 0) {
  for (int i = 0; i < KEYS; i++) {
    Object k = test::num((Number)i * 7);
    *kel_hashdefine(t, &k) = test::num((Number)i);
    peak = std::max(peak, kel_memoryused());
  }
  return peak;
}

// Whether filling two new tables in turn collects: the second grows while
// the first lies dropped.
bool growth_collects() {
  unsigned int cycles = K().gc.gc_cycles;
  for (int i = 0; i < 2; i++) fill(kel_createarray(0));
  return K().gc.gc_cycles != cycles;
}

void noop_hook(ObjectHandle, const char *, int) {}
int weak_ref = -1;

struct Observer {
  const char *name;
  void (*set)(void), (*clear)(void);
};

const Observer observers[] = {
    {"a gc fallback", [] { test::set_gc_fallback(noop_gc); }, [] { test::restore_gc_fallback(); }},
    {"a call hook", [] { kel_callhook = noop_hook; }, [] { kel_callhook = nullptr; }},
    {"a weak reference",
     [] {
       Object n = test::num(1);
       weak_ref = kelI_ref(&n, 0);
     },
     [] { kel_unref(weak_ref); }},
};

} // namespace pace

// Five rounds of a large table built and dropped: each dropped one is freed
// while the next grows, and the count-based trigger stays as the creations
// alone leave it, so that the count's collection, when it comes, takes the
// tables the bytes' collections freed as its own.
TEST(Pace, ALargeTableBuiltAndDroppedFiveTimesPeaksAsOnce) {
  RT_SETUP();
  test::collect_now();
  unsigned int counted = K().heap.nentity, cycles = K().gc.gc_cycles;
  size_t first = 0, later = 0;
  for (int round = 0; round < 5; round++) {
    Table *t = kel_createarray(0); // the last round's table is garbage now
    size_t peak = pace::fill(t, kel_memoryused());
    (round == 0 ? first : later) = std::max(round == 0 ? first : later, peak);
  }
  EXPECT_LT(later, first + first / 2) << "one round: " << first;
  EXPECT_GT(K().gc.gc_cycles, cycles);
  EXPECT_LE(K().gc.gc_cycles - cycles, 5u) << "one for each dropped table: a table growing alone is not marked over and over";
  EXPECT_EQ(K().heap.nentity, counted + 5);
  EXPECT_EQ(test::collect_now(), 5);
}

// With anything that could see a collection, collections come exactly where
// the count puts them, at the creation whose count before it reached the
// threshold, never where slots grow, although large strings and tables pass
// the bytes' pace many times over.  Without it, the same growth collects.
TEST(Pace, WithAnObserverCollectionsComeOnlyAtTheCountsPoints) {
  RT_SETUP();
  int serial = 0;
  for (const pace::Observer &o : pace::observers) {
    test::collect_now();
    o.set();
    unsigned int cycles = K().gc.gc_cycles, threshold = 0;
    // The threshold is the test's own copy: block is the collector's to use.
    auto create = [&](auto make) {
      unsigned int old = K().heap.nentity, before = K().gc.gc_cycles;
      make();
      EXPECT_EQ(K().gc.gc_cycles - before, old >= threshold ? 1u : 0u) << o.name << " at count " << old;
      if (K().gc.gc_cycles != before) threshold = K().heap.block;
    };
    for (int round = 0; round < 3; round++) {
      kel::kelI_setthreshold(K().heap, threshold = K().heap.nentity + 10); // a collection in each round
      Table *t = nullptr;
      create([&] { t = kel_createarray(0); });
      unsigned int before = K().gc.gc_cycles;
      pace::fill(t);
      EXPECT_EQ(K().gc.gc_cycles, before) << o.name << ": where the slots grow";
      for (int i = 0; i < 30; i++) {
        std::string text = std::to_string(serial++);
        if (i % 4 == 0) text += std::string(1 << 20, 'x'); // a megabyte of garbage
        create([&] { kel_createstring(text.c_str()); });
      }
    }
    EXPECT_GE(K().gc.gc_cycles, cycles + 3) << o.name << ": the count's own collections";
    o.clear();
    kel::kelI_setthreshold(K().heap, test::NO_COLLECTION);
    EXPECT_TRUE(pace::growth_collects()) << "without " << o.name;
  }
}

// Weak references hold the pace back while any is held: released ones and
// ones a collection cleared (and releasing a cleared one) count no more.
TEST(Pace, WeakReferencesHoldThePaceWhileAnyIsHeld) {
  RT_SETUP();
  test::collect_now();
  Object number = test::num(3), doomed = test::tab(kel_createarray(0));
  int lasting = kelI_ref(&number, 0), clearing = kelI_ref(&doomed, 0);
  EXPECT_FALSE(pace::growth_collects());
  kel_unref(lasting);
  EXPECT_FALSE(pace::growth_collects()) << "one is still held";
  test::collect_now();
  ASSERT_EQ(kelI_getref(clearing), nullptr);
  EXPECT_TRUE(pace::growth_collects()) << "the last one was cleared";
  kel_unref(clearing);
  int again = kelI_ref(&number, 0);
  EXPECT_FALSE(pace::growth_collects()) << "a new one holds it again";
  kel_unref(again);
  EXPECT_TRUE(pace::growth_collects());
}

} // namespace
