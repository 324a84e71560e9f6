// The string pool: hashing, uniqueness, the spread over sets and slots, set
// growth and its limit, sentinels after a collection (left, reused, dropped),
// fixed strings, and insertion while a collection changes the set.
#include <string.h>
#include "support.h"

using namespace kel;
using test::K;

namespace {

TEST(StringHash, Examples) {
  struct Case {
    const char *text;
    uint32_t hash;
  } cases[] = {{"", 0},           {"a", 97},           {"ab", 3037},
               {"abc", 94112},    {"print", 105840749}, {"xxxxxxx", 2187160904u}};
  for (const Case &c : cases) EXPECT_EQ(string_hash(c.text), c.hash) << c.text;
  // Bytes count unsigned.
  EXPECT_EQ(string_hash("\xff"), 255u);
}

// Where the pool puts a text: its set and the slot its probe starts at.
StringSet *set_of(const std::string &t) { return string_set_of(K().strings, pool_mix(string_hash(t.c_str()))); }
int home_of(const StringSet *set, const std::string &t) {
  return string_home(set, pool_mix(string_hash(t.c_str())));
}

// A set that the seeding left unused, so that a test sees it from its start.
StringSet *unused_set() {
  for (StringSet &set : K().strings.string_root)
    if (set.capacity == 0) return &set;
  ADD_FAILURE() << "every set is in use";
  return &K().strings.string_root[0];
}

// n texts "<stem><k>" that go to set and, given a slot, whose probe starts
// there at the set's present capacity; the stem keeps them new to the pool.
std::vector<std::string> texts_in(const StringSet *set, size_t n, const std::string &stem, int slot = -1) {
  std::vector<std::string> out;
  for (int k = 0; out.size() < n && k < 10000000; k++) {
    std::string t = stem + std::to_string(k);
    if (set_of(t) == set && (slot < 0 || home_of(set, t) == slot)) out.push_back(t);
  }
  return out;
}

int slot_of(const StringSet *set, const InternedString *s) {
  for (int i = 0; i < set->capacity; i++)
    if (set->slots[i] == s) return i;
  return -1;
}

TEST(Strings, OneRecordPerText) {
  RT_SETUP();
  InternedString *a = kel_createstring("same text");
  EXPECT_EQ(kel_createstring("same text"), a);
  EXPECT_NE(kel_createstring("same text!"), a);
  EXPECT_STREQ(a->text, "same text");
  EXPECT_EQ(a->length, 9u);
  EXPECT_EQ(a->hash_value, string_hash("same text"));
  EXPECT_EQ(a->symbol_index, NO_INDEX);
  EXPECT_EQ(a->constant_index, NO_INDEX);
  EXPECT_EQ(a->mark, 0);
  EXPECT_GE(slot_of(set_of("same text"), a), 0);
  InternedString *empty = kel_createstring("");
  EXPECT_EQ(empty->hash_value, 0u);
  EXPECT_GE(slot_of(set_of(""), empty), 0);
}

// Texts that share a start or differ in their last bytes have hashes that
// differ only in low bits; the pool must spread them over its sets and over
// the slots of each set.
TEST(Strings, RelatedTextsSpreadOverSetsAndSlots) {
  int per_set[NUM_STRING_SETS] = {};
  StringSet sized{};
  sized.capacity = 1597;
  std::vector<bool> home_taken(1597);
  int in_set0 = 0, distinct_homes = 0;
  for (int k = 0; k < 6400; k++) {
    std::string t = "{id=" + std::to_string(k) + ",name=";
    StringSet *set = set_of(t);
    per_set[set - K().strings.string_root]++;
    if (set != &K().strings.string_root[0]) continue;
    in_set0++;
    int home = home_of(&sized, t);
    distinct_homes += !home_taken[home];
    home_taken[home] = true;
  }
  for (int i = 0; i < NUM_STRING_SETS; i++) {
    EXPECT_GT(per_set[i], 50) << "set " << i;
    EXPECT_LT(per_set[i], 150) << "set " << i;
  }
  EXPECT_GE(distinct_homes * 10, in_set0 * 9) << in_set0 << " texts at 1597 slots";
}

TEST(Strings, SetGrowsAtTwoThirdsEvenWhenTheTextIsPresent) {
  RT_SETUP();
  StringSet *set = unused_set();
  std::vector<std::string> t = texts_in(set, 5, "grows");
  ASSERT_EQ(t.size(), 5u);
  kel_createstring(t[0].c_str());
  EXPECT_EQ(set->capacity, 3);
  kel_createstring(t[1].c_str());
  EXPECT_EQ(set->capacity, 3);
  EXPECT_EQ(set->in_use, 2);
  kel_createstring(t[0].c_str()); // present, but 2 * 3 >= 3 * 2
  EXPECT_EQ(set->capacity, 5);
  EXPECT_EQ(set->in_use, 2);
  kel_createstring(t[2].c_str());
  kel_createstring(t[3].c_str());
  EXPECT_EQ(set->capacity, 5);
  EXPECT_EQ(set->in_use, 4);
  kel_createstring(t[4].c_str());
  EXPECT_EQ(set->capacity, 7);
  EXPECT_EQ(set->in_use, 5);
  // Every record is found again after the rebuilds.
  for (const std::string &text : t) EXPECT_EQ(kel_createstring(text.c_str())->text, text);
}

// An unused set grown to the capacity by texts that a collection then
// frees, which leaves every slot null: the tests below lay out runs of
// their own in it.
StringSet *empty_set_of_capacity(int capacity) {
  StringSet *set = unused_set();
  for (int k = 0; set->capacity < capacity; k++)
    kel_createstring(texts_in(set, 1, "scaffold" + std::to_string(k) + ".")[0].c_str());
  test::collect_now();
  EXPECT_EQ(set->capacity, capacity);
  EXPECT_EQ(set->in_use, 0) << "a run's last record freed empties the run";
  EXPECT_EQ(set->sentinels, 0);
  return set;
}

// A start slot that a run of n slots from it fits into without wrapping.
constexpr int RUN_START = 2;

// n new records that all start their probe at RUN_START, where `filled'
// slots of the run are taken already: the k-th lies at RUN_START + filled + k.
std::vector<InternedString *> run_of(StringSet *set, const std::string &stem, size_t n, int filled = 0) {
  std::vector<InternedString *> run;
  for (const std::string &t : texts_in(set, n, stem, RUN_START)) run.push_back(kel_createstring(t.c_str()));
  EXPECT_EQ(run.size(), n);
  for (size_t k = 0; k < run.size(); k++) EXPECT_EQ(slot_of(set, run[k]), RUN_START + filled + (int)k);
  return run;
}

// Every record of the set is found from its start and knows its slot.
void expect_reachable(StringSet *set) {
  int records = 0;
  for (int i = 0; i < set->capacity; i++) {
    InternedString *s = set->slots[i];
    if (s == nullptr || s == &EMPTY_STRING) continue;
    records++;
    EXPECT_EQ((int)s->slot, i);
    EXPECT_EQ(kel_createstring(s->text), s) << "slot " << i;
  }
  EXPECT_EQ(records, set->in_use - set->sentinels);
}

TEST(Strings, ACollectedSlotBecomesTheSentinelAndIsReused) {
  RT_SETUP();
  StringSet *set = empty_set_of_capacity(23);
  std::vector<InternedString *> run = run_of(set, "doomed", 1);
  std::string doomed_text = run[0]->text;
  kelI_createfixedstring(texts_in(set, 1, "after", RUN_START + 1)[0].c_str());
  ASSERT_EQ(set->in_use, 2);
  test::collect_now();
  // A record follows the freed one: probes must still pass its slot.
  EXPECT_EQ(set->slots[RUN_START], &EMPTY_STRING);
  EXPECT_EQ(set->in_use, 2) << "a sentinel still counts";
  EXPECT_EQ(set->sentinels, 1);
  EXPECT_EQ(EMPTY_STRING.mark, 2);
  EXPECT_STREQ(EMPTY_STRING.text, "");
  // A new text whose probe starts at the sentinel's slot takes it over.
  InternedString *o = kel_createstring(texts_in(set, 1, "other", RUN_START)[0].c_str());
  ASSERT_EQ(set->capacity, 23);
  EXPECT_EQ(slot_of(set, o), RUN_START);
  EXPECT_EQ(set->in_use, 2);
  EXPECT_EQ(set->sentinels, 0);
  // The freed text comes back as a new, unmarked record.
  InternedString *again = kel_createstring(doomed_text.c_str());
  EXPECT_EQ(again->text, doomed_text);
  EXPECT_EQ(again->mark, 0);
  EXPECT_EQ(set->in_use, 3);
  expect_reachable(set);
}

TEST(Strings, TheLastSentinelBeforeTheFreeSlotIsTaken) {
  RT_SETUP();
  StringSet *set = empty_set_of_capacity(23);
  std::vector<std::string> t = texts_in(set, 4, "last", RUN_START);
  ASSERT_EQ(t.size(), 4u);
  kel_createstring(t[0].c_str());
  kel_createstring(t[1].c_str());
  kelI_createfixedstring(t[2].c_str());
  test::collect_now();
  ASSERT_EQ(set->slots[RUN_START], &EMPTY_STRING);
  ASSERT_EQ(set->slots[RUN_START + 1], &EMPTY_STRING);
  InternedString *d = kel_createstring(t[3].c_str());
  ASSERT_EQ(set->capacity, 23);
  EXPECT_EQ(slot_of(set, d), RUN_START + 1);
  EXPECT_EQ(set->slots[RUN_START], &EMPTY_STRING);
  EXPECT_EQ(set->slots[RUN_START + 3], nullptr);
  expect_reachable(set);
}

// Nothing is found past a null slot, so records freed at the end of a run
// (in whatever order the sweep meets them) leave null slots, not sentinels.
TEST(Strings, FreedRecordsAtTheEndOfARunLeaveNoSentinel) {
  RT_SETUP();
  StringSet *set = empty_set_of_capacity(23);
  InternedString *kept = run_of(set, "kept", 1)[0];
  test::global("held") = test::str(kept->text);
  run_of(set, "freed", 3, 1);
  ASSERT_EQ(set->in_use, 4);
  test::collect_now();
  EXPECT_EQ(set->in_use, 1);
  EXPECT_EQ(set->sentinels, 0);
  for (int i = RUN_START + 1; i < RUN_START + 4; i++) EXPECT_EQ(set->slots[i], nullptr) << i;
  EXPECT_EQ(slot_of(set, kept), RUN_START);
  test::global("held") = test::nil();
}

// Once a sweep leaves sentinels in a quarter of a set's slots it drops them,
// and the records behind them move back towards where their probes start.
// An insertion that set off that collection stores its record where a probe
// of the new layout finds it.
TEST(Strings, ManySentinelsAreDroppedAfterTheSweep) {
  RT_SETUP();
  for (bool created_during : {false, true}) {
    SCOPED_TRACE(created_during ? "created by the collecting insertion" : "held");
    StringSet *set = empty_set_of_capacity(23);
    // RUN_START .. +5 doomed, +6 a fixed record, +7 a record that starts at RUN_START.
    std::vector<InternedString *> doomed = run_of(set, created_during ? "d" : "doomed", 6);
    InternedString *fixed = kelI_createfixedstring(texts_in(set, 1, "fixed", RUN_START + 6)[0].c_str());
    ASSERT_EQ(slot_of(set, fixed), RUN_START + 6);
    std::string late = texts_in(set, 1, created_during ? "new" : "late", RUN_START)[0];
    InternedString *moved;
    if (created_during) {
      test::collect_at_next_creation();
      moved = kel_createstring(late.c_str());
      test::restore_gc_fallback();
    } else {
      moved = kel_createstring(late.c_str());
      ASSERT_EQ(slot_of(set, moved), RUN_START + 7);
      test::global("held") = test::str(late.c_str());
      test::collect_now();
    }
    EXPECT_EQ(set->sentinels, 0);
    EXPECT_EQ(set->in_use, 2);
    EXPECT_EQ(slot_of(set, moved), RUN_START);
    EXPECT_EQ(slot_of(set, fixed), RUN_START + 6);
    for (int i = RUN_START + 1; i < RUN_START + 6; i++) EXPECT_EQ(set->slots[i], nullptr) << i;
    EXPECT_EQ(set->slots[RUN_START + 7], nullptr);
    expect_reachable(set);
    test::global("held") = test::nil();
  }
}

// A set two-thirds full at the largest table size cannot grow: interning
// in it raises before anything is counted or probed.  (The slots are never
// read, so the test need not make thirteen million of them.)
TEST(Strings, ASetAtTheLargestSizeRaisesTableOverflow) {
  RT_SETUP();
  StringSet *set = unused_set();
  std::string text = texts_in(set, 1, "overflow")[0];
  StringSet saved = *set;
  set->capacity = 13158023;
  set->in_use = (2 * set->capacity + 2) / 3; // the first count at two-thirds
  set->slots = nullptr;
  unsigned int counted = K().heap.nentity;
  EXPECT_EQ(test::raised([&] { kel_createstring(text.c_str()); }), "table overflow");
  EXPECT_EQ(K().heap.nentity, counted);
  *set = saved;
  EXPECT_EQ(kel_createstring(text.c_str())->text, text);
}

TEST(Strings, FixedStringsKeepTheirMark) {
  RT_SETUP();
  InternedString *s = kel_createstring("to be fixed");
  ASSERT_EQ(s->mark, 0);
  EXPECT_EQ(kelI_createfixedstring("to be fixed"), s) << "fixed in place";
  EXPECT_EQ(s->mark, 2);
  InternedString *w = kel_createstring("while");
  EXPECT_GE(w->mark, 258) << "reserved words carry their token";
  int token = w->mark;
  EXPECT_EQ(kelI_createfixedstring("while")->mark, token);
  test::collect_now();
  EXPECT_EQ(s->mark, 2);
  EXPECT_EQ(w->mark, token);
  EXPECT_EQ(kel_createstring("to be fixed"), s);
}

TEST(Strings, AReachedStringIsResetAfterTheSweep) {
  RT_SETUP();
  test::global("held") = test::str("held text");
  InternedString *s = svalue(&test::global("held"));
  test::collect_now();
  EXPECT_EQ(s->mark, 0);
  EXPECT_EQ(kel_createstring("held text"), s);
  test::global("held") = test::nil();
}

// A gc fallback that interns many texts of the set the interrupted
// insertion is working in, growing it and entering the very text.
std::vector<std::string> &fallback_texts() {
  static std::vector<std::string> texts;
  return texts;
}

void intern_in_fallback(void) {
  if (kel_type(kel_getparam(1)) != TAG_NIL) return;
  for (const std::string &t : fallback_texts()) kel_createstring(t.c_str());
}

TEST(Strings, InsertionAfterAFallbackGrewTheSet) {
  RT_SETUP();
  StringSet *set = unused_set();
  std::vector<std::string> &texts = fallback_texts();
  texts = texts_in(set, 41, "fallback");
  ASSERT_EQ(texts.size(), 41u);
  std::string target = texts.back();
  kel_createarray(0); // a doomed table, so that the fallback is called
  set_cfunction(&K().fallbacks.kelI_fallBacks[FB_GC].handler, intern_in_fallback);
  test::collect_at_next_creation();
  unsigned int cycles = K().gc.gc_cycles;
  InternedString *t = kel_createstring(target.c_str());
  test::restore_gc_fallback();
  ASSERT_EQ(K().gc.gc_cycles, cycles + 1);
  EXPECT_GT(set->capacity, 11);
  EXPECT_EQ(kel_createstring(target.c_str()), t) << "one record for the text";
  int found = 0;
  for (int i = 0; i < set->capacity; i++) found += set->slots[i] == t;
  EXPECT_EQ(found, 1);
  for (const std::string &text : texts) EXPECT_EQ(kel_createstring(text.c_str())->text, text);
}

} // namespace

namespace {

// A concatenation longer than a string can be is refused from the two
// lengths alone, before its text is read or anything is allocated: the
// right operand here claims three billion bytes it does not have.
TEST(Strings, AConcatenationTooLongForAStringIsAnError) {
  RT_SETUP();
  InternedString *left = kel_createstring("abc");
  InternedString *right = (InternedString *)kelI_realloc(nullptr, sizeof(InternedString) + 2);
  *right = *left;
  right->length = 3000000000u;
  strcpy(right->text, "d");
  EXPECT_EQ(test::raised([&] { kelI_concatstrings(right, right); }), "string too long");
  right->length = 1;
  EXPECT_STREQ(kelI_concatstrings(left, right)->text, "abcd");
  kelI_free(right);
}

} // namespace
