// Tables: open addressing with linear probing over prime sizes, traversal in
// slot order, and the tables' share of a collection.
#ifndef KEL_RUNTIME_TABLES_H
#define KEL_RUNTIME_TABLES_H

#include <stdint.h>
#include "kel.h"
#include "runtime/strings.h"
#include "runtime/values.h"

namespace kel {

struct Node {
  Object key;   // a free slot has key tag TAG_NIL
  Object value;
};

// Whether the slot holds an entry: a key whose value was set to nil keeps
// its slot, so that probing goes on past it, but reads as absent.
inline bool has_entry(const Node *n) { return n->key.tag != TAG_NIL && n->value.tag != TAG_NIL; }

// 32 bytes: the counts share a word with the flags, which is room enough
// because a table never grows past 13158023 slots (then "table overflow").
struct Table {
  Table *next_table;
  Node *nodes;
  uint64_t reduce; // 2^64 / node_count rounded up: see slot_of
  int node_count;  // a prime of dimensions
  int used_count : 25;     // slots holding a key: placed since the last rehash, or kept by it
  unsigned mark : 2;
  unsigned own_slots : 1;  // the record's block holds room for its first slot array
  unsigned watched : 1;    // a kept lookup read it (vm/lookup.h): a store forgets them
};

extern const int dimensions[];

// The tables' part of the interpreter state.
struct TableState {
  Table *listhead; // every table the collector owns
  // Tables waiting to have their slots visited while marking (tables.cpp).
  Table **work;
  unsigned long work_first, work_count, work_size;
  bool draining;
  // Bumped by every store into a watched table, and by collections and
  // freed functions, which may free what kept lookups name: the lookups kept
  // before are forgotten.
  uint32_t watched_changes;
};
// A store into a watched table.
void kelI_watchedstore(void);
// Frees every table (the state's close).
void kelI_closetables(TableState &ts);

Table *kel_createarray(int size_hint);
Object *kel_hashdefine(Table *t, const Object *key);
// kel_hashdefine for a key known to be absent, given the free slot that
// probing for it ended at.
Object *kelI_definefree(Table *t, Node *slot, const Object *key);
// The first entry after key in slot order (after none for a nil key), or
// null at the end: `next''s walk.
const Node *kelI_nextentry(Table *t, const Object *key);
int kelI_redimension(int n);
void kel_hashmark(Table *t);
int kel_hashcollector(void);
// Drops pending marking work after a collection was abandoned by an error.
void kelI_resetmarking(void);
// The hash of a key whose tag the inline paths below do not handle
// (addresses, lines); a nil key raises "unexpected type to index table".
uint32_t kelI_keymagnitude(const Object *key);

// x mod n without a division, given reduce_factor(n) (a table's node count
// and a string set's size are fixed per slot array): the low 64 bits of
// reduce * x, times n, carry the remainder in their high 64 bits, exactly
// for every 32-bit x.
constexpr uint64_t reduce_factor(uint32_t n) { return UINT64_MAX / n + 1; }
inline uint32_t fast_mod(uint32_t x, uint64_t reduce, uint32_t n) {
  uint64_t low = reduce * x;
  return (uint32_t)(((unsigned __int128)low * n) >> 64);
}

inline uint32_t slot_of(const Table *t, uint32_t x) {
  if (x < (uint32_t)t->node_count) return x; // small whole keys: a table used as an array
  return fast_mod(x, t->reduce, (uint32_t)t->node_count);
}

// A Number key hashes as its truncation; NaN, infinities and values outside
// 32 bits hash as INT32_MIN, which is what the x86-64 truncating conversion
// returns for them, so there it needs no range test.
inline int32_t number_hash(Number n) {
#if defined(__x86_64__) && defined(__GNUC__)
  // The instruction itself, not its intrinsic: compilers fold the intrinsic
  // of a constant argument with other rules for out-of-range values.
  int32_t h;
  __asm__("cvttss2si %1, %0" : "=r"(h) : "x"(n));
  return h;
#else
  return n >= -2147483648.0f && n < 2147483648.0f ? (int32_t)n : INT32_MIN;
#endif
}

inline uint32_t magnitude(int32_t h) { return h < 0 ? 0u - (uint32_t)h : (uint32_t)h; }

// The magnitude of the key's signed 32-bit hash.
inline uint32_t key_magnitude(const Object *key) {
  if (key->tag == TAG_STRING) return svalue(key)->key_hash;
  if (key->tag == TAG_NUMBER) return magnitude(number_hash(nvalue(key)));
  return kelI_keymagnitude(key);
}

// Value equality of a stored key with a key of any tag.
inline bool same_key(const Object *a, const Object *b) {
  if (a->tag != b->tag) return false;
  if (a->tag == TAG_NUMBER) return nvalue(a) == nvalue(b);
  if (a->tag == TAG_LINE) return a->value.line == b->value.line;
  return a->value.p == b->value.p;
}

// kel_equalObj, inline: nil equals nil, other tags compare their values.
inline bool equal_values(const Object *x, const Object *y) {
  return x->tag == TAG_NIL ? y->tag == TAG_NIL : same_key(x, y);
}

// Slot index of key, or of the free slot where it would go.
inline int kelI_present(Table *t, const Object *key) {
  uint32_t i = slot_of(t, key_magnitude(key));
  uint32_t n = (uint32_t)t->node_count;
  while (t->nodes[i].key.tag != TAG_NIL && !same_key(&t->nodes[i].key, key))
    if (++i == n) i = 0;
  return (int)i;
}

// kelI_present for a string key: one pointer and one tag test per slot.  No
// shortcut for hashes below the slot count, which strings seldom have.
inline Node *string_slot(Table *t, const InternedString *s) {
  uint32_t i = fast_mod(s->key_hash, t->reduce, (uint32_t)t->node_count);
  uint32_t n = (uint32_t)t->node_count;
  Node *nodes = t->nodes;
  while (!(nodes[i].key.value.p == s && nodes[i].key.tag == TAG_STRING) && nodes[i].key.tag != TAG_NIL)
    if (++i == n) i = 0;
  return &nodes[i];
}

// kelI_present for a Number key (a NaN matches no stored key).
inline Node *number_slot(Table *t, Number x) {
  uint32_t i = slot_of(t, magnitude(number_hash(x)));
  uint32_t n = (uint32_t)t->node_count;
  Node *nodes = t->nodes;
  while (!(nodes[i].key.value.n == x && nodes[i].key.tag == TAG_NUMBER) && nodes[i].key.tag != TAG_NIL)
    if (++i == n) i = 0;
  return &nodes[i];
}

// The slot of key or the free slot where it would go, by the key's tag: the
// interpreter's table instructions probe through here.
[[gnu::always_inline]] inline Node *find_slot(Table *t, const Object *key) {
  if (key->tag == TAG_STRING) return string_slot(t, svalue(key));
  if (key->tag == TAG_NUMBER) return number_slot(t, nvalue(key));
  return &t->nodes[kelI_present(t, key)];
}

// kel_hashdefine, inline: the value slot for key (not nil), a new key going
// in at the free slot its probe ended at.
[[gnu::always_inline]] inline Object *define_slot(Table *t, const Object *key) {
  if (t->watched) kelI_watchedstore();
  Node *slot = find_slot(t, key);
  if (slot->key.tag != TAG_NIL) return &slot->value;
  return kelI_definefree(t, slot, key);
}

inline Object *kel_hashget(Table *t, const Object *key) {
  int i = kelI_present(t, key);
  return t->nodes[i].key.tag == TAG_NIL ? nullptr : &t->nodes[i].value;
}

} // namespace kel

#endif
