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

FallbackEntry kelI_fallBacks[NUM_FALLBACKS] = {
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

void kelI_setfallback(void) {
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
  kelI_fallBacks[i].handler = *kelI_Address(func);
}

const char *kelI_travfallbacks(int (*test)(Object *)) {
  for (int i = 0; i < NUM_FALLBACKS; i++)
    if (test(&kelI_fallBacks[i].handler)) return kelI_fallBacks[i].event_name;
  return nullptr;
}

// ---- references ---------------------------------------------------------------

RefEntry *refArray = nullptr;
int refSize = 0;
int weak_refs_held = 0;

static Object nul = {TAG_NIL, {.p = nullptr}};

int kelI_ref(const Object *o, int lock) {
  if (o->tag == TAG_NIL) return -1;
  Object value = *o; // o may lie in the stack; growing below does not move it, but be plain
  int r = 0;
  while (r < refSize && refArray[r].status != REF_FREE) r++;
  if (r == refSize) {
    int old = refSize;
    refSize = (int)growvector(&refArray, (unsigned long)refSize, "reference table overflow", 65533);
    for (int i = old; i < refSize; i++) refArray[i].status = REF_FREE;
    r = old;
  }
  refArray[r].value = value;
  refArray[r].status = lock ? REF_LOCKED : REF_WEAK;
  if (!lock) weak_refs_held++;
  return r;
}

Object *kelI_getref(int ref) {
  if (ref == -1) return &nul;
  if (ref < 0 || ref >= refSize) return nullptr;
  if (refArray[ref].status == REF_LOCKED || refArray[ref].status == REF_WEAK) return &refArray[ref].value;
  return nullptr;
}

void kelI_travlock(int (*test)(Object *)) {
  for (int i = 0; i < refSize; i++)
    if (refArray[i].status == REF_LOCKED) test(&refArray[i].value);
}

// A cleared reference shows nothing more of any collection.
static void clear(RefEntry *e) {
  e->status = REF_CLEARED;
  weak_refs_held--;
}

void kelI_invalidaterefs(void) {
  for (int i = 0; i < refSize; i++)
    if (refArray[i].status == REF_WEAK && !kelI_ismarked(&refArray[i].value)) clear(&refArray[i]);
}

void kelI_invalidatedoomed(void) {
  // Strings are past their sweep (every survivor has mark 0 again), so only
  // tables and functions can still be doomed here.
  for (int i = 0; i < refSize; i++) {
    RefEntry *e = &refArray[i];
    if (e->status != REF_WEAK) continue;
    if ((e->value.tag == TAG_TABLE || e->value.tag == TAG_FUNCTION) && !kelI_ismarked(&e->value)) clear(e);
  }
}

} // namespace kel

extern "C" void kel_unref(int ref) {
  if (ref < 0 || ref >= kel::refSize) return;
  if (kel::refArray[ref].status == kel::REF_WEAK) kel::weak_refs_held--;
  kel::refArray[ref].status = kel::REF_FREE;
}
