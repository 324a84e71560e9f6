// The value stack, the current host frame and the call sequence.  Script and
// host functions share one stack; a frame is only an index range of it, so a
// call allocates nothing.  Positions that must survive a push are indices:
// the stack moves when it grows.
#include "vm/stack.h"
#include "vm/errors.h"
#include "vm/execute.h"
#include "vm/limits.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/tables.h"
#include "runtime/values.h"
#include "runtime/state.h"

namespace kel {

// 128 slots at first; the growth below starts from there.
void kelI_openstack(StackState &st) {
  st = StackState{};
  st.stack_size = 128;
  st.stack = (Object *)kelI_forcerealloc(nullptr, st.stack_size * sizeof(Object));
  st.top = st.stack;
  st.stackLimit = st.stack + st.stack_size;
  st.limit = 6000;
  st.c_stack_soft = UINTPTR_MAX;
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

// Host stack guard.  Script calls nest host calls, and the value-stack limit
// alone does not bound the host stack (host functions that call back take far
// more of it per level, and each recovered overflow raises the value-stack
// limit), so every call that enters a new activation or a host function
// checks how much host stack is left.

void kelI_remeasurecstack(StackState &st) {
  st.c_stack_bound = 0;
  st.c_stack_soft = UINTPTR_MAX;
}

// Out of line, as is the overflow below: the check itself should need no frame.
[[gnu::noinline]] static void init_c_stack_guard(StackState &st, char *here) {
  char *lowest;
  size_t size;
  kelI_threadstack(here, &lowest, &size);
  size_t margin = size / 8 < (256u << 10) ? (256u << 10) : size / 8;
  if (margin > size / 2) margin = size / 2;
  st.c_stack_bound = (uintptr_t)(lowest + margin);
  st.c_stack_hard = lowest + margin / 4;
  st.c_stack_soft = st.c_stack_bound;
}

// While an error is being reported, the report may use the margin below
// the bound, as it may use the value stack's spare slots: an error raised
// with the host stack nearly spent by something else still reaches the
// fallback as itself.
[[gnu::noinline]] static void c_stack_overflow(KelState *S, char *here) {
  StackState &st = S->stack;
  if (!st.c_overflow_reported && S->errors.reporting == 0) {
    st.c_overflow_reported = true;
    kel_error("C stack overflow");
  }
  if (here < st.c_stack_hard) kel_error(nullptr); // the report itself recursed: just unwind
}

void kelI_checkcstack(char *here) {
  KelState *S = kel_current;
  StackState &st = S->stack;
  if (st.c_stack_bound == 0) init_c_stack_guard(st, here);
  if ((uintptr_t)here < st.c_stack_bound) c_stack_overflow(S, here);
}

void kelI_resetcstack(void) { kel_current->stack.c_overflow_reported = false; }

void do_call(int base, int wanted) {
  int first = call_function(base);
  finish_call(kel_current->stack, base, first, wanted);
}

int call_function(int base) {
  KelState *S = kel_current;
  StackState &st = S->stack;
  char here;
  if (!c_stack_left(st, &here)) kelI_checkcstack(&here);
  Object *func = st.stack + base - 1;
  if (func->tag == TAG_CFUNCTION) {
    func->tag = TAG_CFRAME;
    return callC(S, func->value.f, base);
  }
  if (func->tag == TAG_FUNCTION) {
    // A script call is a poll; a host function's polls are its own.
    kelI_poll(S->limits);
    func = st.stack + base - 1;
    func->tag = TAG_FRAME;
    return kel_execute(fvalue(func), base);
  }
  // Not a function: the "function" fallback is called in its place, with
  // the called value as its first argument.
  open_stack(stack_index(st, st.top) - base + 1);
  st.stack[base - 1] = S->fallbacks.kelI_fallBacks[FB_FUNCTION].handler;
  return call_function(base);
}

// A host function runs with its state current, and whatever state it made
// current the caller's state is current again after it.
int callC(KelState *S, HostFunction f, int base) {
  StackState &st = S->stack;
  CallFrame saved = st.CLS_current;
  st.CLS_current.count = stack_index(st, st.top) - base;
  st.CLS_current.first = base;
  st.CLS_current.base = stack_index(st, st.top);
  if (S->errors.callhook) callHook(base, TAG_CFRAME, 0);
  f();
  kel_current = S;
  if (S->errors.callhook) callHook(base, TAG_CFRAME, 1);
  int first = st.CLS_current.base;
  st.CLS_current = saved;
  return first;
}

void callFB(int fallback) {
  KelState *S = kel_current;
  const FallbackEntry &fb = S->fallbacks.kelI_fallBacks[fallback];
  int n = fb.arg_count;
  open_stack(n);
  S->stack.top[-n - 1] = fb.handler;
  do_call(stack_index(S->stack, S->stack.top) - n, fb.result_count);
}

// Packs the values from slot first to the top into a table {..., n = count}.
// The table is kept on the stack while the key "n" is interned, since that
// may run a collection.
void adjust_varargs(int first) {
  StackState &st = kel_current->stack;
  if (stack_index(st, st.top) < first) adjust_top(first); // missing fixed parameters are nil
  int count = stack_index(st, st.top) - first;
  Table *t = kel_createarray(count + 1);
  Object *slot = st.top;
  set_table(slot, t);
  incr_top(st);
  for (int i = 1; i <= count; i++) {
    Object key;
    set_number(&key, (Number)i);
    *kel_hashdefine(t, &key) = st.stack[first + i - 1];
  }
  InternedString *n = kel_createstring("n");
  Object key;
  set_string(&key, n);
  set_number(kel_hashdefine(t, &key), (Number)count);
  adjust_top(first);
  set_table(st.top, t);
  incr_top(st);
}

} // namespace kel

using namespace kel;

extern "C" ObjectHandle kel_getparam(int n) {
  KEL_API_STATE(S, kel_getparam, n);
  StackState &st = S->stack;
  Object *o = kelI_param(st, n);
  return o == nullptr ? NOOBJECT : stack_index(st, o) + 1;
}

extern "C" void kel_beginblock(void) {
  StackState &st = api_state()->stack;
  if (st.numCblocks >= MAX_C_BLOCKS) kel_error("`kel_beginblock': too many nested blocks");
  st.Cblocks[st.numCblocks++] = st.CLS_current;
}

extern "C" void kel_endblock(void) {
  StackState &st = api_state()->stack;
  if (st.numCblocks <= 0) kel_error("`kel_endblock': no open block");
  st.CLS_current = st.Cblocks[--st.numCblocks];
  adjust_top(st.CLS_current.base);
}
