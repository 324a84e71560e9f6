// The string pool: 64 open-addressing sets chosen by a mix of the text's
// hash, each growing through the table sizes when two-thirds full, counting
// the EMPTY sentinels that reclaimed records leave behind; a sweep leaves as
// few as it can, and drops them from a set where they are many.
#include <string.h>
#include "runtime/strings.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/state.h"

namespace kel {

// The sentinel, with room for its empty text after the record: the union's
// other member is zero-filled storage (a flexible array member cannot be
// initialised in place).
static union {
  InternedString record;
  char room[sizeof(InternedString) + 1];
} empty_record = {{NO_INDEX, NO_INDEX, 0, 0, 2, 0, 0, 0, 0, 0}};
InternedString &EMPTY_STRING = empty_record.record;

// Made before the record, so that a refused allocation leaves none unlisted.
static void reserve_sweep(StringPool &pool) {
  if (pool.sweep_count + pool.unlisted < pool.sweep_size) return;
  uint32_t size = pool.sweep_size == 0 ? 256 : 2 * pool.sweep_size;
  pool.sweep_list = (InternedString **)kelI_realloc(pool.sweep_list, size * sizeof(InternedString *));
  pool.sweep_size = size;
}

static void add_to_sweep(StringPool &pool, InternedString *s) { pool.sweep_list[pool.sweep_count++] = s; }


uint32_t string_hash(const char *text) { return string_hash_from(0, text, strlen(text)); }

// The hash runs over the bytes in order from the state h, so the hash of a
// concatenation continues from the hash of its left part.
[[gnu::always_inline]] static inline uint32_t hash_piece(uint32_t h, const char *text, size_t length) {
  const unsigned char *p = (const unsigned char *)text, *end = p + length;
  // Four bytes a turn: each step waits for the one before, so only the
  // loop's own counting can be saved.
  for (; end - p >= 4; p += 4) {
    h = (h * 31) ^ p[0];
    h = (h * 31) ^ p[1];
    h = (h * 31) ^ p[2];
    h = (h * 31) ^ p[3];
  }
  for (; p < end; p++) h = (h * 31) ^ *p;
  return h;
}

// A long text is hashed in pieces with a poll after each, so that a limit
// stops the hashing of any text.
[[gnu::noinline]] static uint32_t hash_long(uint32_t h, const char *text, size_t length) {
  for (; length > POLL_STEPS; text += POLL_STEPS, length -= POLL_STEPS) {
    h = hash_piece(h, text, POLL_STEPS);
    if (KelState *S = kel_current) kelI_poll(S->limits);
  }
  return hash_piece(h, text, length);
}

[[gnu::always_inline]] static inline uint32_t hash_bytes(uint32_t h, const char *text, size_t length) {
  if (length > POLL_STEPS) return hash_long(h, text, length);
  return hash_piece(h, text, length);
}

uint32_t string_hash_from(uint32_t h, const char *text, size_t length) { return hash_bytes(h, text, length); }

static unsigned long slots_size(int capacity) { return (unsigned long)capacity * sizeof(InternedString *); }

static void grow(StringPool &pool, StringSet *set) {
  int newsize = kelI_redimension(set->capacity);
  StringSet grown{};
  grown.capacity = newsize;
  grown.slots = (InternedString **)kelI_realloc(nullptr, slots_size(newsize));
  for (int i = 0; i < newsize; i++) grown.slots[i] = nullptr;
  for (int i = 0; i < set->capacity; i++) {
    InternedString *s = set->slots[i];
    if (s == nullptr || s == &EMPTY_STRING) continue;
    int j = string_home(&grown, pool_mix(s->hash_value));
    while (grown.slots[j] != nullptr) j = j + 1 == newsize ? 0 : j + 1;
    grown.slots[j] = s;
    s->slot = (uint32_t)j;
    grown.in_use++;
  }
  kelI_free(set->slots);
  *set = grown;
  pool.pool_changes++;
}

// Drops a set's sentinels in place, without allocating (it runs inside a
// sweep, where nothing may fail).  The walk starts after a slot that was
// null, through which no probe runs: so every record's start lies between
// that slot and the record, in slots the walk has already settled, and the
// record moves back to the first free one from its start.
static void drop_sentinels(StringPool &pool, StringSet *set) {
  int n = set->capacity, start = 0;
  InternedString **slots = set->slots;
  while (slots[start] != nullptr) start++;
  for (int k = 1, i = start; k < n; k++) {
    if (++i == n) i = 0;
    InternedString *s = slots[i];
    if (s == nullptr) continue;
    slots[i] = nullptr;
    if (s == &EMPTY_STRING) continue;
    int j = string_home(set, pool_mix(s->hash_value));
    while (slots[j] != nullptr) j = j + 1 == n ? 0 : j + 1;
    slots[j] = s;
    s->slot = (uint32_t)j;
  }
  set->in_use -= set->sentinels;
  set->sentinels = 0;
  pool.pool_changes++;
}

// Empties the slot of a reclaimed record.  A probe that reaches it goes on
// to the next slot; when that one is null, nothing is found past it, so the
// slot (and the sentinels just before it) can be null as well: an insertion
// would have taken the same slot either way.  Otherwise it holds EMPTY.
static void free_slot(StringSet *set, int i) {
  int n = set->capacity;
  InternedString **slots = set->slots;
  if (slots[i + 1 == n ? 0 : i + 1] != nullptr) {
    slots[i] = &EMPTY_STRING;
    set->sentinels++;
    return;
  }
  for (;;) {
    slots[i] = nullptr;
    set->in_use--;
    i = i == 0 ? n - 1 : i - 1;
    if (slots[i] != &EMPTY_STRING) break;
    set->sentinels--;
  }
}

// A text to intern, given in two pieces so that a concatenation is copied
// once, straight into its record; a plain text has an empty second piece.
struct Pieces {
  const char *head;
  size_t head_length;
  const char *tail;
  size_t tail_length;
  size_t length() const { return head_length + tail_length; }
  bool same(const char *text) const {
    return memcmp(text, head, head_length) == 0 && memcmp(text + head_length, tail, tail_length) == 0;
  }
  void copy_to(char *text) const {
    memcpy(text, head, head_length);
    memcpy(text + head_length, tail, tail_length);
    text[head_length + tail_length] = '\0';
  }
};

// A long text is copied in pieces with a poll after each, so that a limit
// stops even one copy of a long string.
static char *copy_polled(LimitState &l, char *to, const char *from, size_t n) {
  for (; n > POLL_BYTES; to += POLL_BYTES, from += POLL_BYTES, n -= POLL_BYTES) {
    memcpy(to, from, POLL_BYTES);
    kelI_poll(l);
  }
  memcpy(to, from, n);
  return to + n;
}

// The copy of a long text into its new record s, before anything else
// changes: a poll that raises frees the record.
[[gnu::noinline]] static void copy_long_text(LimitState &l, const Pieces &text, InternedString *s,
                                             unsigned long size) {
  struct Copying {
    InternedString *s;
    unsigned long size;
    bool done = false;
    ~Copying() {
      if (!done) kelI_freesmall(s, size);
    }
  } copying{s, size};
  char *to = copy_polled(l, s->text, text.head, text.head_length);
  *copy_polled(l, to, text.tail, text.tail_length) = '\0';
  copying.done = true;
}

// Grows the set when needed, then probes for text.  Returns the record when
// present; otherwise null with *slot set to where a new record goes and
// *reuse telling whether that slot is a sentinel (already counted in in_use).
// Inline: a call and its register saves cost as much as a short probe.
[[gnu::always_inline]] static inline InternedString *probe(KelState *S, StringSet *set, const Pieces &text,
                                                           uint32_t h, uint32_t mix, int *slot,
                                                           bool *reuse) {
  if (set_wants_growth(set)) {
    // A set the memory cap would not let grow is searched as it is, fuller
    // than usual: finding a string that exists must not fail for the cap.  It
    // must grow only once it has no free slot, which every search ends at.
    if (set->in_use >= set->capacity || kelI_fits(S->heap, slots_size(kelI_redimension(set->capacity))))
      grow(S->strings, set);
  }
  size_t length = text.length();
  InternedString **first = set->slots, **end = first + set->capacity;
  InternedString **p = first + string_home(set, mix);
  InternedString **r = nullptr;
  for (InternedString *s; (s = *p) != nullptr;) {
    if (s == &EMPTY_STRING)
      r = p;
    else if (s->hash_value == h && s->length == length && text.same(s->text))
      return s; // hash and length first: texts often share long prefixes
    if (++p == end) p = first; // no division per step
  }
  *reuse = r != nullptr;
  *slot = (int)((r != nullptr ? r : p) - first);
  return nullptr;
}

static unsigned long record_size(size_t length) { return sizeof(InternedString) + length + 1; }

// The record for a text that the probe did not find, at the slot it found
// (reuse telling whether that is a sentinel).  Out of line, so that finding
// an existing string, inline in every caller, saves no registers for it.
[[gnu::noinline]] static InternedString *create(KelState *S, StringSet *set, const Pieces &given, uint32_t h,
                                                uint32_t mix, int slot, bool reuse) {
  // Texts often lie in a shared scratch buffer (the lexer, the library
  // buffer) or in records that code run by the collection may reuse or
  // free: keep a copy for the rest of the insertion.
  struct TextCopy {
    char *block = nullptr;
    ~TextCopy() { if (block != nullptr) kelI_free(block); }
  } copy;
  size_t len = given.length();
  unsigned long size = record_size(len);
  const Pieces *text = &given;
  Pieces copied;
  if (kelI_packmayruncode(S->heap, size)) {
    copy.block = (char *)kelI_realloc(nullptr, len + 1);
    given.copy_to(copy.block);
    copied = {copy.block, len, "", 0};
    text = &copied;
  }
  StringPool &pool = S->strings;
  unsigned long changes = pool.pool_changes;
  kelI_packfor(S->heap, size);
  if (changes != pool.pool_changes) {
    // The sweep emptied slots, or a gc fallback ran code during the
    // collection and grew a set or interned strings (perhaps this very
    // text): the slot may be stale.
    InternedString *found = probe(S, set, *text, h, mix, &slot, &reuse);
    if (found != nullptr) return found;
  }
  // Whatever can be refused, or stopped by a limit, comes before the set changes.
  CountedCreation counted(S->heap);
  reserve_sweep(pool);
  InternedString *s = (InternedString *)kelI_allocsmall(size);
  if (len > POLL_BYTES) copy_long_text(S->limits, *text, s, size);
  else text->copy_to(s->text);
  counted.made = true;
  if (reuse)
    set->sentinels--;
  else
    set->in_use++;
  s->symbol_index = NO_INDEX;
  s->constant_index = NO_INDEX;
  s->hash_value = h;
  s->key_hash = magnitude((int32_t)h);
  s->mark = 0;
  s->holds = 0;
  s->length = (uint32_t)len;
  set->slots[slot] = s;
  s->slot = (uint32_t)slot;
  s->pinned = 0;
  s->listed = 1;
  add_to_sweep(pool, s);
  pool.pool_changes++;
  return s;
}

[[gnu::always_inline]] static inline InternedString *insert(const Pieces &text, uint32_t h) {
  KelState *S = kel_current;
  uint32_t mix = pool_mix(h);
  StringSet *set = string_set_of(S->strings, mix);
  int slot;
  bool reuse;
  InternedString *found = probe(S, set, text, h, mix, &slot, &reuse);
  return found != nullptr ? found : create(S, set, text, h, mix, slot, reuse);
}

InternedString *kel_createstring(const char *text) {
  size_t len = strlen(text);
  kelI_checklength(len);
  return insert({text, len, "", 0}, hash_bytes(0, text, len));
}

InternedString *kelI_createstringhashed(const char *text, size_t length, uint32_t hash) {
  kelI_checklength(length);
  return insert({text, length, "", 0}, hash);
}

InternedString *kelI_concatstrings(const InternedString *left, const InternedString *right) {
  kelI_checklength((unsigned long long)left->length + right->length);
  uint32_t hash = hash_bytes(left->hash_value, right->text, right->length);
  return insert({left->text, left->length, right->text, right->length}, hash);
}

InternedString *kelI_createjoined(const char *head, size_t head_length, const char *tail, size_t tail_length,
                                  uint32_t hash) {
  kelI_checklength((unsigned long long)head_length + tail_length);
  return insert({head, head_length, tail, tail_length}, hash);
}

int kelI_comparetexts(const InternedString *a, const InternedString *b) {
  size_t n = (a->length < b->length ? a->length : b->length) + 1; // the shorter one's NUL decides
  if (n <= POLL_BYTES) return strcmp(a->text, b->text);
  // The texts hold no NUL, so bytes compared as unsigned decide as strcmp does.
  for (size_t at = 0;; at += POLL_BYTES) {
    size_t piece = n - at < POLL_BYTES ? n - at : POLL_BYTES;
    if (int c = memcmp(a->text + at, b->text + at, piece)) return c;
    if (at + piece == n) return 0;
    kelI_poll(kel_current->limits);
  }
}

InternedString *kelI_createfixedstring(const char *text) {
  InternedString *s = kel_createstring(text);
  if (s->mark == 0) s->mark = 2;
  return s;
}

void kelI_pinstring(InternedString *s) {
  if (s->pinned) return;
  StringPool &pool = kel_current->strings;
  if (pool.pin_count == pool.pin_size) {
    uint32_t size = pool.pin_size == 0 ? 64 : 2 * pool.pin_size;
    pool.pins = (InternedString **)kelI_realloc(pool.pins, size * sizeof(InternedString *));
    pool.pin_size = size;
  }
  pool.pins[pool.pin_count++] = s;
  s->pinned = 1;
  kelI_holdstring(s);
}

void kelI_unpinfrom(uint32_t first) {
  StringPool &pool = kel_current->strings;
  while (pool.pin_count > first) {
    InternedString *s = pool.pins[--pool.pin_count];
    s->pinned = 0;
    kelI_releasestring(s);
  }
}

// The list has room for every string off it (see reserve_sweep); it runs
// where strings are let go, inside sweeps too, and so allocates nothing.
void kelI_relist(InternedString *s) {
  if (s->mark > 1) return; // fixed for good: it never goes back
  StringPool &pool = kel_current->strings;
  pool.unlisted--;
  if (pool.sweep_count == pool.sweep_size) { // not reached: the room is kept
    uint32_t size = pool.sweep_size == 0 ? 256 : 2 * pool.sweep_size;
    pool.sweep_list = (InternedString **)kelI_forcerealloc(pool.sweep_list, size * sizeof(InternedString *));
    pool.sweep_size = size;
  }
  add_to_sweep(pool, s);
  s->listed = 1;
}

PinScope::PinScope() : first(kel_current->strings.pin_count) {}

int kel_strcollector(void) {
  StringPool &pool = kel_current->strings;
  int freed = 0;
  // The list in locals: nothing the walk calls touches it.
  InternedString **list = pool.sweep_list;
  uint32_t count = pool.sweep_count;
  for (uint32_t i = 0; i < count;) {
    InternedString *s = list[i];
    if (s->mark == 1) {
      s->mark = 0; // the string survives
      i++;
    } else if (s->mark != 0 || s->holds != 0) { // fixed for good, or held: out until let go
      list[i] = list[--count];
      s->listed = 0;
      if (s->mark <= 1 && s->holds != HOLDS_FIXED) pool.unlisted++;
    } else {
      free_slot(string_set_of(pool, pool_mix(s->hash_value)), (int)s->slot);
      list[i] = list[--count];
      kelI_freesmall(s, record_size(s->length));
      freed++;
    }
  }
  pool.sweep_count = count;
  pool.sweeps++;
  if (freed == 0) return 0;
  // Sentinels lengthen every probe that meets them and make a set grow
  // sooner: once they are a quarter of a set, the walk that drops them costs
  // at most four slots per record freed.  A set with no null slot (the cap
  // kept it from growing) is left for the growth its next insertion makes.
  for (StringSet &set : pool.string_root)
    if (set.sentinels * 4 >= set.capacity && set.sentinels > 0 && set.in_use < set.capacity)
      drop_sentinels(pool, &set);
  pool.pool_changes++; // slots an insertion found may be null now
  return freed;
}

void kelI_closestrings(StringPool &pool) {
  for (StringSet &set : pool.string_root) {
    for (int i = 0; i < set.capacity; i++) {
      InternedString *s = set.slots[i];
      if (s != nullptr && s != &EMPTY_STRING) kelI_freesmall(s, record_size(s->length));
    }
    kelI_free(set.slots);
  }
  kelI_free(pool.sweep_list);
  kelI_free(pool.pins);
}

} // namespace kel
