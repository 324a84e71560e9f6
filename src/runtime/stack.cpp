// The value stack's storage.  Script and host functions share one stack; a
// frame is only an index range of it, so a call allocates nothing.
// Positions that must survive a push are indices: the stack moves when it
// grows.
#include "runtime/stack.h"
#include "runtime/memory.h"
#include "runtime/state.h"
#include "runtime/values.h"

namespace kel {

constexpr int STACK_LIMIT = 6000;
// The size the growth reaches last before the limit: 128 doubled until the
// next doubling would pass it.
constexpr unsigned long SIZE_BELOW_LIMIT = 4096;

// 128 slots at first; the growth below starts from there.
void kelI_openstack(StackState &st) {
  st = StackState{};
  st.stack_size = 128;
  st.stack = (Object *)kelI_forcerealloc(nullptr, st.stack_size * sizeof(Object));
  st.top = st.stack;
  st.stackLimit = st.stack + st.stack_size;
  st.limit = STACK_LIMIT;
}

void kelI_settlestack(StackState &st) {
  if (st.limit == STACK_LIMIT || st.top - st.stack >= (long)SIZE_BELOW_LIMIT) return;
  int t = stack_index(st, st.top);
  st.stack = (Object *)kelI_realloc(st.stack, SIZE_BELOW_LIMIT * sizeof(Object)); // smaller: never refused
  st.stack_size = SIZE_BELOW_LIMIT;
  st.stackLimit = st.stack + st.stack_size;
  st.top = st.stack + t;
  st.limit = STACK_LIMIT;
}

void kelI_closestack(StackState &st) {
  kelI_free(st.stack);
  st.stack = st.top = st.stackLimit = nullptr;
}

// 128, 256, ... 4096, then 6100 with an error; every later overflow adds
// 100 slots and raises again, which leaves room for the error fallback and
// the recovery code.  While an error is being reported the stack may take
// those 100 slots without a second overflow, so that an error raised with
// the stack just full (a host-stack overflow, say) still reaches the
// fallback; past them growvector itself refuses.  The stack grows whatever
// the memory cap: it is counted, but a push that failed would leave no slot
// for the error report, and its own limit bounds it.
void growstack(void) {
  KelState *S = kel_current;
  StackState &st = S->stack;
  if (st.stack_size >= (unsigned long)st.limit + 100) {
    // The spare slots are taken too (an error report that recursed): the
    // push that came here is refused, and the free slot at the top is kept
    // for whoever handles the error.
    if (st.top >= st.stackLimit) st.top = st.stackLimit - 1;
    kel_error("stack size overflow");
  }
  int t = stack_index(st, st.top);
  {
    CapLifted lifted;
    st.stack_size = growvector(&st.stack, st.stack_size, "stack size overflow", (unsigned long)st.limit + 100);
  }
  st.stackLimit = st.stack + st.stack_size;
  st.top = st.stack + t;
  if (st.stack_size >= (unsigned long)st.limit && S->errors.reporting == 0) {
    st.limit = (int)st.stack_size;
    kel_error("stack size overflow");
  }
}

void adjust_top(int n) {
  StackState &st = kel_current->stack;
  while (st.stack + n >= st.stackLimit) growstack();
  Object *target = st.stack + n;
  while (st.top < target) (st.top++)->tag = TAG_NIL;
  st.top = target;
}

void open_stack(int n) {
  StackState &st = kel_current->stack;
  for (int i = 0; i < n; i++) st.top[-i] = st.top[-i - 1];
  incr_top(st);
}

void kel_travstack(int (*visit)(Object *)) {
  StackState &st = kel_current->stack;
  for (Object *o = st.top - 1; o >= st.stack; o--) visit(o);
}

} // namespace kel
