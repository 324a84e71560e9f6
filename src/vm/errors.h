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

int do_protectedrun(int wanted);
void lineHook(int line);
void callHook(int base, int tag, int flag);
void kel_travstack(int (*visit)(Object *));

} // namespace kel

#endif
