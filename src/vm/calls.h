// Calls on the value stack: the call sequence, the host stack guard, the
// calls of host functions and fallbacks, and the host blocks.
#ifndef KEL_VM_CALLS_H
#define KEL_VM_CALLS_H

#include <stddef.h>
#include <stdint.h>
#include "kel.h"
#include "runtime/stack.h"

namespace kel {

// The host stack guard's part of the interpreter state (see
// kelI_checkcstack): the thread's stack as the state last measured it.  A
// state handed to another thread measures again.
struct StackGuard {
  uintptr_t c_stack_soft;  // below this a call takes its slow path
  uintptr_t c_stack_bound; // below this a call raises; 0 until measured
  char *c_stack_hard;      // below this even the error report gives up
  bool c_overflow_reported;
};
void kelI_openguard(StackGuard &g);

// Runs the function in slot base-1 (a script or host function, or anything
// else through the "function" fallback) with the arguments from base to the
// top; returns the stack index of its first result.
int call_function(int base);

// The call sequence's last step, for every path a call takes: the results
// from `results' up to *top move down to dest (below them, so copying
// upwards is safe), `wanted' of them or all of them for ALL_RESULTS, and
// *top becomes the slot after them.  False, with nothing moved, where there
// are fewer than `wanted': they are filled in first, which may grow the stack.
[[gnu::always_inline]] inline bool move_results(Object *dest, const Object *results, Object **top, int wanted) {
  if (wanted == 1) { // most calls: a loop would cost more than the copy
    if (*top <= results) return false;
    *dest = *results;
    *top = dest + 1;
    return true;
  }
  const Object *end = *top;
  if (wanted != ALL_RESULTS) {
    if (*top - results < wanted) return false;
    end = results + wanted;
  }
  if (end - results == 1) {
    *dest = *results;
    *top = dest + 1;
    return true;
  }
  while (results < end) *dest++ = *results++;
  *top = dest;
  return true;
}
// Afterwards exactly `wanted' results (all of them for ALL_RESULTS) occupy
// the function's slot, base - 1, and upwards.
inline void finish_call(StackState &st, int base, int first, int wanted) {
  if (!move_results(st.stack + base - 1, st.stack + first, &st.top, wanted)) {
    adjust_top(first + wanted); // the missing results are nil
    move_results(st.stack + base - 1, st.stack + first, &st.top, wanted);
  }
}
void do_call(int base, int wanted);

// Whether a call made from the frame holding `here' has host stack left for
// a new activation or a host function.  kelI_checkcstack measures the
// thread's stack on first use (until then the bound is the highest address,
// so every such call asks it) and raises past the bound.
inline bool c_stack_left(const StackGuard &g, char *here) { return (uintptr_t)here >= g.c_stack_soft; }
void kelI_checkcstack(char *here);
// Forget the measured stack: the state now runs on another thread.
void kelI_remeasurecstack(StackGuard &g);
// The calling thread's stack, measured once per thread (here: an address on it).
void kelI_threadstack(char *here, char **lowest, size_t *size);
int callC(KelState *S, HostFunction f, int base);
void callFB(int fallback);
void adjust_varargs(int first);
// Called when an unwind reaches a protected call: the host stack is shallow again.
void kelI_resetcstack(void);

} // namespace kel

#endif
