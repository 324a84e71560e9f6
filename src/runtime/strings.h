// The string pool: one InternedString per distinct text, in 64 open-addressing
// sets chosen by a mix of the text's hash.  Equal strings are the same record.
#ifndef KEL_RUNTIME_STRINGS_H
#define KEL_RUNTIME_STRINGS_H

#include <stddef.h>
#include <stdint.h>
#include "kel.h"

namespace kel {

constexpr Word NO_INDEX = 0xFFFE;

// A string lives while the collector reaches it or something outside the
// heap holds it: a global's entry (its name), a constant's entry, the code
// of a function record (its source name and its locals' names), the input
// (the name of the source being read), or a compilation or a load under way
// (the names it has read so far: it pins them).
struct InternedString {
  Word symbol_index;   // index in kel_table, or NO_INDEX
  Word constant_index; // index in kel_constant, or NO_INDEX
  uint32_t hash_value;
  uint32_t key_hash;   // the magnitude of hash_value taken as signed: a table key's hash
  int16_t mark;        // 0 unmarked, 1 marked, 2 and above fixed for good (reserved words: token)
  uint16_t holds;      // holders outside the heap, a pin included; at its largest it stays, and fixes the string
  uint32_t length;     // bytes of text, without the NUL
  uint32_t slot : 30;  // where it lies in its set
  uint32_t pinned : 1; // on the pool's list of pinned strings
  uint32_t listed : 1; // on the sweep list (see kel_strcollector)
  char text[];         // NUL-terminated
};

struct StringSet {
  int capacity;    // 0 until first used, then a prime of the table sizes
  int in_use;      // slots holding a record or EMPTY
  int sentinels;   // of those, the EMPTY ones
  InternedString **slots;
};

constexpr int NUM_STRING_SETS = 64;
// The sentinel of a reclaimed slot, shared by every state: nothing writes it.
extern InternedString &EMPTY_STRING;

// The pool's part of the interpreter state.
struct StringPool {
  StringSet string_root[NUM_STRING_SETS];
  // The records a sweep may free: every record enters when created, and
  // leaves when freed or once a sweep finds it fixed.  The sweep walks this
  // list instead of every slot of every set, most of which hold sentinels or
  // fixed names; the records it frees and the sentinels it leaves are the same.
  InternedString **sweep_list;
  uint32_t sweep_count, sweep_size;
  // Strings off the list while they are held: the list keeps room for them
  // to come back without growing.
  uint32_t unlisted;
  // Bumped whenever a set's slots change, so that an insertion can tell
  // whether the collection it ran changed the pool under it.
  unsigned long pool_changes;
  // Strings that the compilations and loads under way hold (see PinScope).
  InternedString **pins;
  uint32_t pin_count, pin_size;
  // Bumped by every sweep, the only place where records are freed: a record
  // found before is still there while the count is the same.
  unsigned long sweeps;
};
// Frees every record and set of the pool (the state's close).
void kelI_closestrings(StringPool &pool);

// The pool places a text by a mix of its stored hash, not by the hash
// itself: the hashes of texts that share a start, or differ only in their
// last bytes, differ only in their low bits, and would fill neighbouring
// slots of one set.  The high half of a product with an odd constant depends
// on every bit of the hash; its top 6 bits choose the set, the other 26 the
// slot where the probe starts.
inline uint32_t pool_mix(uint32_t h) { return (uint32_t)((h * 0x9e3779b97f4a7c15ull) >> 32); }
inline StringSet *string_set_of(StringPool &pool, uint32_t mix) { return &pool.string_root[mix >> 26]; }
// The low 26 bits scaled to the capacity: a multiplication, no division.
inline int string_home(const StringSet *set, uint32_t mix) {
  return (int)(((uint64_t)(mix & 0x3ffffffu) * (uint32_t)set->capacity) >> 26);
}

// Whether interning the text of s, which is in the pool, would only find it:
// the probe of its set grows the set first once two-thirds of it are in use.
inline bool set_wants_growth(const StringSet *set) { return set->in_use * 3 >= set->capacity * 2; }
inline bool kelI_foundasis(StringPool &pool, const InternedString *s) {
  return !set_wants_growth(string_set_of(pool, pool_mix(s->hash_value)));
}

uint32_t string_hash(const char *text);
uint32_t string_hash_from(uint32_t h, const char *text, size_t length);
// kel_createstring for a text whose length and hash the caller knows.
InternedString *kelI_createstringhashed(const char *text, size_t length, uint32_t hash);
InternedString *kel_createstring(const char *text);
// The string left .. right.  The hash continues left's stored hash over
// right's bytes (the hash runs over the bytes in order), and the text is
// copied once, into the new record.
InternedString *kelI_concatstrings(const InternedString *left, const InternedString *right);
// The text head followed by tail, whose hash the caller knows (a chain of
// concatenations joined at once): copied once, into the new record.
InternedString *kelI_createjoined(const char *head, size_t head_length, const char *tail, size_t tail_length,
                                  uint32_t hash);
// The stored length of an interned string, given its text (as kel_getstring
// and the argument checks return it): no scan of the bytes.
inline size_t kelI_textlength(const char *text) {
  return ((const InternedString *)(text - offsetof(InternedString, text)))->length;
}
// The order of two texts, as strcmp gives it; long texts are compared in
// pieces with a poll between them.
int kelI_comparetexts(const InternedString *a, const InternedString *b);
// A string fixed for good: for the few names the compiler itself brings in.
InternedString *kelI_createfixedstring(const char *text);
int kel_strcollector(void);

// The record of an interned string's text (kel_getstring's, a source name).
inline InternedString *kelI_stringoftext(const char *text) {
  return (InternedString *)(text - offsetof(InternedString, text));
}
constexpr uint16_t HOLDS_FIXED = UINT16_MAX;
// Whether anything outside the heap keeps the string.
inline bool kelI_stringheld(const InternedString *s) { return s->holds != 0; }
// A held string leaves the sweep list at the next sweep; one that nothing
// holds any more goes back to it.
void kelI_relist(InternedString *s);
inline void kelI_holdstring(InternedString *s) {
  if (s->holds != HOLDS_FIXED) s->holds++;
}
inline void kelI_releasestring(InternedString *s) {
  if (s->holds != HOLDS_FIXED && --s->holds == 0 && !s->listed) kelI_relist(s);
}

// A compilation or a load pins every name it reads until it ends: the
// strings stay, and so do their global and constant entries, which the
// code it is making names although no finished function holds them yet.
// Scopes nest; each unpins what was pinned since it began.
void kelI_pinstring(InternedString *s);
void kelI_unpinfrom(uint32_t first);
struct PinScope {
  uint32_t first;
  PinScope();
  ~PinScope() { kelI_unpinfrom(first); }
};

} // namespace kel

#endif
