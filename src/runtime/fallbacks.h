// Fallbacks (handlers the interpreter calls for operations it cannot perform
// itself) and the reference table through which host code keeps values.
#ifndef KEL_RUNTIME_FALLBACKS_H
#define KEL_RUNTIME_FALLBACKS_H

#include "kel.h"

namespace kel {

struct FallbackEntry {
  const char *event_name;
  Object handler;
  int arg_count;
  int result_count;
};

enum {
  FB_ERROR = 0, FB_INDEX, FB_GETTABLE, FB_ARITH, FB_ORDER, FB_CONCAT,
  FB_SETTABLE, FB_GC, FB_FUNCTION, FB_GETGLOBAL, NUM_FALLBACKS
};

enum { REF_LOCKED = 0, REF_WEAK = 1, REF_FREE = 2, REF_CLEARED = 3 };

struct RefEntry {
  Object value;
  int status;
};

// The fallbacks' and references' part of the interpreter state.
struct FallbackState {
  FallbackEntry kelI_fallBacks[NUM_FALLBACKS];
  RefEntry *refArray;
  int refSize;
  // Entries in state REF_WEAK: while there is one, a host can tell when a
  // collection runs, so collections keep to the count-based trigger.
  int weak_refs_held;
};
// The default handlers installed.
void kelI_openfallbacks(FallbackState &fb);
void kelI_closefallbacks(FallbackState &fb);

// The index of the fallback of that name, or -1.
int kelI_findfallback(const char *name);
const char *kelI_travfallbacks(int (*test)(Object *));
int kelI_ref(const Object *o, int lock);
const Object *kelI_getref(int ref);
void kelI_travlock(int (*test)(Object *));
void kelI_invalidaterefs(void);
// After the second marking pass: clears weak references to tables and
// functions that the table and function sweeps are about to free.
void kelI_invalidatedoomed(void);

// The default handlers (host functions of the built-in library).
void errorFB(void);
void indexFB(void);
void gettableFB(void);
void arithFB(void);
void concatFB(void);
void orderFB(void);
void GDFB(void);
void funcFB(void);

} // namespace kel

#endif
