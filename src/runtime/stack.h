// The value stack shared by script and host functions: its storage, the
// current host frame and the saved frames of host blocks.  The calls that
// run on it are in vm/calls.h.
#ifndef KEL_RUNTIME_STACK_H
#define KEL_RUNTIME_STACK_H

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
};

void kelI_openstack(StackState &st);
void kelI_closestack(StackState &st);

inline int stack_index(const StackState &st, const Object *o) { return (int)(o - st.stack); }

void growstack(void);
// After an error has unwound: once the top is below the size the stack has
// before it reaches its limit, a limit raised by overflows is the configured
// one again and the stack that size, so that every overflow behaves alike.
void kelI_settlestack(StackState &st);
// Push one value, keeping a free slot at top.
inline void incr_top(StackState &st) {
  if (++st.top >= st.stackLimit) growstack();
}
void adjust_top(int n);
void open_stack(int n);
// Visits every slot from the top down (the collector's first roots).
void kel_travstack(int (*visit)(Object *));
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

} // namespace kel

#endif
