// Tables: sizes and rehash points, hashing of each key type, traversal with
// `next' and its errors, and pairs whose value became nil.
#include <math.h>
#include <vector>
#include "config.h"
#include "support.h"

using namespace kel;
using test::K;

namespace {

// Each hint here gives the size a table reaches when that many new keys are put in one by one: 5
// slots hold 3 keys and 11 hold 7, so hint 4 needs 7 slots and hint 8 needs 23. The sizes come
// from the same prime series that kelI_redimension walks.
TEST(Tables, SizeHintsMapToPrimes) {
  RT_SETUP();
  struct Case {
    int hint, slots;
  } cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 5},   {4, 7},   {5, 11}, {7, 11},
               {8, 23}, {16, 23}, {17, 47}, {32, 47}, {33, 97}, {100, 197}};
  for (const Case &c : cases) {
    Table *t = kel_createarray(c.hint);
    // Hint 0 reports 3 slots as well, although the table has none of its own yet.
    EXPECT_EQ(t->node_count, c.slots) << "hint " << c.hint;
    EXPECT_EQ(t->used_count, 0);
    EXPECT_EQ(K().tables.listhead, t) << "new tables go in front";
  }
}

// A table made without a hint has no slots of its own until its first key;
// keys then land where they would in any table of its size.
TEST(Tables, EmptyTablesShareNothingOnceWritten) {
  RT_SETUP();
  // A hint of 1 also gives 3 slots, so lazy and sized start with equal counts and can be compared
  // slot by slot.
  Table *lazy = kel_createarray(0), *other = kel_createarray(0), *sized = kel_createarray(1);
  Object keys[] = {test::num(7), test::str("k"), test::num(-1)};
  for (const Object &k : keys) EXPECT_EQ(kel_hashget(lazy, &k), nullptr);
  // Both tables get the same keys in the same order, which matters because a collision is settled
  // by what was stored before. The third key takes both from 3 to 5 slots, so the comparison also
  // covers a rehash.
  for (const Object &k : keys) {
    *kel_hashdefine(lazy, &k) = test::num(1);
    *kel_hashdefine(sized, &k) = test::num(1);
    EXPECT_EQ(kelI_present(lazy, &k), kelI_present(sized, &k));
    EXPECT_EQ(kel_hashget(other, &k), nullptr) << "the shared free slots stay free";
  }
  EXPECT_EQ(lazy->node_count, sized->node_count);
  EXPECT_EQ(lazy->used_count, 3);
  EXPECT_EQ(other->used_count, 0);
}

// Freed tables return their blocks at the size they were made with, also
// after their slots moved out: tables made afterwards never overlap others.
TEST(Tables, FreedTablesOfEveryShapeLeaveTheLiveOnesIntact) {
  RT_SETUP();
  // The value names both the table and the key: key 3 of table 7 holds 7003. No fill here uses
  // more than 40 keys, so the ranges of two marks cannot meet, and a slot overwritten through
  // another table shows up as a wrong number.
  auto fill = [](Table *t, int keys, int mark) {
    for (int k = 0; k < keys; k++) {
      Object key = test::num((Number)k);
      *kel_hashdefine(t, &key) = test::num((Number)(mark * 1000 + k));
    }
  };
  auto intact = [](Table *t, int keys, int mark) {
    for (int k = 0; k < keys; k++) {
      Object key = test::num((Number)k);
      Object *v = kel_hashget(t, &key);
      if (v == nullptr || nvalue(v) != (Number)(mark * 1000 + k)) return false;
    }
    return true;
  };
  // The hints 0, 1 and 2 all start kept at 3 slots, and 40 keys then grow it to 97. Assigning the
  // globals again drops the previous round's tables, so later collections free those too.
  for (int round = 0; round < 3; round++) {
    Table *kept = kel_createarray(round);
    test::global("kept") = test::tab(kept);
    fill(kept, 40, round);
    // The hint and the key count run on different cycles: i = 5 keeps its 11 slots, i = 12 starts
    // without slots and grows, and i = 0 is never written.
    for (int i = 0; i < 300; i++) fill(kel_createarray(i % 12), i % 30, i); // garbage, grown or not
    test::collect_now();
    std::vector<Table *> live;
    // The holder makes the new tables reachable through a global; the vector's plain pointers are
    // not roots.
    Table *holder = kel_createarray(300);
    test::global("live") = test::tab(holder);
    for (int i = 0; i < 300; i++) {
      Table *t = kel_createarray(i % 5);
      Object index = test::num((Number)i);
      *kel_hashdefine(holder, &index) = test::tab(t);
      fill(t, i % 9, i);
      live.push_back(t);
    }
    // The check waits until the last table is filled, since a later table is what would damage an
    // earlier one that shared its memory.
    for (int i = 0; i < 300; i++) EXPECT_TRUE(intact(live[i], i % 9, i)) << "table " << i;
    EXPECT_TRUE(intact(kept, 40, round));
  }
}

// A table made without a hint whose first slots happen to come right after
// its record (the next block of the pool) still frees them with itself.
TEST(Tables, AnEmptyTablesLaterSlotsAreFreedWithIt) {
#if !KEL_SMALL_POOL
  GTEST_SKIP() << "blocks come from the system allocator in this build";
#else
  RT_SETUP();
  // Collecting first returns garbage blocks now, so the drain below takes them instead of meeting
  // them later.
  test::collect_now();
  // The slots block is sized for 3 nodes, the size a table made without a hint gets with its first
  // key.
  const unsigned long record = sizeof(Table), slots = 3 * sizeof(Node);
  char *r = nullptr, *n = nullptr;
  // Pairs are taken until a slots block starts exactly where the record before it ends. Earlier
  // pairs stay taken, so they cannot be handed out in place of the pair found.
  for (int i = 0; i < 100000 && n != r + record; i++) { // drain the free lists
    r = (char *)kelI_allocsmall(record);
    n = (char *)kelI_allocsmall(slots);
  }
  ASSERT_EQ(n, r + record);
  // Both blocks go back with the sizes they were asked for, and the asserts that follow confirm
  // that the table picks up exactly these two.
  kelI_freesmall(n, slots);
  kelI_freesmall(r, record);
  Table *t = kel_createarray(0);
  ASSERT_EQ((char *)t, r);
  Object k = test::num(1);
  *kel_hashdefine(t, &k) = test::num(1);
  ASSERT_EQ((char *)t->nodes, n) << "the slots lie right after the record";
  test::collect_now(); // t is garbage
  // Asking for the same size again must give the same address; a collection that freed just the
  // record would leave this block taken.
  EXPECT_EQ(kelI_allocsmall(slots), (void *)n) << "its slots were freed for reuse";
#endif
}

// The result is the first size strictly above n, so passing a current size gives the next one: 5
// gives 7, while 4 gives 5. At 13158023 there is no larger size, and the call raises instead of
// returning.
TEST(Tables, RedimensionWalksThePrimesAndStops) {
  RT_SETUP();
  struct Case {
    int n, next;
  } cases[] = {{-5, 3}, {0, 3}, {3, 5}, {4, 5}, {5, 7}, {7, 11}, {11, 23}, {6579211, 13158023}, {13158022, 13158023}};
  for (const Case &c : cases) EXPECT_EQ(kelI_redimension(c.n), c.next) << c.n;
  EXPECT_EQ(test::raised([] { kelI_redimension(13158023); }), "table overflow");
  EXPECT_EQ(test::raised([] { kelI_redimension(2000000000); }), "table overflow");
}

TEST(Tables, RehashPointsOfSuccessiveNewKeys) {
  RT_SETUP();
  Table *t = kel_createarray(0);
  test::global("rehash_t") = test::tab(t);
  // used_count at which each size first appears.
  std::vector<std::pair<int, int>> seen;
  int last = t->node_count;
  for (int k = 1; k <= 140; k++) {
    Object key = test::num((Number)k);
    *kel_hashdefine(t, &key) = test::num((Number)(k * 10));
    // The count is read after the insertion, so it includes the key that caused the growth.
    if (t->node_count != last) {
      seen.push_back({(int)t->used_count, t->node_count});
      last = t->node_count;
    }
  }
  // A table grows when the new key would fill more than 70% of its slots. For 11 slots the limit
  // is 7.7, so the 8th key moves it to 23; for 197 it is 137.9, so the 138th moves it to 397.
  std::vector<std::pair<int, int>> expected = {{3, 5}, {4, 7}, {5, 11}, {8, 23}, {17, 47}, {33, 97}, {68, 197}, {138, 397}};
  EXPECT_EQ(seen, expected);
  // The first keys have been moved by eight rehashes by now, and their values must have moved with
  // them.
  for (int k = 1; k <= 140; k++) {
    Object key = test::num((Number)k);
    Object *v = kel_hashget(t, &key);
    ASSERT_NE(v, nullptr) << k;
    EXPECT_EQ(nvalue(v), (Number)(k * 10));
  }
  test::global("rehash_t") = test::nil();
}

TEST(Tables, NilValuesReadAsAbsentAndDropAtRehash) {
  RT_SETUP();
  Table *t = kel_createarray(0);
  Object a = test::str("a"), b = test::str("b"), missing = test::str("missing");
  *kel_hashdefine(t, &a) = test::num(1);
  *kel_hashdefine(t, &b) = test::num(2);
  EXPECT_EQ(kel_hashget(t, &missing), nullptr);
  *kel_hashdefine(t, &a) = test::nil();
  // A key whose value is nil still yields a pointer, to a nil, while a key that was never stored
  // yields null; callers must handle both. The pointer leads into the slots, so it is read before
  // an insertion that may rehash.
  Object *va = kel_hashget(t, &a);
  ASSERT_NE(va, nullptr) << "the slot keeps its key";
  EXPECT_EQ(va->tag, TAG_NIL);
  // The slot still counts as used, which is why the next new key triggers a rehash with just one
  // live pair present.
  EXPECT_EQ(t->used_count, 2);
  // Assigning an existing key, even one with a nil value, adds nothing.
  *kel_hashdefine(t, &a) = test::num(3);
  EXPECT_EQ(t->used_count, 2);
  *kel_hashdefine(t, &a) = test::nil();
  Object c = test::str("c");
  *kel_hashdefine(t, &c) = test::num(4); // third key: rehash to 5 slots
  EXPECT_EQ(t->node_count, 5);
  EXPECT_EQ(kel_hashget(t, &a), nullptr) << "dropped by the rehash";
  EXPECT_EQ(nvalue(kel_hashget(t, &b)), 2);
  EXPECT_EQ(nvalue(kel_hashget(t, &c)), 4);
}

// Keys that come and go (a queue, a cache) keep a table at a size set by the
// pairs it holds: a rehash that drops pairs sizes the table by the live ones.
TEST(Tables, ChurnIsSizedByTheLivePairs) {
  // The keys form a sliding window: with 10 live pairs, step 50 adds key 50 and sets key 40 to
  // nil, leaving 41 to 50. With 0 live pairs, old equals key, so each pair dies as soon as it is
  // made.
  RT_SETUP();
  struct Case {
    int live, largest;
  } cases[] = {{0, 5}, {1, 5}, {10, 47}, {100, 397}};
  for (const Case &c : cases) {
    Table *t = kel_createarray(0);
    test::global("churn") = test::tab(t);
    int largest = 0;
    for (int k = 0; k < 20000; k++) {
      Object key = test::num((Number)k), old = test::num((Number)(k - c.live));
      *kel_hashdefine(t, &key) = test::num(1);
      if (k >= c.live) *kel_hashdefine(t, &old) = test::nil();
      if (t->node_count > largest) largest = t->node_count;
      ASSERT_LE(t->used_count, t->node_count);
    }
    EXPECT_LE(largest, c.largest) << c.live << " live pairs";
    // The last window must survive the dropping of dead pairs: for 10 live pairs, keys 19990 to
    // 19999.
    for (int k = 20000 - c.live; k < 20000; k++) {
      Object key = test::num((Number)k);
      ASSERT_NE(kel_hashget(t, &key), nullptr) << k;
      EXPECT_EQ(nvalue(kel_hashget(t, &key)), 1);
    }
  }
  test::global("churn") = test::nil();
}

// Reading with a nil key raises just as writing does, unlike a NaN key, which raises on writing
// alone.
TEST(Tables, NilKeyIsAnError) {
  RT_SETUP();
  Table *t = kel_createarray(0);
  Object n = test::nil();
  EXPECT_EQ(test::raised([&] { kel_hashdefine(t, &n); }), "unexpected type to index table");
  EXPECT_EQ(test::raised([&] { kel_hashget(t, &n); }), "unexpected type to index table");
  EXPECT_EQ(t->used_count, 0);
}

TEST(Tables, NumberKeysHashByTruncatedMagnitude) {
  RT_SETUP();
  Table *t = kel_createarray(3); // 5 slots
  ASSERT_EQ(t->node_count, 5);
  struct Case {
    Number key;
    int slot;
  } cases[] = {
      {1.5f, 1}, {-1.5f, 1}, {7, 2}, {-7, 2}, {0, 0}, {-0.0f, 0},
      // Out of the 32-bit range, infinities and NaN: -2^31, whose
      // magnitude 2^31 is 3 mod 5.
      {3e9f, 3}, {-3e9f, 3}, {INFINITY, 3}, {NAN, 3}, {2147483648.0f, 3}, {-2147483648.0f, 3},
  };
  // Nothing has been stored yet, so kelI_present answers with the free slot where the probe
  // starts: -7 gives 7 mod 5 = 2, and 1.5 is cut to 1.
  for (const Case &c : cases) {
    Object k = test::num(c.key);
    EXPECT_EQ(kelI_present(t, &k), c.slot) << c.key;
  }
  Table *t3 = kel_createarray(0);
  Object big = test::num(3e9f);
  EXPECT_EQ(kelI_present(t3, &big), 2) << "2^31 mod 3";
  // -1.5 and 1.5 start alike but are different keys.
  Object p = test::num(1.5f), m = test::num(-1.5f);
  *kel_hashdefine(t, &p) = test::str("plus");
  *kel_hashdefine(t, &m) = test::str("minus");
  // Both keys start at slot 1, so one of them lies elsewhere, and the lookup has to compare the
  // keys themselves.
  EXPECT_STREQ(svalue(kel_hashget(t, &p))->text, "plus");
  EXPECT_STREQ(svalue(kel_hashget(t, &m))->text, "minus");
  EXPECT_EQ(t->used_count, 2);
}

// A NaN would be a key no read finds and a traversal never gets past.
TEST(Tables, NaNKeysAreRefused) {
  RT_SETUP();
  Table *t = kel_createarray(10);
  Object k = test::num(NAN), one = test::num(1);
  *kel_hashdefine(t, &one) = test::num(1);
  EXPECT_EQ(test::raised([&] { kel_hashdefine(t, &k); }), "table index is NaN");
  EXPECT_EQ(t->used_count, 1) << "the table is unchanged";
  EXPECT_EQ(kel_hashget(t, &k), nullptr);
}

TEST(Tables, StringKeysUseTheSignedHashMagnitude) {
  RT_SETUP();
  Table *t = kel_createarray(3); // 5 slots
  Object x = test::str("xxxxxxx"); // hash 2187160904, signed -2107806392
  ASSERT_EQ(svalue(&x)->hash_value, 2187160904u);
  // The hash is read as a signed number and its sign dropped: 2107806392 mod 5 is 2, whereas the
  // unsigned value would give 4.
  EXPECT_EQ(kelI_present(t, &x), (int)(2107806392u % 5));
  EXPECT_NE(2107806392u % 5, 2187160904u % 5) << "the case tells the two rules apart";
  Object abc = test::str("abc");
  // Below 2^31 the signed and unsigned readings agree, so this slot is simply 94112 mod 5 = 2.
  EXPECT_EQ(kelI_present(t, &abc), (int)(94112 % 5));
}

TEST(Tables, OtherKeysHashByAddressAndCompareByIdentity) {
  RT_SETUP();
  Table *t = kel_createarray(0);
  Table *k1 = kel_createarray(0), *k2 = kel_createarray(0);
  // Just the address of cookie serves as a key; its value is never read.
  int cookie;
  Object u0, u1;
  u0.tag = 0;
  u0.value.p = &cookie;
  u1.tag = 7;
  u1.value.p = &cookie;
  // u0 and u1 hold the same pointer under different tags and must stay two keys, so a match needs
  // the tag as well as the address.
  Object keys[] = {test::tab(k1), test::tab(k2), test::cfn(test::record_message), u0, u1};
  for (int i = 0; i < 5; i++) *kel_hashdefine(t, &keys[i]) = test::num((Number)i);
  for (int i = 0; i < 5; i++) {
    Object *v = kel_hashget(t, &keys[i]);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(nvalue(v), (Number)i);
  }
  EXPECT_EQ(t->used_count, 5);
}

// ---- next ------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> walk(Table *t) {
  std::vector<std::pair<std::string, std::string>> out;
  Object key = test::nil();
  // The walk starts from nil and feeds each returned key back in; no results means the end. The
  // guard stops a traversal that would never finish.
  for (int guard = 0; guard < 1000; guard++) {
    test::Outcome r = test::call_global("next", {test::tab(t), key});
    EXPECT_FALSE(r.failed) << r.error;
    if (r.results.empty()) break;
    EXPECT_EQ(r.results.size(), 2u);
    Object k = r.results[0], v = r.results[1];
    // The object is taken by value because kel_tostring converts in place. The key passed to the
    // following call must remain a number, or it would name another key.
    auto text = [](Object o) {
      if (o.tag == TAG_NUMBER) kel_tostring(&o);
      return o.tag == TAG_STRING ? std::string(svalue(&o)->text) : std::string("?");
    };
    out.push_back({text(k), text(v)});
    key = k;
  }
  return out;
}

TEST(Next, VisitsLivePairsInSlotOrder) {
  RT_SETUP();
  Table *t = kel_createarray(0);
  test::global("next_t") = test::tab(t);
  EXPECT_TRUE(walk(t).empty()) << "an empty table gives nothing";
  const char *names[] = {"one", "two", "three", "four", "five", "six", "seven"};
  for (int i = 0; i < 7; i++) {
    Object k = test::str(names[i]);
    *kel_hashdefine(t, &k) = test::num((Number)i);
  }
  Object gone = test::str("three");
  *kel_hashdefine(t, &gone) = test::nil();
  std::vector<std::pair<std::string, std::string>> expected;
  // The expected order is read from the slots themselves, so the test does not depend on where the
  // hashes put the names.
  for (int i = 0; i < t->node_count; i++) {
    Node *n = &t->nodes[i];
    if (n->key.tag == TAG_NIL || n->value.tag == TAG_NIL) continue;
    // Converting a copy leaves the number in the table untouched.
    Object v = n->value;
    kel_tostring(&v);
    expected.push_back({svalue(&n->key)->text, svalue(&v)->text});
  }
  EXPECT_EQ(expected.size(), 6u);
  EXPECT_EQ(walk(t), expected);
  test::global("next_t") = test::nil();
}

TEST(Next, AnAbsentKeyContinuesAfterItsFreeSlot) {
  RT_SETUP();
  Table *t = kel_createarray(3); // 5 slots
  test::global("next_t") = test::tab(t);
  Object k4 = test::num(4), k0 = test::num(0);
  *kel_hashdefine(t, &k4) = test::num(40);
  *kel_hashdefine(t, &k0) = test::num(0);
  // 2 is absent; its free slot is 2, so the walk resumes at slot 3 and
  // finds the key 4 in slot 4.
  test::Outcome r = test::call_global("next", {test::tab(t), test::num(2)});
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(nvalue(&r.results[0]), 4);
  EXPECT_EQ(nvalue(&r.results[1]), 40);
  // Key 4 sits in the last of the 5 slots, so nothing follows it and the call returns no results,
  // which is not an error.
  test::Outcome last = test::call_global("next", {test::tab(t), test::num(4)});
  EXPECT_TRUE(last.results.empty());
  test::global("next_t") = test::nil();
}

TEST(Next, ArgumentErrors) {
  RT_SETUP();
  Table *t = kel_createarray(0);
  test::global("next_t") = test::tab(t);
  struct Case {
    std::vector<Object> args;
    const char *message;
  } cases[] = {
      {{}, "too few arguments to function `next'"},
      {{test::tab(t)}, "too few arguments to function `next'"},
      {{test::tab(t), test::nil(), test::nil()}, "too many arguments to function `next'"},
      {{test::num(1), test::nil()}, "first argument of function `next' is not a table"},
      {{test::nil(), test::nil()}, "first argument of function `next' is not a table"},
      {{test::str("t"), test::nil()}, "first argument of function `next' is not a table"},
  };
  // The wrong-type cases pass exactly two arguments, so the type is the one thing wrong with them.
  for (const Case &c : cases) {
    test::Outcome r = test::call_global("next", c.args);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.message) << c.args.size() << " arguments";
  }
  test::global("next_t") = test::nil();
}

} // namespace
