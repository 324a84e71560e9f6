// Tables: open addressing with linear probing over a prime number of slots,
// kept below 70% load counting every key placed since the last rehash (a
// pair set to nil keeps its slot until then); a rehash grows the table
// through the sizes, or sizes it by its live pairs when it dropped some;
// a NaN key is refused; traversal in slot order
// (`next`); and the tables' share of a collection: marking through an
// explicit work list, the gc fallback calls, and the sweep.
#include <math.h>
#include <stdint.h>
#include "runtime/tables.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/values.h"
#include "runtime/fallbacks.h"
#include "vm/api.h"
#include "runtime/stack.h"
#include "runtime/state.h"

namespace kel {

const int dimensions[] = {3,      5,      7,      11,      23,      47,      97,      197,
                          397,    797,    1597,   3203,    6421,    12853,   25717,   51437,
                          102811, 205619, 411233, 822433,  1644817, 3289613, 6579211, 13158023,
                          2147483645};

int kelI_redimension(int n) {
  for (int i = 0; dimensions[i] < 2147483645; i++)
    if (dimensions[i] > n) return dimensions[i];
  kel_error("table overflow");
  return 0;
}

// Any fixed 32-bit function of an address will do; folding the halves keeps
// every bit of a 64-bit address in play.
static int32_t address_hash(const void *p) {
  uint64_t a = (uint64_t)(uintptr_t)p;
  return (int32_t)(uint32_t)(a ^ (a >> 32));
}

uint32_t kelI_keymagnitude(const Object *key) {
  int32_t h;
  switch (key->tag) {
    case TAG_NIL:
      kel_error("unexpected type to index table");
    case TAG_LINE:
      h = key->value.line;
      break;
    default:
      h = address_hash(key->value.p);
      break;
  }
  return h < 0 ? 0u - (uint32_t)h : (uint32_t)h;
}

static void set_node_count(Table *t, int n) {
  t->node_count = n;
  t->reduce = reduce_factor((uint32_t)n);
}

// Free slots get a whole nil key, value bits included: the probe loops
// compare a slot's key value before its tag.
static void clear_keys(Node *nodes, int n) {
  for (int i = 0; i < n; i++) {
    nodes[i].key.tag = TAG_NIL;
    nodes[i].key.value.p = nullptr;
  }
}

static Node *hashnodecreate(int n) {
  Node *nodes = (Node *)kelI_allocsmall((unsigned long)n * sizeof(Node));
  clear_keys(nodes, n);
  return nodes;
}

// The first slot array lives in the same block as the record: most tables
// never grow, and one allocation per table halves the work of making and
// freeing them.  A rehash moves the slots to a block of their own.
static Node *inline_nodes(Table *t) { return (Node *)(t + 1); }
// Tested by the flag first: a record without room of its own may have its
// slots in the very next block, which would also lie at t + 1.
static bool in_own_room(Table *t, const Node *nodes) { return t->own_slots && nodes == inline_nodes(t); }
static unsigned long record_size(int inline_count) {
  return sizeof(Table) + (unsigned long)inline_count * sizeof(Node);
}
// Once the slots have moved out, the record's own room is unused: it keeps
// the number of slots it has room for, the size the record was made with.
static int *moved_out_count(Table *t) { return (int *)inline_nodes(t); }
static unsigned long own_size(Table *t) {
  if (!t->own_slots) return record_size(0);
  return record_size(in_own_room(t, t->nodes) ? t->node_count : *moved_out_count(t));
}

// An empty table made with no size hint ({}) often stays empty (a leaf, a
// marker): until its first key it reads these free slots, shared by all such
// tables and never written, and its record has no slots of its own.
static const Node unused_slots[3] = {{{TAG_NIL, {}}, {TAG_NIL, {}}},
                                     {{TAG_NIL, {}}, {TAG_NIL, {}}},
                                     {{TAG_NIL, {}}, {TAG_NIL, {}}}};
static Node *shared_slots(void) { return const_cast<Node *>(unused_slots); }

// slots: the dimension for the table's size hint; shared: whether it starts
// on the shared free slots.  The record is record_size(shared ? 0 : slots).
static Table *hashcreate(int slots, bool shared) {
  Table *t;
  if (shared) {
    t = (Table *)kelI_allocsmall(record_size(0));
    t->own_slots = 0;
    t->nodes = shared_slots();
  } else {
    t = (Table *)kelI_allocsmall(record_size(slots));
    t->own_slots = 1;
    t->nodes = inline_nodes(t);
    clear_keys(t->nodes, slots);
  }
  t->next_table = nullptr;
  set_node_count(t, slots);
  t->used_count = 0;
  t->mark = 0;
  t->watched = 0;
  return t;
}

static void free_nodes(Table *t, Node *nodes, int count) {
  if (!in_own_room(t, nodes) && nodes != shared_slots())
    kelI_freesmall(nodes, (unsigned long)count * sizeof(Node));
}

[[gnu::always_inline]] static inline void hashdelete(Table *t) {
  unsigned long size = own_size(t);
  free_nodes(t, t->nodes, t->node_count);
  kelI_freesmall(t, size);
}

Table *kel_createarray(int size_hint) {
  // Sized first, for the check's look at the memory cap (no hint the runtime
  // gives comes near "table overflow"); counted before the table exists, so
  // that the collection this may run cannot see it.
  KelState *S = kel_current;
  int slots = kelI_redimension((int)((double)size_hint / 0.7));
  bool shared = size_hint <= 0 && slots == (int)(sizeof unused_slots / sizeof unused_slots[0]);
  kelI_packfor(S->heap, record_size(shared ? 0 : slots));
  CountedCreation counted(S->heap);
  Table *t = hashcreate(slots, shared);
  counted.made = true;
  t->next_table = S->tables.listhead;
  S->tables.listhead = t;
  return t;
}

// Moves the live pairs to a new slot array of newcount slots; returns their number.
// A large table moves in pieces with a poll after each, so that a limit
// stops its growth: the old slots stay as they were until the move is done,
// so an error from a poll gives the new ones back and leaves the table as
// it was.  (Slots are cleared four times as fast as pairs move.)
constexpr int MOVED_PER_POLL = 4 * POLL_ENTRIES;

// Moves the pairs of slots [from, to) of old to t's slots; returns their number.
[[gnu::always_inline]] static inline int move_pairs(Table *t, Node *old, int from, int to) {
  int live = 0;
  for (int i = from; i < to; i++) {
    Node *n = &old[i];
    if (has_entry(n)) {
      *find_slot(t, &n->key) = *n;
      live++;
    }
  }
  return live;
}

static int rehash(Table *t, int newcount) {
  Node *old = t->nodes;
  int oldcount = t->node_count;
  if (oldcount <= MOVED_PER_POLL) { // small: at once, nothing to poll
    t->nodes = hashnodecreate(newcount);
    set_node_count(t, newcount);
    int live = move_pairs(t, old, 0, oldcount);
    if (in_own_room(t, old)) *moved_out_count(t) = oldcount;
    free_nodes(t, old, oldcount);
    return live;
  }
  LimitState &limits = kel_current->limits;
  Node *nodes = (Node *)kelI_allocsmall((unsigned long)newcount * sizeof(Node));
  struct Moving {
    Table *t;
    Node *old, *nodes;
    int oldcount, newcount;
    bool done = false;
    ~Moving() {
      if (done) return;
      t->nodes = old;
      set_node_count(t, oldcount);
      kelI_freesmall(nodes, (unsigned long)newcount * sizeof(Node));
    }
  } moving{t, old, nodes, oldcount, newcount};
  for (int from = 0; from < newcount; from += 4 * MOVED_PER_POLL) {
    if (from > 0) kelI_poll(limits);
    clear_keys(nodes + from, newcount - from < 4 * MOVED_PER_POLL ? newcount - from : 4 * MOVED_PER_POLL);
  }
  t->nodes = nodes;
  set_node_count(t, newcount);
  int live = 0;
  for (int from = 0; from < oldcount; from += MOVED_PER_POLL) {
    if (from > 0) kelI_poll(limits);
    live += move_pairs(t, old, from, oldcount - from < MOVED_PER_POLL ? oldcount : from + MOVED_PER_POLL);
  }
  moving.done = true;
  if (in_own_room(t, old)) *moved_out_count(t) = oldcount;
  free_nodes(t, old, oldcount);
  return live;
}

// A table whose keys all still have values grows to the next size of the
// list.  One that dropped pairs is sized by the live ones instead: the
// smallest size they (and the key to come) fill at most half of, when that
// is no larger than the table is now, so that a queue or a cache whose keys
// come and go keeps a size set by what it holds, and the next rehash is as
// many insertions away as the new size has free slots below the load limit.
static int size_for_live(const Table *t, int live) {
  for (int i = 0; dimensions[i] <= t->node_count; i++)
    if (2 * (live + 1) <= dimensions[i]) return dimensions[i];
  return 0;
}

// Rehashes t for one more key; returns the pairs it kept.  The live pairs
// are counted as they move, so a table that dropped none pays nothing for
// the choice; one that did moves again to its own size.  Where the next
// size is not to be had (the largest size, or no room under the memory
// cap), they are counted first, so that a table that can shrink does.
static int rehash_for_key(Table *t, const Object *key) {
  int live = -1, newcount = 0;
  bool largest = t->node_count >= dimensions[sizeof dimensions / sizeof dimensions[0] - 2];
  int next = largest ? 0 : kelI_redimension(t->node_count);
  if (largest || !kelI_fits(kel_current->heap, (unsigned long)next * sizeof(Node))) {
    live = 0;
    for (int i = 0; i < t->node_count; i++) live += has_entry(&t->nodes[i]);
    if (live < t->used_count) newcount = size_for_live(t, live);
  }
  if (newcount == 0) newcount = largest ? kelI_redimension(t->node_count) : next;
  // The growth most likely to meet a memory cap or to pass the collector's
  // pace: garbage is freed first if it can be.
  kelI_beforegrowth(kel_current->heap, t, key, (unsigned long)newcount * sizeof(Node));
  int moved = rehash(t, newcount);
  int before = t->used_count;
  t->used_count = moved; // what the slots hold now, should the second move be stopped
  if (live < 0 && moved < before) {
    int own = size_for_live(t, moved);
    if (own != 0 && own < newcount) rehash(t, own);
  }
  return moved;
}

[[noreturn, gnu::cold, gnu::noinline]] static void nan_key(void) { kel_error("table index is NaN"); }

// The load limit is 70% of a prime, never a whole number, so the comparison
// in whole numbers decides as one with 0.7 would.
static bool over_load(int used, int node_count) { return 10 * used > 7 * node_count; }

static void place_key(Table *t, Node *n, const Object *key, int used) {
  t->used_count = used;
  n->key = *key;
  n->value.tag = TAG_NIL;
}

// A key that needs a rehash first, and a first key, which needs slots of
// its own (the same slot of them): out of line, so that the common
// insertion needs no frame.  Counted once the key has its place: a refused
// rehash leaves the table as it was.
[[gnu::noinline]] static Object *define_after_growth(Table *t, const Object *key) {
  int used = rehash_for_key(t, key) + 1; // the slots the new array holds, the new key's included
  Node *n = find_slot(t, key);
  place_key(t, n, key, used);
  return &n->value;
}

[[gnu::noinline]] static Object *define_first(Table *t, Node *n, const Object *key) {
  t->nodes = hashnodecreate(t->node_count);
  n = t->nodes + (n - shared_slots());
  place_key(t, n, key, t->used_count + 1);
  return &n->value;
}

Object *kelI_definefree(Table *t, Node *n, const Object *key) {
  // A NaN equals no key, not even itself: stored, it could never be read
  // back, and a traversal that reached it would start over at every step.
  if (key->tag == TAG_NUMBER && nvalue(key) != nvalue(key)) nan_key();
  int used = t->used_count + 1;
  if (t->nodes == shared_slots()) return define_first(t, n, key); // (an empty table: never over its load)
  if (over_load(used, t->node_count)) return define_after_growth(t, key);
  place_key(t, n, key, used);
  return &n->value;
}

Object *kel_hashdefine(Table *t, const Object *key) { return define_slot(t, key); }

void kelI_watchedstore(void) { kel_current->tables.watched_changes++; }

const Node *kelI_nextentry(Table *t, const Object *key) {
  int i = key->tag == TAG_NIL ? 0 : kelI_present(t, key) + 1;
  for (; i < t->node_count; i++)
    if (has_entry(&t->nodes[i])) return &t->nodes[i];
  return nullptr;
}

// ---- marking ---------------------------------------------------------------
// Tables waiting to have their slots visited, first in first out.  A script
// can nest tables as deep as memory allows, so marking never recurses on the
// host stack.  A table's mark is tested when it leaves the queue, not when it
// enters: its record is prefetched as it enters, so by the time it is
// tested the load has had the rest of the queue's work to complete in.
static void push_work(TableState &ts, Table *t) {
  if (ts.work_count == ts.work_size) {
    ts.work_size = ts.work_size == 0 ? 64 : 2 * ts.work_size;
    // Never refused: a refusal would abandon the collection that a cap
    // needs most.
    ts.work = (Table **)kelI_forcerealloc(ts.work, ts.work_size * sizeof(Table *));
  }
  __builtin_prefetch(t, 1);
  ts.work[ts.work_count++] = t;
}

void kel_hashmark(Table *t) {
  KelState *S = kel_current;
  TableState &ts = S->tables;
  push_work(ts, t);
  if (ts.draining) return; // the running drain loop will visit it
  ts.draining = true;
  // In the second pass (mark value 2) tables marked by the first are
  // visited again.  The mark is set before the slots are visited, so cycles end.
  int value = S->gc.gc_mark_value;
  auto queue = [&ts](Table *child) { push_work(ts, child); };
  while (ts.work_first < ts.work_count) {
    Table *w = ts.work[ts.work_first++];
    if (w->mark == value) continue;
    w->mark = (unsigned)value;
    for (int i = 0; i < w->node_count; i++) {
      Node *n = &w->nodes[i];
      if (n->key.tag == TAG_NIL) continue;
      mark_value(&n->key, value, queue);
      mark_value(&n->value, value, queue);
    }
  }
  ts.work_first = ts.work_count = 0;
  ts.draining = false;
}

void kelI_resetmarking(void) {
  TableState &ts = kel_current->tables;
  ts.work_first = ts.work_count = 0;
  ts.draining = false;
}

// ---- the gc fallback calls and the sweep -----------------------------------

static void call_fallbacks(KelState *S) {
  // The default handler does nothing: calling it for every doomed table
  // would only cost time, unless a call hook is there to see the calls.
  if (!S->gc.gc_foreign_code && S->errors.callhook == nullptr) return;
  // Tables created by the fallback go in front of the list, so walking on
  // from the head as it was keeps visiting only this cycle's tables.
  for (Table *t = S->tables.listhead; t != nullptr; t = t->next_table) {
    if (t->mark != 1) {
      Object o;
      set_table(&o, t);
      kelI_gcFB(&o);
    }
  }
  Object nil;
  set_nil(&nil);
  kelI_gcFB(&nil);
}

int kel_hashcollector(void) {
  KelState *S = kel_current;
  Table *&listhead = S->tables.listhead;
  Table *head = listhead;
  call_fallbacks(S);
  Table *prev = nullptr, *t = listhead;
  if (S->gc.gc_foreign_code) {
    // Mark again from the roots: the fallback may have stored a doomed
    // table anywhere reachable.  Tables made during the calls survive.
    kelI_remark(head);
    for (; t != head; t = t->next_table) {
      t->mark = 0;
      prev = t;
    }
  } else {
    t = head;
  }
  int freed = 0;
  while (t != nullptr) {
    Table *next = t->next_table;
    __builtin_prefetch(next); // its record loads while this one is freed
    if (t->mark != 0) {
      t->mark = 0;
      prev = t;
    } else {
      if (prev == nullptr)
        listhead = next;
      else
        prev->next_table = next;
      hashdelete(t);
      freed++;
    }
    t = next;
  }
  return freed;
}

void kelI_closetables(TableState &ts) {
  for (Table *t = ts.listhead, *next; t != nullptr; t = next) {
    next = t->next_table;
    hashdelete(t);
  }
  ts.listhead = nullptr;
  kelI_free(ts.work);
}

} // namespace kel
