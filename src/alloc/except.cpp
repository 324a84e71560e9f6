// Raising exceptions of the checked-allocation layer.  The interpreter never
// pushes a handler frame, so a raise normally flushes the output streams,
// prints the uncaught-exception report and aborts; a pushed frame would be
// resumed with Except_raised.
#include <stdio.h>
#include <stdlib.h>
#include "alloc/except.h"

namespace kel {

thread_local Except_Frame *Except_stack = nullptr;

void Except_raise(const Except_T *e, const char *file, int line) {
  Except_Frame *p = Except_stack;
  if (e == nullptr) Except_raise(&Assert_Failed, "src/except", __LINE__);
  if (p == nullptr) {
    // What the program wrote before is not lost with it: every output
    // stream still holding data is written out first.
    fflush(nullptr);
    fprintf(stderr, "Uncaught exception");
    if (e->reason != nullptr)
      fprintf(stderr, " %s", e->reason);
    else
      fprintf(stderr, " at 0x%p", (const void *)e);
    if (file != nullptr && line > 0) fprintf(stderr, " raised at %s:%d\n", file, line);
    fprintf(stderr, "aborting...\n");
    fflush(stderr);
    abort();
  }
  p->exception = e;
  p->file = file;
  p->line = line;
  Except_stack = p->prev;
  longjmp(p->env, Except_raised);
}

} // namespace kel
