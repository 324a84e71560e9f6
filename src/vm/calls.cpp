// Calls on the value stack: the call sequence, the host stack guard, the
// calls of host functions and fallbacks, and the host blocks.
#include "vm/calls.h"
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

// Host stack guard.  Script calls nest host calls, and the value-stack limit
// alone does not bound the host stack (host functions that call back take far
// more of it per level, and each recovered overflow raises the value-stack
// limit), so every call that enters a new activation or a host function
// checks how much host stack is left.

void kelI_openguard(StackGuard &g) {
  g = StackGuard{};
  g.c_stack_soft = UINTPTR_MAX;
}

void kelI_remeasurecstack(StackGuard &g) {
  g.c_stack_bound = 0;
  g.c_stack_soft = UINTPTR_MAX;
}

// Out of line, as is the overflow below: the check itself should need no frame.
[[gnu::noinline]] static void init_c_stack_guard(StackGuard &g, char *here) {
  char *lowest;
  size_t size;
  kelI_threadstack(here, &lowest, &size);
  size_t margin = size / 8 < (256u << 10) ? (256u << 10) : size / 8;
  if (margin > size / 2) margin = size / 2;
  g.c_stack_bound = (uintptr_t)(lowest + margin);
  g.c_stack_hard = lowest + margin / 4;
  g.c_stack_soft = g.c_stack_bound;
}

// While an error is being reported, the report may use the margin below
// the bound, as it may use the value stack's spare slots: an error raised
// with the host stack nearly spent by something else still reaches the
// fallback as itself.
[[gnu::noinline]] static void c_stack_overflow(KelState *S, char *here) {
  StackGuard &g = S->guard;
  if (!g.c_overflow_reported && S->errors.reporting == 0) {
    g.c_overflow_reported = true;
    kel_error("C stack overflow");
  }
  if (here < g.c_stack_hard) kel_error(nullptr); // the report itself recursed: just unwind
}

void kelI_checkcstack(char *here) {
  KelState *S = kel_current;
  StackGuard &g = S->guard;
  if (g.c_stack_bound == 0) init_c_stack_guard(g, here);
  if ((uintptr_t)here < g.c_stack_bound) c_stack_overflow(S, here);
}

void kelI_resetcstack(void) { kel_current->guard.c_overflow_reported = false; }

void do_call(int base, int wanted) {
  int first = call_function(base);
  finish_call(kel_current->stack, base, first, wanted);
}

int call_function(int base) {
  KelState *S = kel_current;
  StackState &st = S->stack;
  char here;
  if (!c_stack_left(S->guard, &here)) kelI_checkcstack(&here);
  // Every call made this way is a poll (a host's, a fallback's): a limit
  // that ran out stops host functions too.  The loop's own calls of host
  // functions are not, since its backward jumps and script calls poll.
  kelI_poll(S->limits);
  Object *func = st.stack + base - 1;
  if (func->tag == TAG_CFUNCTION) {
    func->tag = TAG_CFRAME;
    return callC(S, func->value.f, base);
  }
  if (func->tag == TAG_FUNCTION) return kel_execute(base);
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
