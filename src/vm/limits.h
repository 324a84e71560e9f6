// Resource limits: the instruction budget, the interrupt and its polls, and
// the raising of every limit's error (the memory cap itself is kept by the
// memory module, beside the byte count it applies to).
#ifndef KEL_VM_LIMITS_H
#define KEL_VM_LIMITS_H

#include <atomic>
#include <stdint.h>
#include "kel.h"

namespace kel {

struct Room;

// The polls: every backward jump, every call and long library work counts
// one down.  When the count runs out the poll looks at the interrupt, the
// host's callback and an exhausted budget (kelI_pollnow), and starts the
// count again; while a limit that has run out stays so, the count stays
// out, so that every poll raises again.  A poll costs one decrement and one
// test, whichever form of the interpreter runs.
constexpr int32_t POLL_INTERVAL = 1024;

// The limits' part of the interpreter state.
struct LimitState {
  int32_t poll_countdown; // polls until the next look
  // A request from kel_interruptstate, which any thread or a signal handler
  // may make: seen at the next look.
  std::atomic<int> interrupt_pending;
  InterruptHook interrupt_hook;
  // Set while a budget is set: activations that start then run the
  // interpreter's counted form.
  bool limits_on;
  // The calls the uncounted form may make within its activation:
  // INLINE_CALLS, or 0 while a budget is set, so that a budget set by a host
  // function has every later call of a running script start counted.  (One
  // comparison either way, where the loop compared with the constant.)
  int inline_depth;
  // Instructions that may still run; the counted loop keeps a copy in a
  // register and stores it back before anything out of line.  Without a
  // budget it is a count no run exhausts.
  int64_t steps_left;
  bool steps_limited;
  bool steps_exhausted;    // an instruction found the budget empty
  unsigned budget_changes; // so that a report's room does not undo a new budget
  int reporting_limit;     // rooms open
  Room *callback_room;     // see call_interrupt_hook
};
void kelI_openlimits(LimitState &l);

// Look now (the count ran out).
void kelI_pollnow(void);
// Whether a limit that stays run out has (the budget, or an interrupt
// request that was not withdrawn).
inline bool kelI_limitrunout(const LimitState &l) {
  return l.steps_exhausted || l.interrupt_pending.load(std::memory_order_relaxed) != 0;
}
inline void kelI_poll(LimitState &l) {
  if (--l.poll_countdown < 0) kelI_pollnow();
}
// Work that grows with its operands polls as it goes, so that a limit stops
// it within some milliseconds whatever its operands: one poll for every
// POLL_BYTES bytes copied or compared, POLL_STEPS steps of a loop that takes
// a byte at a time (hashing, matching), or POLL_ENTRIES entries of a loop
// over instructions or slots; each stands for a few microseconds at most,
// so that the POLL_INTERVAL polls between two looks take some milliseconds.
constexpr unsigned long POLL_BYTES = 1ul << 14;
constexpr unsigned long POLL_STEPS = 1ul << 10;
constexpr unsigned long POLL_ENTRIES = 1ul << 6;
// The polls of work already done or about to be: `polls' at once.
inline void kelI_pollfor(LimitState &l, unsigned long polls) {
  if (polls == 0) return;
  l.poll_countdown -= polls < (unsigned long)POLL_INTERVAL ? (int32_t)polls : POLL_INTERVAL;
  if (l.poll_countdown < 0) kelI_pollnow();
}
// The counted loop's: an instruction found the budget empty.
[[noreturn]] void kelI_stepsexhausted(void);
// "not enough memory", raised by the memory module.
[[noreturn]] void kelI_outofmemory(void);
// A size for the memory cap as the options give it: a count with an
// optional K, M or G (times 1024 each); false when malformed.
bool kelI_readsize(const char *text, unsigned long long *size);

} // namespace kel

#endif
