// Errors, protected calls and the debugging interface.  kel_error reports
// through the "error" fallback and unwinds with KelUnwind to the innermost
// protected call; nothing but protected calls catches it.
#ifndef KEL_VM_ERRORS_H
#define KEL_VM_ERRORS_H

#include "kel.h"

namespace kel {

struct KelUnwind {}; // the one exception type of an error unwind

// The innermost protected call; null when there is none.
struct ErrorTarget {
  ErrorTarget *previous;
};
extern ErrorTarget *errorJmp;
// Above 0 while the "error" fallback reports an error.
extern int reporting;

// What an error unwinding to a protected call puts back: the frame record,
// the open host blocks, and the stack top at the frame's base.
struct CallState {
  int base, count, first, blocks;
};
CallState kelI_savestate(void);
void kelI_restorestate(const CallState &state);

// A protected call: runs body under its own error target.  0 when body
// returned; 1 when an error unwound to it, with the state of the call's start
// restored.  The previous target comes back on every path.
template <class Body>
int kelI_protect(Body &&body) {
  struct Target {
    ErrorTarget target{errorJmp};
    Target() { errorJmp = &target; }
    ~Target() { errorJmp = target.previous; }
  } scope;
  CallState saved = kelI_savestate();
  try {
    body();
    return 0;
  } catch (KelUnwind &) {
    kelI_restorestate(saved);
    return 1;
  }
}

int do_protectedrun(int wanted);
void lineHook(int line);
void callHook(int base, int tag, int flag);
void kel_travstack(int (*visit)(Object *));

} // namespace kel

#endif
