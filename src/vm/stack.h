// The value stack shared by script and host functions, the current host
// frame, saved frames of host blocks, and the call sequence.
#ifndef KEL_VM_STACK_H
#define KEL_VM_STACK_H

#include <stdint.h>
#include "kel.h"

namespace kel {

struct CallFrame {
  int base;  // first slot above the values this frame has fixed
  int count; // values that kel_getparam reaches
  int first; // the slot of the first of them: the arguments, or the last call's results
};

extern Object *stack;      // first slot
extern Object *top;        // first free slot; always below stackLimit
extern Object *stackLimit; // one past the last allocated slot
extern CallFrame CLS_current;
constexpr int MAX_C_BLOCKS = 10;
extern CallFrame Cblocks[MAX_C_BLOCKS];
extern int numCblocks;

inline int stack_index(const Object *o) { return (int)(o - stack); }

void growstack(void);
// Puts the growth limit back where it starts, for a host that runs
// independent scripts one after another (each recovered overflow raises it).
void kelI_resetstacklimit(void);
// Push one value, keeping a free slot at top.
inline void incr_top(void) {
  if (++top >= stackLimit) growstack();
}
void adjust_top(int n);
void open_stack(int n);
// Runs the function in slot base-1 (a script or host function, or anything
// else through the "function" fallback) with the arguments from base to the
// top; returns the stack index of its first result.
int call_function(int base);

// The call sequence: afterwards exactly `wanted' results (all of them for
// ALL_RESULTS) occupy the function's slot and upwards.
inline void finish_call(int base, int first, int wanted) {
  Object *results = stack + first;
  if (wanted != ALL_RESULTS && top - results != wanted) {
    adjust_top(first + wanted);
    results = stack + first; // the stack may have moved
  }
  Object *dest = stack + base - 1; // below the results: copying upwards is safe
  Object *end = top;
  if (end - results == 1) { // most calls: a loop would cost more than the copy
    *dest = *results;
    top = dest + 1;
    return;
  }
  while (results < end) *dest++ = *results++;
  top = dest;
}
inline void do_call(int base, int wanted) { finish_call(base, call_function(base), wanted); }

// Whether a call made from the frame holding `here' may take the fast path:
// it has host stack left and no limit is active.  kelI_checkcstack sets the
// guard up on first use (until then the bound is the highest address, so
// every call asks it) and raises past it; while a limit is active the bound
// stays the highest address, so that every call asks it to check the limits
// too.
extern uintptr_t c_stack_soft;
extern uintptr_t c_stack_bound; // the guard's own bound, below which a call raises; 0 until set up
inline bool c_stack_left(char *here) { return (uintptr_t)here >= c_stack_soft; }
void kelI_checkcstack(char *here);
// Sets c_stack_soft from the guard's bound and whether limits are active.
void kelI_armcallchecks(void);
int callC(HostFunction f, int base);
void callFB(int fallback);
void adjust_varargs(int first);
inline Object *kelI_Address(ObjectHandle h) { return stack + (h - 1); }
// The slot a host handle names, or null for NOOBJECT and any handle that names
// no slot below the top: the one check of a handle that every accessor makes.
inline Object *kelI_slot(ObjectHandle h) {
  return h > 0 && h <= (ObjectHandle)(top - stack) ? kelI_Address(h) : nullptr;
}
// The slot of the running host function's parameter n, or null where
// kel_getparam gives NOOBJECT.  Fetches fix values above the parameters
// without moving them, so the parameters stay reachable.
inline Object *kelI_param(int n) {
  if (n < 1 || n > CLS_current.count) return nullptr;
  return stack + (CLS_current.first + n - 1);
}
// Called when an unwind reaches a protected call: the host stack is shallow again.
void kelI_resetcstack(void);

} // namespace kel

#endif
