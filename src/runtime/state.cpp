// Interpreter states: making one (each record opened, then the seeding of
// reserved words, built-in globals and constants), making one current on a
// thread, and closing one, which frees every block it holds and closes every
// stream its scripts left open.  A thread that uses the host interface
// without a current state gets a default state of its own, closed when the
// thread ends.
#include <pthread.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/stack.h>
#endif
#include "runtime/state.h"
#include "compiler/lexer.h"
#include "runtime/symbols.h"

namespace kel {

__thread KelState *kel_current KEL_TLS_MODEL = nullptr;

namespace {

// What the interpreter keeps of a thread besides its current state: its
// default state, and the bounds of its stack, which the host stack guard of
// every state that runs there needs (measuring them reads the process's
// memory map on the main thread, too slow to repeat for every new state).
struct ThreadRecord {
  KelState *default_state = nullptr;
  char *stack_lowest = nullptr;
  size_t stack_size = 0;
  ~ThreadRecord();
};
thread_local ThreadRecord this_thread;

} // namespace

void kelI_threadstack(char *here, char **lowest, size_t *size) {
  ThreadRecord &t = this_thread;
  if (t.stack_lowest == nullptr) {
    t.stack_size = 8u << 20;
    t.stack_lowest = here - t.stack_size;
#ifdef __EMSCRIPTEN__
    // WebAssembly keeps the frames that hold addressable locals on a stack
    // of its own in linear memory, which the runtime places and sizes; the
    // thread's attributes do not describe it.
    t.stack_lowest = (char *)emscripten_stack_get_end();
    t.stack_size = emscripten_stack_get_base() - emscripten_stack_get_end();
#else
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void *addr;
      size_t sz;
      if (pthread_attr_getstack(&attr, &addr, &sz) == 0 && sz > 0) {
        t.stack_lowest = (char *)addr;
        t.stack_size = sz;
      }
      pthread_attr_destroy(&attr);
    }
#endif
  }
  *lowest = t.stack_lowest;
  *size = t.stack_size;
}

// The seeding runs with the new state current, and may run nothing else:
// no host function or script exists yet that a collection could call.
static void seed(KelState *S) {
  KelState *previous = kel_current;
  kel_current = S;
  kelI_addReserved();
  kelI_initsymbol();
  kelI_initconstant();
  kel_current = previous;
}

static void free_records(KelState *S) {
  if (S->errors.tools.close != nullptr) S->errors.tools.close(S);
  kelI_closeio(S->io);
  kelI_closeinput(S->input);
  kelI_closelookups(S->lookups);
  kelI_closefunctions(S->functions);
  kelI_closetables(S->tables);
  kelI_closestrings(S->strings);
  kelI_closesymbols(S->symbols);
  kelI_closefallbacks(S->fallbacks);
  kelI_closestack(S->stack);
  kelI_free(S->lexer.copy);
  kelI_closecodegen(S->codegen);
  kelI_closelbuffer(S->lbuffer);
  kelI_closeheap(S->heap);
}

static void close_state(KelState *S) {
  KelState *previous = kel_current;
  kel_current = S; // the blocks are given back to its own count
  free_records(S);
  kel_current = previous == S ? nullptr : previous;
  delete S;
}

ThreadRecord::~ThreadRecord() {
  // A thread (or the process) that ends inside a run leaves its state as
  // it is: nothing runs after it.
  if (default_state != nullptr && default_state->errors.errorJmp == nullptr) close_state(default_state);
  default_state = nullptr;
}

KelState *kelI_defaultstate(void) {
  ThreadRecord &t = this_thread;
  if (t.default_state == nullptr) {
    t.default_state = kel_newstate();
    t.default_state->is_default = true;
  }
  kel_current = t.default_state;
  return t.default_state;
}

} // namespace kel

using namespace kel;

extern "C" KelState *kel_newstate(void) {
  KelState *S = new KelState();
  kelI_openheap(S->heap);
  kelI_opencollector(S->gc);
  kelI_openfallbacks(S->fallbacks);
  kelI_openlimits(S->limits);
  kelI_openio(S->io);
  kelI_openmath(S->math);
  S->translate.fuse_instructions = true;
  KelState *previous = kel_current;
  kel_current = S;
  kelI_openstack(S->stack);
  kelI_openguard(S->guard);
  kel_current = previous;
  seed(S);
  return S;
}

extern "C" void kel_closestate(KelState *S) {
  if (S == nullptr) return;
  if (S->errors.errorJmp != nullptr) kel_error("`kel_closestate': the state is running");
  if (S->is_default) {
    if (this_thread.default_state != S) kel_error("`kel_closestate': another thread's default state");
    this_thread.default_state = nullptr;
  }
  close_state(S);
}

// A state may have run on another thread before: its host stack guard
// measures this thread's stack at its next call.
extern "C" KelState *kel_setstate(KelState *S) {
  KelState *previous = kel_current;
  kel_current = S;
  if (S != nullptr) {
    kelI_remeasurecstack(S->guard);
    if (S->errors.errorJmp == nullptr) S->errors.entry = kelI_savestate();
  }
  return previous;
}

extern "C" KelState *kel_getstate(void) { return api_state(); }
