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
  InternedString *empty = kel_createstring("");
  EXPECT_EQ(empty->hash_value, 0u);
  bool in_set0 = false;
  for (int i = 0; i < string_root[0].capacity; i++) in_set0 |= string_root[0].slots[i] == empty;
  EXPECT_TRUE(in_set0);
}

// Set 17 holds texts beginning with byte 0x11 (or 'Q', 0x91, 0xd1), which
// nothing else in these tests uses.
TEST(Strings, SetGrowsAtTwoThirdsEvenWhenTheTextIsPresent) {
  RT_SETUP();
  StringSet *set = &string_root[0x11];
  ASSERT_EQ(set->capacity, 0);
  kel_createstring("\x11" "a");
  EXPECT_EQ(set->capacity, 3);
  kel_createstring("\x11" "b");
  EXPECT_EQ(set->capacity, 3);
  EXPECT_EQ(set->in_use, 2);
  kel_createstring("\x11" "a"); // present, but 2 * 3 >= 3 * 2
  EXPECT_EQ(set->capacity, 5);
  EXPECT_EQ(set->in_use, 2);
  kel_createstring("\x11" "c");
  kel_createstring("\x11" "d");
  EXPECT_EQ(set->capacity, 5);
  EXPECT_EQ(set->in_use, 4);
  kel_createstring("\x11" "e");
  EXPECT_EQ(set->capacity, 7);
  EXPECT_EQ(set->in_use, 5);
  // Every record is found again after the rebuilds.
  for (const char *t : {"\x11" "a", "\x11" "b", "\x11" "c", "\x11" "d", "\x11" "e"})
    EXPECT_STREQ(kel_createstring(t)->text, t);
}

int slot_of(StringSet *set, const InternedString *s) {
  for (int i = 0; i < set->capacity; i++)
    if (set->slots[i] == s) return i;
  return -1;
}

// Fixed texts "<first><n>" until the set reaches the capacity; returns the
// capacity reached.
int grow_with_fillers(StringSet *set, char first, int capacity) {
  for (int i = 0; set->capacity < capacity; i++)
    kelI_createfixedstring((std::string(1, first) + "filler" + std::to_string(i)).c_str());
  return set->capacity;
}

// n texts beginning with first whose probe starts at slot, none interned yet.
std::vector<std::string> texts_starting_at(char first, int capacity, int slot, size_t n) {
  std::vector<std::string> out;
  for (int c = 'a'; c <= 'z' && out.size() < n; c++)
    for (int d = 'a'; d <= 'z' && out.size() < n; d++) {
      std::string t = std::string(1, first) + (char)c + (char)d;
      if ((int)(string_hash(t.c_str()) % (uint32_t)capacity) == slot) out.push_back(t);
    }
  return out;
}

TEST(Strings, ACollectedSlotBecomesTheSentinelAndIsReused) {
  RT_SETUP();
  StringSet *set = &string_root[0x12];
  ASSERT_EQ(set->capacity, 0);
  ASSERT_EQ(grow_with_fillers(set, '\x12', 23), 23);
  InternedString *doomed = kel_createstring("\x12" "doomed");
  int doomed_slot = slot_of(set, doomed);
  ASSERT_GE(doomed_slot, 0);
  int in_use = set->in_use;
  test::collect_now();
  EXPECT_EQ(set->slots[doomed_slot], &EMPTY_STRING);
  EXPECT_EQ(set->in_use, in_use) << "a sentinel still counts";
  EXPECT_EQ(EMPTY_STRING.mark, 2);
  EXPECT_STREQ(EMPTY_STRING.text, "");
  // A new text whose probe starts at the sentinel's slot takes it over.
  std::vector<std::string> other = texts_starting_at('\x12', 23, doomed_slot, 1);
  ASSERT_EQ(other.size(), 1u);
  InternedString *o = kel_createstring(other[0].c_str());
  ASSERT_EQ(set->capacity, 23);
  EXPECT_EQ(slot_of(set, o), doomed_slot);
  EXPECT_EQ(set->in_use, in_use);
  // The freed text comes back as a new, unmarked record.
  InternedString *again = kel_createstring("\x12" "doomed");
  EXPECT_STREQ(again->text, "\x12" "doomed");
  EXPECT_EQ(again->mark, 0);
  EXPECT_EQ(set->in_use, in_use + 1);
}

TEST(Strings, TheLastSentinelBeforeTheFreeSlotIsTaken) {
  RT_SETUP();
  StringSet *set = &string_root[0x13];
  ASSERT_EQ(set->capacity, 0);
  ASSERT_EQ(grow_with_fillers(set, '\x13', 23), 23);
  // A start slot followed by three null slots.
  int s = 0;
  while (s < 23 && !(set->slots[s] == nullptr && set->slots[(s + 1) % 23] == nullptr &&
                     set->slots[(s + 2) % 23] == nullptr && set->slots[(s + 3) % 23] == nullptr))
    s++;
  ASSERT_LT(s, 23);
  std::vector<std::string> t = texts_starting_at('\x13', 23, s, 4);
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
void intern_in_fallback(void) {
  if (kel_type(kel_getparam(1)) != TAG_NIL) return;
  for (int i = 0; i < 40; i++) kel_createstring((std::string("\x15") + (char)('A' + i)).c_str());
  kel_createstring("\x15" "target");
}

TEST(Strings, InsertionAfterAFallbackGrewTheSet) {
  RT_SETUP();
  StringSet *set = &string_root[0x15];
  kel_createarray(0); // a doomed table, so that the fallback is called
  set_cfunction(&kelI_fallBacks[FB_GC].handler, intern_in_fallback);
  test::collect_at_next_creation();
  unsigned int cycles = gc_cycles;
  InternedString *t = kel_createstring("\x15" "target");
  test::restore_gc_fallback();
  ASSERT_EQ(gc_cycles, cycles + 1);
  EXPECT_GT(set->capacity, 11);
  EXPECT_EQ(kel_createstring("\x15" "target"), t) << "one record for the text";
  int found = 0;
  for (int i = 0; i < set->capacity; i++) found += set->slots[i] == t;
  EXPECT_EQ(found, 1);
  for (int i = 0; i < 40; i++) {
    std::string s = std::string("\x15") + (char)('A' + i);
    EXPECT_STREQ(kel_createstring(s.c_str())->text, s.c_str());
  }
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
