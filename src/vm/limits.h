// Resource limits: the instruction budget, the interrupt, and the raising of
// every limit's error (the memory cap itself is kept by the memory module,
// beside the byte count it applies to).
#ifndef KEL_VM_LIMITS_H
#define KEL_VM_LIMITS_H

#include <signal.h>
#include <stdint.h>
#include "kel.h"

namespace kel {

// Set while a budget or an interrupt callback is set.  Activations that
// start then run the interpreter's checked form, and every call takes the
// host stack guard's slow path, which calls kelI_checklimits: without limits
// neither form of the loop nor a call tests anything for them.
extern bool limits_on;
// A request from kel_requestinterrupt (perhaps a signal handler's), seen by
// the polls, which run only while limits_on.
extern volatile sig_atomic_t interrupt_pending;
extern InterruptHook interrupt_hook;
// Instructions that may still run; the checked loop keeps a copy in a
// register and stores it back before anything out of line.  Without a
// budget it is a count no run exhausts.
extern int64_t steps_left;

extern bool steps_exhausted; // an instruction found the budget empty

// The checks of a call and of long library work: the budget has run out, or
// an interrupt is due.
void kelI_limitsdue(void);
inline void kelI_checklimits(void) {
  if (steps_exhausted || interrupt_pending || interrupt_hook != nullptr) kelI_limitsdue();
}
inline void kelI_poll(void) {
  if (limits_on) kelI_checklimits();
}
// Long library work polls at least once per this many bytes it handles.
constexpr unsigned long POLL_BYTES = 1ul << 16;
// The checked loop's: an instruction found the budget empty.
[[noreturn]] void kelI_stepsexhausted(void);
// The checked loop's poll at a backward jump.
void kelI_pollinterrupt(void);
// "not enough memory", raised by the memory module.
[[noreturn]] void kelI_outofmemory(void);

} // namespace kel

#endif
