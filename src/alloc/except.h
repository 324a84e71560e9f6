// Exceptions of the checked-allocation layer.  The interpreter never pushes a
// handler frame, so every raise ends in the uncaught-exception report.
#ifndef KEL_ALLOC_EXCEPT_H
#define KEL_ALLOC_EXCEPT_H

#include <setjmp.h>

namespace kel {

struct Except_T {
  const char *reason;
};

struct Except_Frame {
  Except_Frame *prev;
  jmp_buf env;
  const char *file;
  int line;
  const Except_T *exception;
};

enum { Except_entered = 0, Except_raised, Except_handled, Except_finalized };

// The innermost handler frame of the calling thread; the interpreter pushes
// none, so it stays null.
extern thread_local Except_Frame *Except_stack;
extern const Except_T Assert_Failed;

[[noreturn]] void Except_raise(const Except_T *e, const char *file, int line);

} // namespace kel

#endif
