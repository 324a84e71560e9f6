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
#include "vm/api.h"
#include "vm/stack.h"
#include "runtime/state.h"

namespace kel {

void errorFB(void) {
  ObjectHandle m = kel_getparam(1);
  if (kel_isstring(m))
    fprintf(stderr, "kel: %s\n", kel_getstring(m));
  else
    fprintf(stderr, "kel: unknown error\n");
}

void indexFB(void) {
  kel_pushnil();
}

void gettableFB(void) {
  kel_error("indexed expression not a table");
}

void arithFB(void) {
  kel_error("unexpected type at conversion to number");
}

void concatFB(void) {
  kel_error("unexpected type at conversion to string");
}

void orderFB(void) {
  kel_error("unexpected type at comparison");
}

void GDFB(void) {}

void funcFB(void) {
  kel_error("call expression not a function");
}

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

void kelI_setfallback(void) {
  FallbackEntry *kelI_fallBacks = kel_current->fallbacks.kelI_fallBacks;
  ObjectHandle name = kel_getparam(1), func = kel_getparam(2);
  const char *text = kel_isstring(name) ? kel_getstring(name) : nullptr;
  if (text == nullptr || !kel_isfunction(func))
    kel_error("incorrect argument to function `setfallback'");
  int i = 0;
  while (i < NUM_FALLBACKS && strcmp(kelI_fallBacks[i].event_name, text) != 0) i++;
  if (i == NUM_FALLBACKS) kel_error("incorrect argument to function `setfallback'");
  Object previous = kelI_fallBacks[i].handler;
  kelI_pushobject(&previous);
  // Read through the handle after the push: the push may move the stack.
  kelI_fallBacks[i].handler = *kelI_Address(kel_current->stack, func);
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

extern "C" void kel_unref(int ref) {
  kel::FallbackState &fb = kel::api_state()->fallbacks;
  if (ref < 0 || ref >= fb.refSize) return;
  if (fb.refArray[ref].status == kel::REF_WEAK) fb.weak_refs_held--;
  fb.refArray[ref].status = kel::REF_FREE;
}
