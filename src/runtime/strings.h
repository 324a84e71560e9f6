// The string pool: one InternedString per distinct text, in 64 open-addressing
// sets chosen by the first byte.  Equal strings are the same record.
#ifndef KEL_RUNTIME_STRINGS_H
#define KEL_RUNTIME_STRINGS_H

#include <stddef.h>
#include <stdint.h>
#include "kel.h"

namespace kel {

constexpr Word NO_INDEX = 0xFFFE;

struct InternedString {
  Word symbol_index;   // index in kel_table, or NO_INDEX
  Word constant_index; // index in kel_constant, or NO_INDEX
  uint32_t hash_value;
  uint32_t key_hash;   // the magnitude of hash_value taken as signed: a table key's hash
  int mark;            // 0 unmarked, 1 marked, 2 and above fixed (reserved words: token)
  uint32_t length;     // bytes of text, without the NUL
  uint32_t sweep_index; // position in the list of records a sweep visits
  uint32_t slot;        // where it lies in its set
  char text[];         // NUL-terminated
};

struct StringSet {
  int capacity;    // 0 until first used, then a prime of the table sizes
  int in_use;      // slots holding a record or EMPTY
  uint64_t reduce; // for a hash mod capacity without a division
  InternedString **slots;
};

constexpr int NUM_STRING_SETS = 64;
extern StringSet string_root[NUM_STRING_SETS];
extern InternedString &EMPTY_STRING; // the sentinel of a reclaimed slot

uint32_t string_hash(const char *text);
uint32_t string_hash_from(uint32_t h, const char *text, size_t length);
// kel_createstring for a text whose length and hash the caller knows.
InternedString *kelI_createstringhashed(const char *text, size_t length, uint32_t hash);
InternedString *kel_createstring(const char *text);
// The string left .. right.  The hash continues left's stored hash over
// right's bytes (the hash runs over the bytes in order), and the text is
// copied once, into the new record.
InternedString *kelI_concatstrings(const InternedString *left, const InternedString *right);
// The stored length of an interned string, given its text (as kel_getstring
// and the argument checks return it): no scan of the bytes.
inline size_t kelI_textlength(const char *text) {
  return ((const InternedString *)(text - offsetof(InternedString, text)))->length;
}
InternedString *kelI_createfixedstring(const char *text);
int kel_strcollector(void);
// Runs the one-time seeding now if no string has been interned yet.
void kelI_initialize(void);

} // namespace kel

#endif
