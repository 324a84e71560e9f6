// The value stack, the current host frame and the call sequence.  Script and
// host functions share one stack; a frame is only an index range of it, so a
// call allocates nothing.  Positions that must survive a push are indices:
// the stack moves when it grows.
#include <pthread.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/stack.h>
#endif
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

namespace kel {

static Object initial_stack; // the whole stack before the first growth
Object *stack = &initial_stack;
Object *top = &initial_stack;
Object *stackLimit = &initial_stack + 1;
static unsigned long stack_size = 1;
static int limit = 6000; // growth limit in slots; raised at each overflow

CallFrame CLS_current = {0, 0, 0};
CallFrame Cblocks[MAX_C_BLOCKS];
int numCblocks = 0;

static void kel_initstack(void) {
  stack = (Object *)kelI_forcerealloc(nullptr, 128 * sizeof(Object));
  stack[0] = initial_stack;
  stack_size = 128;
  top = stack + 1;
  stackLimit = stack + stack_size;
}

// 1, 128, 256, ... 4096, then 6100 with an error; every later overflow adds
// 100 slots and raises again, which leaves room for the error fallback and
// the recovery code.  While an error is being reported the stack may take
// those 100 slots without a second overflow, so that an error raised with
// the stack just full (a host-stack overflow, say) still reaches the
// fallback; past them growvector itself refuses.  The stack grows whatever
// the memory cap: it is counted, but a push that failed would leave no slot
// for the error report, and its own limit bounds it.
void growstack(void) {
  if (stack == &initial_stack) {
    kel_initstack();
    return;
  }
  if (stack_size >= (unsigned long)limit + 100) {
    // The spare slots are taken too (an error report that recursed): the
    // push that came here is refused, and the free slot at the top is kept
    // for whoever handles the error.
    if (top >= stackLimit) top = stackLimit - 1;
    kel_error("stack size overflow");
  }
  int t = stack_index(top);
  {
    CapLifted lifted;
    stack_size = growvector(&stack, stack_size, "stack size overflow", (unsigned long)limit + 100);
  }
  stackLimit = stack + stack_size;
  top = stack + t;
  if (stack_size >= (unsigned long)limit && reporting == 0) {
    limit = (int)stack_size;
    kel_error("stack size overflow");
  }
}

void kelI_resetstacklimit(void) { limit = 6000; }

void adjust_top(int n) {
  while (stack + n >= stackLimit) growstack();
  Object *target = stack + n;
  while (top < target) (top++)->tag = TAG_NIL;
  top = target;
}

void open_stack(int n) {
  for (int i = 0; i < n; i++) top[-i] = top[-i - 1];
  incr_top();
}

// Host stack guard.  Script calls nest host calls, and the value-stack limit
// alone does not bound the host stack (host functions that call back take far
// more of it per level, and each recovered overflow raises the value-stack
// limit), so every call checks how much host stack is left.
uintptr_t c_stack_soft = UINTPTR_MAX;
uintptr_t c_stack_bound = 0;
static char *c_stack_hard; // below this even the error report gives up
static bool c_overflow_reported;

void kelI_armcallchecks(void) {
  c_stack_soft = limits_on || c_stack_bound == 0 ? UINTPTR_MAX : c_stack_bound;
}

// Out of line, as is the overflow below: calls made while a limit is active
// all come through kelI_checkcstack, whose common path should need no frame.
[[gnu::noinline]] static void init_c_stack_guard(char *here) {
  size_t size = 8u << 20;
  char *lowest = here - size;
#ifdef __EMSCRIPTEN__
  // WebAssembly keeps the frames that hold addressable locals on a stack of
  // its own in linear memory, which the runtime places and sizes; the
  // thread's attributes do not describe it.
  lowest = (char *)emscripten_stack_get_end();
  size = emscripten_stack_get_base() - emscripten_stack_get_end();
#else
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *addr;
    size_t sz;
    if (pthread_attr_getstack(&attr, &addr, &sz) == 0 && sz > 0) {
      lowest = (char *)addr;
      size = sz;
    }
    pthread_attr_destroy(&attr);
  }
#endif
  size_t margin = size / 8 < (256u << 10) ? (256u << 10) : size / 8;
  if (margin > size / 2) margin = size / 2;
  c_stack_bound = (uintptr_t)(lowest + margin);
  c_stack_hard = lowest + margin / 4;
  kelI_armcallchecks();
}

// While an error is being reported, the report may use the margin below
// the bound, as it may use the value stack's spare slots: an error raised
// with the host stack nearly spent by something else still reaches the
// fallback as itself.
[[gnu::noinline]] static void c_stack_overflow(char *here) {
  if (!c_overflow_reported && reporting == 0) {
    c_overflow_reported = true;
    kel_error("C stack overflow");
  }
  if (here < c_stack_hard) kel_error(nullptr); // the report itself recursed: just unwind
}

void kelI_checkcstack(char *here) {
  if (c_stack_bound == 0) init_c_stack_guard(here);
  if (limits_on) kelI_checklimits();
  if ((uintptr_t)here < c_stack_bound) c_stack_overflow(here);
}

void kelI_resetcstack(void) { c_overflow_reported = false; }

int call_function(int base) {
  char here;
  if (!c_stack_left(&here)) kelI_checkcstack(&here);
  Object *func = stack + base - 1;
  if (func->tag == TAG_CFUNCTION) {
    func->tag = TAG_CFRAME;
    return callC(func->value.f, base);
  }
  if (func->tag == TAG_FUNCTION) {
    func->tag = TAG_FRAME;
    return kel_execute(fvalue(func), base);
  }
  // Not a function: the "function" fallback is called in its place, with
  // the called value as its first argument.
  open_stack(stack_index(top) - base + 1);
  stack[base - 1] = kelI_fallBacks[FB_FUNCTION].handler;
  return call_function(base);
}

int callC(HostFunction f, int base) {
  CallFrame saved = CLS_current;
  CLS_current.count = stack_index(top) - base;
  CLS_current.first = base;
  CLS_current.base = stack_index(top);
  if (kel_callhook) callHook(base, TAG_CFRAME, 0);
  f();
  if (kel_callhook) callHook(base, TAG_CFRAME, 1);
  int first = CLS_current.base;
  CLS_current = saved;
  return first;
}

void callFB(int fallback) {
  const FallbackEntry &fb = kelI_fallBacks[fallback];
  int n = fb.arg_count;
  open_stack(n);
  top[-n - 1] = fb.handler;
  do_call(stack_index(top) - n, fb.result_count);
}

// Packs the values from slot first to the top into a table {..., n = count}.
// The table is kept on the stack while the key "n" is interned, since that
// may run a collection.
void adjust_varargs(int first) {
  if (stack_index(top) < first) adjust_top(first); // missing fixed parameters are nil
  int count = stack_index(top) - first;
  Table *t = kel_createarray(count + 1);
  Object *slot = top;
  set_table(slot, t);
  incr_top();
  for (int i = 1; i <= count; i++) {
    Object key;
    set_number(&key, (Number)i);
    *kel_hashdefine(t, &key) = stack[first + i - 1];
  }
  InternedString *n = kel_createstring("n");
  Object key;
  set_string(&key, n);
  set_number(kel_hashdefine(t, &key), (Number)count);
  adjust_top(first);
  set_table(top, t);
  incr_top();
}

} // namespace kel

using namespace kel;

extern "C" ObjectHandle kel_getparam(int n) {
  Object *o = kelI_param(n);
  return o == nullptr ? NOOBJECT : stack_index(o) + 1;
}

extern "C" void kel_beginblock(void) {
  if (numCblocks >= MAX_C_BLOCKS) kel_error("`kel_beginblock': too many nested blocks");
  Cblocks[numCblocks++] = CLS_current;
}

extern "C" void kel_endblock(void) {
  if (numCblocks <= 0) kel_error("`kel_endblock': no open block");
  CLS_current = Cblocks[--numCblocks];
  adjust_top(CLS_current.base);
}
