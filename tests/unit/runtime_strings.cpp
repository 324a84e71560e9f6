// The string pool: hashing, uniqueness, set growth, sentinel reuse after a
// collection, fixed strings, and insertion while a gc fallback interns.
#include <string.h>
#include "support.h"

using namespace kel;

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
StringSet *set_of(const std::string &t) { return string_set_of(pool_mix(string_hash(t.c_str()))); }
int home_of(const StringSet *set, const std::string &t) {
  return string_home(set, pool_mix(string_hash(t.c_str())));
}

// A set that the seeding left unused, so that a test sees it from its start.
StringSet *unused_set() {
  for (StringSet &set : string_root)
    if (set.capacity == 0) return &set;
  ADD_FAILURE() << "every set is in use";
  return &string_root[0];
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
  StringSet sized = {1597, 0, nullptr};
  std::vector<bool> home_taken(1597);
  int in_set0 = 0, distinct_homes = 0;
  for (int k = 0; k < 6400; k++) {
    std::string t = "{id=" + std::to_string(k) + ",name=";
    StringSet *set = set_of(t);
    per_set[set - string_root]++;
    if (set != &string_root[0]) continue;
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

// Fixed texts until the set reaches the capacity; returns the capacity
// reached.
int grow_with_fillers(StringSet *set, int capacity) {
  for (int k = 0; set->capacity < capacity; k++)
    for (const std::string &t : texts_in(set, 1, "filler" + std::to_string(k) + "."))
      kelI_createfixedstring(t.c_str());
  return set->capacity;
}

TEST(Strings, ACollectedSlotBecomesTheSentinelAndIsReused) {
  RT_SETUP();
  StringSet *set = unused_set();
  ASSERT_EQ(grow_with_fillers(set, 23), 23);
  std::string doomed_text = texts_in(set, 1, "doomed")[0];
  InternedString *doomed = kel_createstring(doomed_text.c_str());
  int doomed_slot = slot_of(set, doomed);
  ASSERT_GE(doomed_slot, 0);
  int in_use = set->in_use;
  test::collect_now();
  EXPECT_EQ(set->slots[doomed_slot], &EMPTY_STRING);
  EXPECT_EQ(set->in_use, in_use) << "a sentinel still counts";
  EXPECT_EQ(EMPTY_STRING.mark, 2);
  EXPECT_STREQ(EMPTY_STRING.text, "");
  // A new text whose probe starts at the sentinel's slot takes it over.
  std::vector<std::string> other = texts_in(set, 1, "other", doomed_slot);
  ASSERT_EQ(other.size(), 1u);
  InternedString *o = kel_createstring(other[0].c_str());
  ASSERT_EQ(set->capacity, 23);
  EXPECT_EQ(slot_of(set, o), doomed_slot);
  EXPECT_EQ(set->in_use, in_use);
  // The freed text comes back as a new, unmarked record.
  InternedString *again = kel_createstring(doomed_text.c_str());
  EXPECT_EQ(again->text, doomed_text);
  EXPECT_EQ(again->mark, 0);
  EXPECT_EQ(set->in_use, in_use + 1);
}

TEST(Strings, TheLastSentinelBeforeTheFreeSlotIsTaken) {
  RT_SETUP();
  StringSet *set = unused_set();
  ASSERT_EQ(grow_with_fillers(set, 23), 23);
  // A start slot followed by three null slots.
  int s = 0;
  while (s < 23 && !(set->slots[s] == nullptr && set->slots[(s + 1) % 23] == nullptr &&
                     set->slots[(s + 2) % 23] == nullptr && set->slots[(s + 3) % 23] == nullptr))
    s++;
  ASSERT_LT(s, 23);
  std::vector<std::string> t = texts_in(set, 4, "last", s);
  ASSERT_EQ(t.size(), 4u);
  InternedString *a = kel_createstring(t[0].c_str());
  InternedString *b = kel_createstring(t[1].c_str());
  InternedString *c = kelI_createfixedstring(t[2].c_str());
  ASSERT_EQ(slot_of(set, a), s);
  ASSERT_EQ(slot_of(set, b), (s + 1) % 23);
  ASSERT_EQ(slot_of(set, c), (s + 2) % 23);
  test::collect_now();
  ASSERT_EQ(set->slots[s], &EMPTY_STRING);
  ASSERT_EQ(set->slots[(s + 1) % 23], &EMPTY_STRING);
  InternedString *d = kel_createstring(t[3].c_str());
  ASSERT_EQ(set->capacity, 23);
  EXPECT_EQ(slot_of(set, d), (s + 1) % 23);
  EXPECT_EQ(set->slots[s], &EMPTY_STRING);
  EXPECT_EQ(set->slots[(s + 3) % 23], nullptr);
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
  set_cfunction(&kelI_fallBacks[FB_GC].handler, intern_in_fallback);
  test::collect_at_next_creation();
  unsigned int cycles = gc_cycles;
  InternedString *t = kel_createstring(target.c_str());
  test::restore_gc_fallback();
  ASSERT_EQ(gc_cycles, cycles + 1);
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
