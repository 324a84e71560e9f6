// The fallback table (the handlers the interpreter calls for what it cannot
// do itself, replaced by name with `setfallback') and the reference table
// through which host code keeps values alive or watches them.  Both are
// roots of the collector.
#include <stdio.h>
#include <string.h>
#include "runtime/fallbacks.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/values.h"
#include "runtime/stack.h"
#include "runtime/state.h"

namespace kel {

#define HANDLER(fn) {TAG_CFUNCTION, {.f = fn}}

static const FallbackEntry default_fallbacks[NUM_FALLBACKS] = {
    {"error", HANDLER(errorFB), 1, 0},
    {"index", HANDLER(indexFB), 2, 1},
    {"gettable", HANDLER(gettableFB), 2, 1},
    {"arith", HANDLER(arithFB), 3, 1},
    {"order", HANDLER(orderFB), 3, 1},
    {"concat", HANDLER(concatFB), 2, 1},
    {"settable", HANDLER(gettableFB), 3, 0},
    {"gc", HANDLER(GDFB), 1, 0},
    {"function", HANDLER(funcFB), -1, -1},
    {"getglobal", HANDLER(indexFB), 1, 1},
};

#undef HANDLER

void kelI_openfallbacks(FallbackState &fb) {
  fb = FallbackState{};
  for (int i = 0; i < NUM_FALLBACKS; i++) fb.kelI_fallBacks[i] = default_fallbacks[i];
}

void kelI_closefallbacks(FallbackState &fb) { kelI_free(fb.refArray); }

int kelI_findfallback(const char *name) {
  const FallbackEntry *kelI_fallBacks = kel_current->fallbacks.kelI_fallBacks;
  for (int i = 0; i < NUM_FALLBACKS; i++)
    if (strcmp(kelI_fallBacks[i].event_name, name) == 0) return i;
  return -1;
}

const char *kelI_travfallbacks(int (*test)(Object *)) {
  FallbackEntry *kelI_fallBacks = kel_current->fallbacks.kelI_fallBacks;
  for (int i = 0; i < NUM_FALLBACKS; i++)
    if (test(&kelI_fallBacks[i].handler)) return kelI_fallBacks[i].event_name;
  return nullptr;
}

// ---- references ---------------------------------------------------------------

// The value of the nil reference, -1, shared by every state.
static const Object nul = {TAG_NIL, {.p = nullptr}};

int kelI_ref(const Object *o, int lock) {
  if (o->tag == TAG_NIL) return -1;
  FallbackState &fb = kel_current->fallbacks;
  Object value = *o; // o may lie in the stack; growing below does not move it, but be plain
  int r = 0;
  while (r < fb.refSize && fb.refArray[r].status != REF_FREE) r++;
  if (r == fb.refSize) {
    int old = fb.refSize;
    fb.refSize = (int)growvector(&fb.refArray, (unsigned long)fb.refSize, "reference table overflow", 65533);
    for (int i = old; i < fb.refSize; i++) fb.refArray[i].status = REF_FREE;
    r = old;
  }
  fb.refArray[r].value = value;
  fb.refArray[r].status = lock ? REF_LOCKED : REF_WEAK;
  if (!lock) fb.weak_refs_held++;
  return r;
}

const Object *kelI_getref(int ref) {
  if (ref == -1) return &nul;
  FallbackState &fb = kel_current->fallbacks;
  if (ref < 0 || ref >= fb.refSize) return nullptr;
  if (fb.refArray[ref].status == REF_LOCKED || fb.refArray[ref].status == REF_WEAK) return &fb.refArray[ref].value;
  return nullptr;
}

void kelI_travlock(int (*test)(Object *)) {
  FallbackState &fb = kel_current->fallbacks;
  for (int i = 0; i < fb.refSize; i++)
    if (fb.refArray[i].status == REF_LOCKED) test(&fb.refArray[i].value);
}

// A cleared reference shows nothing more of any collection.
static void clear(FallbackState &fb, RefEntry *e) {
  e->status = REF_CLEARED;
  fb.weak_refs_held--;
}

void kelI_invalidaterefs(void) {
  FallbackState &fb = kel_current->fallbacks;
  for (int i = 0; i < fb.refSize; i++)
    if (fb.refArray[i].status == REF_WEAK && !kelI_ismarked(&fb.refArray[i].value)) clear(fb, &fb.refArray[i]);
}

void kelI_invalidatedoomed(void) {
  FallbackState &fb = kel_current->fallbacks;
  // Strings are past their sweep (every survivor has mark 0 again), so only
  // tables and functions can still be doomed here.
  for (int i = 0; i < fb.refSize; i++) {
    RefEntry *e = &fb.refArray[i];
    if (e->status != REF_WEAK) continue;
    if ((e->value.tag == TAG_TABLE || e->value.tag == TAG_FUNCTION) && !kelI_ismarked(&e->value)) clear(fb, e);
  }
}

} // namespace kel


