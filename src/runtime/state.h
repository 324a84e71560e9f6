// The interpreter state: every piece of mutable state one interpreter has,
// gathered from the records each subsystem declares in its own header.  A
// host holds a state as an opaque KelState; each thread has a current state,
// on which every function of the host interface acts.  States share nothing:
// each has its own stack, heap, strings, globals, fallbacks, limits and
// streams, so states on different threads run without locks, and a state
// moves between threads only when the host hands it over (kel_setstate).
//
// This header includes headers of every layer for their records only: none
// of them includes it back, so their inline paths take the records they use.
#ifndef KEL_RUNTIME_STATE_H
#define KEL_RUNTIME_STATE_H

#include "kel.h"
#include "compiler/codegen.h"
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "lib/iolib.h"
#include "lib/libsupport.h"
#include "lib/mathlib.h"
#include "lib/pattern.h"
#include "lib/strlib.h"
#include "runtime/collector.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "vm/calls.h"
#include "vm/errors.h"
#include "vm/limits.h"
#include "vm/lookup.h"
#include "vm/translate.h"

struct KelState {
  // the value stack and host frames, and the host stack guard
  kel::StackState stack;
  kel::StackGuard guard;
  // the byte count, the cap, the pace and the pooled records
  kel::HeapState heap;
  // the collector's counts and trigger
  kel::CollectorState gc;
  kel::StringPool strings;
  kel::TableState tables;
  // globals and constants
  kel::SymbolState symbols;
  kel::FunctionState functions;
  // fallback handlers and references
  kel::FallbackState fallbacks;
  // error targets, the report, the debug hooks
  kel::ErrorState errors;
  // the step budget, the interrupt and the polls
  kel::LimitState limits;
  kel::TranslateState translate;
  kel::LookupState lookups;
  // the compiler: its input, lexer and code generator
  kel::InputState input;
  kel::LexerState lexer;
  kel::CodegenState codegen;
  // the libraries
  kel::LBuffer lbuffer;
  kel::PatternState pattern;
  kel::StrlibState strlib;
  kel::IoState io;
  kel::MathState math;
  // kel_closestate frees a thread's default state only from that thread
  bool is_default;
};

// The calling thread's current state is the one mutable variable outside
// the state records.  The static library only ever ends up in a program, so
// it reaches the variable as the program's own; the shared one through the
// initial thread-local block.
#if defined(KEL_STATIC_LIBRARY) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define KEL_TLS_MODEL __attribute__((tls_model("local-exec")))
#else
#define KEL_TLS_MODEL
#endif

namespace kel {

extern __thread KelState *kel_current KEL_TLS_MODEL;

// The state a call of the host interface acts on: the current one, or for a
// thread that has none, its default state, made now.
KelState *kelI_defaultstate(void);
inline KelState *api_state(void) {
  KelState *S = kel_current;
  if (__builtin_expect(S == nullptr, 0)) S = kelI_defaultstate();
  return S;
}
// The same for the host-interface functions that library code calls most:
// without a current state F runs again out of line, once the default state
// is made, so that the common path needs no frame of its own.
template <auto F, class... A>
[[gnu::cold, gnu::noinline]] auto with_default_state(A... a) {
  kelI_defaultstate();
  return F(a...);
}
#define KEL_API_STATE(S, F, ...)                                               \
  KelState *S = kel::kel_current;                                             \
  if (__builtin_expect(S == nullptr, 0)) return kel::with_default_state<F>(__VA_ARGS__)

// ---- predicates over several records ---------------------------------------

// Whether the "gc" fallback is the default one, which runs no code.
inline bool kelI_defaultgcfallback(const KelState *S) {
  const Object *h = &S->fallbacks.kelI_fallBacks[FB_GC].handler;
  return h->tag == TAG_CFUNCTION && h->value.f == GDFB;
}
// Whether nothing a script or a host can see tells when a collection runs
// (no handler is called, no weak reference turns cleared), nor how many
// entities were counted: then collections and creations are the runtime's
// own business.
inline bool kelI_collectionsunseen(const KelState *S) {
  return kelI_defaultgcfallback(S) && S->errors.callhook == nullptr && S->fallbacks.weak_refs_held == 0;
}

} // namespace kel

#endif
