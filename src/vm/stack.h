// The value stack shared by script and host functions, the current host
// frame, saved frames of host blocks, and the call sequence.
#ifndef KEL_VM_STACK_H
#define KEL_VM_STACK_H

#include "kel.h"

namespace kel {

struct CallFrame {
  int base;  // first slot above the values this frame has fixed
  int count; // values directly below base that kel_getparam reaches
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
// Push one value, keeping a free slot at top.
inline void incr_top(void) {
  if (++top >= stackLimit) growstack();
}
void adjust_top(int n);
void open_stack(int n);
void do_call(int base, int wanted);
int callC(HostFunction f, int base);
void callFB(int fallback);
void adjust_varargs(int first);
inline Object *kelI_Address(ObjectHandle h) { return stack + (h - 1); }
// Called when an unwind reaches a protected call: the host stack is shallow again.
void kelI_resetcstack(void);

} // namespace kel

#endif
