// The mark-and-sweep collector.  A cycle runs inside kel_pack, at the
// creation that reaches the threshold:
//   1. mark from the roots, in order: the value stack (top down), the global
//      values, the locked references, the fallback handlers;
//   2. clear weak references to what was not marked;
//   3. free the global entries nothing needs (symbols.h), then sweep strings;
//   4. call the gc fallback for each unmarked table and once with nil, then
//      sweep tables;
//   5. sweep function records, then free the constant entries no live code
//      names.
// When the gc fallback is not the default, code runs inside step 4, so the
// cycle also keeps the strings of doomed tables alive through step 3 and
// marks again from the roots before the table sweep: whatever that code made
// reachable survives.  No collection starts while one runs.
// Cycles fall due by the count of creations, and while nothing can see them
// run, also by the bytes in use (the pace) at a creation or a table's
// growth; see collector.h.
#include "runtime/collector.h"
#include "config.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/values.h"
#include "runtime/stack.h"
#include "runtime/state.h"

namespace kel {

void kelI_opencollector(CollectorState &gc) {
  gc = CollectorState{};
  gc.gc_mark_value = 1;
}

int kel_markobject(Object *o) {
  mark_value(o, kel_current->gc.gc_mark_value, kel_hashmark);
  return 0;
}

int kelI_ismarked(const Object *o) {
  switch (o->tag) {
    case TAG_STRING: return svalue(o)->mark != 0 || kelI_stringheld(svalue(o));
    case TAG_FUNCTION: return fvalue(o)->mark;
    case TAG_TABLE: return avalue(o)->mark;
    default: return 1;
  }
}

static void mark_roots(KelState *S) {
  kel_travstack(kel_markobject);
  kelI_markglobals();
  kelI_travlock(kel_markobject);
  kelI_travfallbacks(kel_markobject);
  for (Object &o : S->gc.kept) kel_markobject(&o);
}

void kelI_remark(Table *stop) {
  KelState *S = kel_current;
  S->gc.gc_mark_value = 2;
  mark_roots(S);
  for (Table *t = S->tables.listhead; t != nullptr && t != stop; t = t->next_table) {
    Object o;
    set_table(&o, t);
    kel_markobject(&o);
  }
  S->gc.gc_mark_value = 1;
  kelI_invalidatedoomed();
}

static void keep_string(Object *o) {
  if (o->tag == TAG_STRING && svalue(o)->mark == 0) svalue(o)->mark = 1;
}

// The gc fallback will look into the doomed tables after the string sweep;
// their strings must still be there.  The tables themselves stay unmarked.
static void keep_doomed_strings(KelState *S) {
  for (Table *t = S->tables.listhead; t != nullptr; t = t->next_table) {
    if (t->mark != 0) continue;
    for (int i = 0; i < t->node_count; i++) {
      Node *n = &t->nodes[i];
      if (n->key.tag == TAG_NIL) continue;
      keep_string(&n->key);
      keep_string(&n->value);
    }
  }
}

// An error raised by the gc fallback leaves the cycle half done: nothing has
// been freed since the string sweep, so clearing every mark lets the next
// cycle start clean.  The counts stay as they were.
struct CollectionGuard {
  KelState *S;
  bool finished = false;
  ~CollectionGuard() {
    if (finished) return;
    S->gc.gc_running = false;
    S->gc.gc_foreign_code = false;
    S->gc.gc_mark_value = 1;
    kelI_resetmarking();
    for (Table *t = S->tables.listhead; t != nullptr; t = t->next_table) t->mark = 0;
    for (TFunc *f = S->functions.function_root; f != nullptr; f = f->next_function) f->mark = 0;
    for (int i = 0; i < NUM_STRING_SETS; i++) {
      StringSet *set = &S->strings.string_root[i];
      for (int j = 0; j < set->capacity; j++)
        if (set->slots[j] != nullptr && set->slots[j]->mark == 1) set->slots[j]->mark = 0;
    }
  }
};

// Ends a pending pace; whether there was one.
static bool settle_pace(HeapState &h) {
  if (!h.pace_due) return false;
  h.pace_due = false;
  h.collect_at = h.block;
  return true;
}

// The next collection by bytes: when those in use pass what this one left,
// doubled, or grown by the floor when that is more.
static void set_pace(HeapState &h) {
  settle_pace(h);
  unsigned long long left = kelI_memused();
  kelI_setpace(left + (left > GC_PACE_FLOOR ? left : GC_PACE_FLOOR));
}

int kelI_collectgarbage(void) {
  KelState *S = kel_current;
  CollectorState &gc = S->gc;
  CollectionGuard guard{S};
  gc.gc_running = true;
  gc.gc_mark_value = 1;
  gc.gc_foreign_code = !kelI_defaultgcfallback(S);
  mark_roots(S);
  kelI_invalidaterefs();
  if (gc.gc_foreign_code) keep_doomed_strings(S);
  // The lookups kept (vm/lookup.h) may name what the sweeps free, and those
  // a gc fallback's code keeps meanwhile, what the sweeps after it free.
  S->tables.watched_changes++;
  kelI_sweepsymbols();
  int freed = kel_strcollector();
  freed += kel_hashcollector();
  freed += kelI_funccollector();
  kelI_sweepconstants();
  S->tables.watched_changes++;
  gc.gc_cycles++;
  gc.gc_running = false;
  gc.gc_foreign_code = false;
  guard.finished = true;
  kelI_trimpool();
  set_pace(S->heap);
  return freed;
}

// A cycle whose gc fallback runs code waits while the compiler runs: that
// code could compile another source over the compiler's state.
static bool deferred(const KelState *S) { return S->gc.gc_defer_code > 0 && !kelI_defaultgcfallback(S); }

bool kelI_collectionrunscode(void) {
  const KelState *S = kel_current;
  return !S->gc.gc_running && !kelI_defaultgcfallback(S) && S->gc.gc_defer_code == 0;
}

static void collect_unscheduled(CollectorState &gc) { gc.unscheduled_freed += (unsigned int)kelI_collectgarbage(); }

void kel_pack(void) { kelI_packfor(kel_current->heap, 0); }

bool kelI_collectnow(void) {
  KelState *S = kel_current;
  if (S->gc.gc_running || deferred(S)) return false;
  collect_unscheduled(S->gc);
  return true;
}

void kelI_pacedue(void) {
  KelState *S = kel_current;
  HeapState &h = S->heap;
  if (h.pace_due || S->gc.gc_running) return;
  if (!kelI_collectionsunseen(S)) {
    kelI_holdpace(); // until the next collection: the observed case hears no more of it
    return;
  }
  h.pace_due = true;
  h.collect_at = 0;
}

void kelI_collectsoon(void) {
  HeapState &h = kel_current->heap;
  h.pace_due = false;
  h.collect_at = 0;
}

void kelI_packcollect(unsigned int old, unsigned long bytes) {
  KelState *S = kel_current;
  CollectorState &gc = S->gc;
  HeapState &h = S->heap;
  bool paced = settle_pace(h);
  if (gc.gc_running || deferred(S)) return; // counted; a running cycle is never re-entered
  if (!KEL_GC_STRESS && old < h.collect_at) {
    // Not due by the count: the cap asks (it is kept whoever watches), or
    // the pace does, which waits while anything could see the collection.
    if ((int64_t)bytes > h.mem_room || (paced && kelI_collectionsunseen(S))) collect_unscheduled(gc);
    return;
  }
  unsigned int r = (unsigned int)kelI_collectgarbage() + gc.unscheduled_freed;
  gc.unscheduled_freed = 0;
  h.nentity -= r;
#if !KEL_GC_STRESS
  // Twice the survivors.  old equals block unless a cycle was deferred (old
  // is larger, and block - r could wrap below zero).
  h.block = 2 * (old - r);
#endif
  h.collect_at = h.block;
}

// Only a cycle that calls no gc fallback and no call hook runs no code: then
// the stack cannot move and nothing but the unreachable can change, so the
// table and the key its caller holds are all that must be kept.  The cap's
// collection runs also while a weak reference is held: it comes before a
// refusal, which weighs more.
void kelI_collectforroom(Table *t, const Object *key, unsigned long bytes) {
  KelState *S = kel_current;
  CollectorState &gc = S->gc;
  HeapState &h = S->heap;
  if (gc.gc_running || !kelI_defaultgcfallback(S) || S->errors.callhook != nullptr) return;
  if (kelI_fits(S->heap, bytes)) { // not for the cap: for the pace (or the stress build)
    if (S->fallbacks.weak_refs_held != 0) return;
    // When the growing table holds most of the bytes in use, its growth is
    // what passed the pace, and a collection would mostly mark it to free
    // less than it adds: count it all as live instead.  The next limit,
    // twice the bytes before the growth, lies just above where the growth
    // takes them, so what comes after it (the next table a program builds)
    // soon collects.
    if (!KEL_GC_STRESS && (unsigned long long)t->node_count * sizeof(Node) >= kelI_memused() / 2) {
      set_pace(h);
      return;
    }
  }
  struct Keep {
    Object *kept;
    Keep(Object *k, Table *t, const Object *key) : kept(k) {
      set_table(&kept[0], t);
      kept[1] = *key;
    }
    ~Keep() {
      set_nil(&kept[0]);
      set_nil(&kept[1]);
    }
  } keep(gc.kept, t, key);
  collect_unscheduled(gc);
}

} // namespace kel
