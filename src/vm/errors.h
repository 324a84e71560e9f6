// Errors, protected calls and the debugging interface.  kel_error reports
// through the "error" fallback and unwinds with KelUnwind to the innermost
// protected call; nothing but protected calls catches it.
#ifndef KEL_VM_ERRORS_H
#define KEL_VM_ERRORS_H

#include <type_traits>
#include "kel.h"

namespace kel {

// The one exception type of an error unwind.  It names the state whose
// error it is: a protected call of another state (one that a host function
// of this state entered) lets it pass on to this state's own.
struct KelUnwind {
  KelState *state;
};

// The innermost protected call; null when there is none.
struct ErrorTarget {
  ErrorTarget *previous;
};

// What an error unwinding to a protected call puts back: the frame record,
// the open host blocks, and the stack top at the frame's base.
struct CallState {
  int base, count, first, blocks;
};

// The errors' and debug hooks' part of the interpreter state.
struct ErrorState {
  ErrorTarget *errorJmp;
  // Above 0 while the "error" fallback reports an error.
  int reporting;
  LineHook linehook; // kel_linehook: called at each line instruction, or null
  CallHook callhook; // kel_callhook: called at each call and return, or null
  const Object *functofind; // the function kel_getobjname looks for
  // The host frame when the state was last made current outside a run of
  // its own: where an error of another state that unwinds through this
  // state's outermost protected call leaves it (see kelI_protectcall).
  CallState entry;
};
CallState kelI_savestate(void);
void kelI_restorestate(const CallState &state);

// A protected call: runs body under its own error target.  0 when body
// returned; 1 when an error of this state unwound to it, with the state of
// the call's start restored.  The previous target comes back, and the state
// that made the call is current again, on every path.
int kelI_protectcall(void (*run)(void *), void *context);
template <class Body>
int kelI_protect(Body &&body) {
  using B = std::remove_reference_t<Body>;
  return kelI_protectcall([](void *context) { (*(B *)context)(); }, (void *)&body);
}

int do_protectedrun(int wanted);
void lineHook(int line);
void callHook(int base, int tag, int flag);

} // namespace kel

#endif
