// The mark-and-sweep collector and its trigger.
#ifndef KEL_RUNTIME_COLLECTOR_H
#define KEL_RUNTIME_COLLECTOR_H

#include "config.h"
#include "kel.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/values.h"

namespace kel {

// The collector's part of the interpreter state (its trigger is the heap's:
// see HeapState).
struct CollectorState {
  unsigned int gc_cycles; // completed collections, so callers can tell one ran
  bool gc_running;
  // Above 0 while the compiler runs; see kel_pack.
  int gc_defer_code;
  // The mark value tables receive: 1 while marking from the roots, 2 while
  // marking again after a gc fallback ran code (that pass leaves strings alone).
  int gc_mark_value;
  // Set for a cycle whose gc fallback is not the default: code runs inside it.
  bool gc_foreign_code;
  // Values a collection for room keeps alive besides the roots; see
  // kelI_collectforroom.
  Object kept[2];
  // Entities freed by collections off the count-based schedule (the pace's
  // and the cap's) since the last one on it, which subtracts them: the count
  // trigger then sees what it would have seen had they all been freed there.
  unsigned int unscheduled_freed;
};
void kelI_opencollector(CollectorState &gc);

// While one lives, a collection whose gc fallback would run code waits (see
// kel_pack): around a compilation, whose state that code could overwrite by
// compiling another source, and around what must not raise.
struct CollectionsDeferred {
  CollectorState &gc;
  explicit CollectionsDeferred(CollectorState &g) : gc(g) { gc.gc_defer_code++; }
  ~CollectionsDeferred() { gc.gc_defer_code--; }
  CollectionsDeferred(const CollectionsDeferred &) = delete;
  CollectionsDeferred &operator=(const CollectionsDeferred &) = delete;
};

int kel_markobject(Object *o);
// What marking o does: a string (only in the first pass: the second comes
// after the string sweep) and a function record are marked at once, a table
// goes to `table', which queues it.
template <class TableMark>
inline void mark_value(const Object *o, int mark_value, TableMark table) {
  switch (o->tag) {
    case TAG_STRING: {
      InternedString *s = svalue(o);
      if (mark_value == 1 && s->mark == 0) s->mark = 1;
      break;
    }
    case TAG_TABLE:
      table(avalue(o));
      break;
    case TAG_FUNCTION:
    case TAG_FRAME: {
      TFunc *f = fvalue(o);
      if (f->mark == 0) f->mark = 1;
      break;
    }
    default:
      break;
  }
}
// The second marking pass: the roots, then the tables listed before `stop'
// (those created while the gc fallback ran, which survive this cycle).
struct Table;
void kelI_remark(Table *stop);
int kelI_ismarked(const Object *o);
int kelI_collectgarbage(void);
void kel_pack(void);
// A full collection now, off the count's schedule, unless one may not run
// here (one runs already, or its gc fallback would run code while the
// compiler runs); whether it ran.
bool kelI_collectnow(void);

// ---- when collections run ----------------------------------------------
// By the count, as always: at the creation that brings nentity to block.
// While nothing can see a collection run (the default gc fallback, no call
// hook, no weak reference held), also by the bytes in use: once they pass
// twice what the last collection left, or that plus the floor, at a counted
// creation or where a table's slots grow.  A program whose garbage is a few
// large tables would otherwise hold many of them before the count falls due.
// Such a collection leaves nentity and block as they were: the count-based
// points stay the ones the count alone gives, for an observer that comes
// later.  The memory module reports the bytes passing the pace
// (kelI_pacedue), which brings collect_at down to 0 until the next check,
// so that the check itself tests nothing more.
constexpr unsigned long long GC_PACE_FLOOR = 8ull << 20;
void kelI_pacedue(void);

// The collection of a check that found one due; see kelI_packfor.
void kelI_packcollect(unsigned int old, unsigned long bytes);
// Whether a check with the count at `old' may collect (when one may run at
// all).  Besides the count reaching the threshold, a memory cap that the
// creation's bytes would pass asks for one before: a cap is there to be kept.
inline bool pack_due(const HeapState &h, unsigned int old, unsigned long bytes) {
  return KEL_GC_STRESS || old >= h.collect_at || (int64_t)bytes > h.mem_room;
}
// kel_pack for a creation that then allocates `bytes'.
inline void kelI_packfor(HeapState &h, unsigned long bytes) {
  unsigned int old = h.nentity++;
  if (pack_due(h, old, bytes)) kelI_packcollect(old, bytes);
}
// Makes the next check collect: an allocation was refused where no
// collection could run, and garbage may be what fills the cap.
void kelI_collectsoon(void);
// A full collection before a table's slots grow, if one may run there: only
// when it would run no code (the default gc fallback, no call hook), for the
// cap or for the pace.  The table and the key being stored in it are kept
// alive whether the roots reach them or not.
void kelI_collectforroom(Table *t, const Object *key, unsigned long bytes);
// The growth of t's slots to `bytes' for the new key: the cheap tests first.
// (The stress build collects at every growth that may.)
inline void kelI_beforegrowth(const HeapState &h, Table *t, const Object *key, unsigned long bytes) {
  if (KEL_GC_STRESS || !kelI_fits(h, bytes) || kelI_pacepassed(h)) kelI_collectforroom(t, key, bytes);
}
// Held by a creation from after its check until the new record exists: if
// the allocation is refused, the count goes back, so that refusals do not
// swell nentity.  (An error from the check's own gc fallback leaves the
// creation counted, as it always has.)
struct CountedCreation {
  HeapState &h;
  bool made = false;
  explicit CountedCreation(HeapState &heap) : h(heap) {}
  ~CountedCreation() {
    if (!made) h.nentity--;
  }
};
// Whether the next kelI_packfor(bytes) collects and its gc fallback runs host
// or script code, which may reuse any scratch buffer a caller's text lies in.
// The cheap test first: most checks collect nothing.
bool kelI_collectionrunscode(void);
inline bool kelI_packmayruncode(const HeapState &h, unsigned long bytes) {
  return pack_due(h, h.nentity, bytes) && kelI_collectionrunscode();
}

} // namespace kel

#endif
