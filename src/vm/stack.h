// The value stack shared by script and host functions, the current host
// frame, saved frames of host blocks, and the call sequence.
#ifndef KEL_VM_STACK_H
#define KEL_VM_STACK_H

#include <stddef.h>
#include <stdint.h>
#include "kel.h"

namespace kel {

struct CallFrame {
  int base;  // first slot above the values this frame has fixed
  int count; // values that kel_getparam reaches
  int first; // the slot of the first of them: the arguments, or the last call's results
};

constexpr int MAX_C_BLOCKS = 10;

// The stack's part of the interpreter state.  Positions that must survive a
// push are kept as indices: the stack moves when it grows.
struct StackState {
  Object *stack;      // first slot
  Object *top;        // first free slot; always below stackLimit
  Object *stackLimit; // one past the last allocated slot
  unsigned long stack_size;
  int limit;          // growth limit in slots; raised at each overflow
  CallFrame CLS_current;
  CallFrame Cblocks[MAX_C_BLOCKS];
  int numCblocks;
  // The host stack guard (see kelI_checkcstack): the thread's stack as the
  // state last measured it.  A state handed to another thread measures again.
  uintptr_t c_stack_soft;  // below this a call takes its slow path
  uintptr_t c_stack_bound; // below this a call raises; 0 until measured
  char *c_stack_hard;      // below this even the error report gives up
  bool c_overflow_reported;
};

void kelI_openstack(StackState &st);
void kelI_closestack(StackState &st);

inline int stack_index(const StackState &st, const Object *o) { return (int)(o - st.stack); }

void growstack(void);
// Push one value, keeping a free slot at top.
inline void incr_top(StackState &st) {
  if (++st.top >= st.stackLimit) growstack();
}
void adjust_top(int n);
void open_stack(int n);
// Runs the function in slot base-1 (a script or host function, or anything
// else through the "function" fallback) with the arguments from base to the
// top; returns the stack index of its first result.
int call_function(int base);

// The call sequence: afterwards exactly `wanted' results (all of them for
// ALL_RESULTS) occupy the function's slot and upwards.
inline void finish_call(StackState &st, int base, int first, int wanted) {
  Object *results = st.stack + first;
  if (wanted != ALL_RESULTS && st.top - results != wanted) {
    adjust_top(first + wanted);
    results = st.stack + first; // the stack may have moved
  }
  Object *dest = st.stack + base - 1; // below the results: copying upwards is safe
  Object *end = st.top;
  if (end - results == 1) { // most calls: a loop would cost more than the copy
    *dest = *results;
    st.top = dest + 1;
    return;
  }
  while (results < end) *dest++ = *results++;
  st.top = dest;
}
void do_call(int base, int wanted);

// Whether a call made from the frame holding `here' has host stack left for
// a new activation or a host function.  kelI_checkcstack measures the
// thread's stack on first use (until then the bound is the highest address,
// so every such call asks it) and raises past the bound.
inline bool c_stack_left(const StackState &st, char *here) { return (uintptr_t)here >= st.c_stack_soft; }
void kelI_checkcstack(char *here);
// Forget the measured stack: the state now runs on another thread.
void kelI_remeasurecstack(StackState &st);
// The calling thread's stack, measured once per thread (here: an address on it).
void kelI_threadstack(char *here, char **lowest, size_t *size);
int callC(KelState *S, HostFunction f, int base);
void callFB(int fallback);
void adjust_varargs(int first);
inline Object *kelI_Address(const StackState &st, ObjectHandle h) { return st.stack + (h - 1); }
// The slot a host handle names, or null for NOOBJECT and any handle that names
// no slot below the top: the one check of a handle that every accessor makes.
// A handle of another state is checked against this state's stack only.
inline Object *kelI_slot(const StackState &st, ObjectHandle h) {
  return h > 0 && h <= (ObjectHandle)(st.top - st.stack) ? kelI_Address(st, h) : nullptr;
}
// The slot of the running host function's parameter n, or null where
// kel_getparam gives NOOBJECT.  Fetches fix values above the parameters
// without moving them, so the parameters stay reachable.
inline Object *kelI_param(const StackState &st, int n) {
  if (n < 1 || n > st.CLS_current.count) return nullptr;
  return st.stack + (st.CLS_current.first + n - 1);
}
// Called when an unwind reaches a protected call: the host stack is shallow again.
void kelI_resetcstack(void);

} // namespace kel

#endif
