// Resource limits a host sets for the code it runs: the instruction budget,
// the interrupt (a host callback, and a request any thread or a signal
// handler can make), and the memory cap, whose count lives in the memory
// module.
//
// Both forms of the interpreter poll at backward jumps and calls, and long
// library work polls as it goes; every poll counts down, and one in
// POLL_INTERVAL looks at the interrupt request and calls the host's
// callback.  While a budget is set, activations that start run the
// interpreter's counted form, which counts every instruction.
//
// A limit that has run out stays run out until the host changes it: every
// later poll raises again, so a protected call inside the script cannot
// swallow the error and carry on.  Each raise is reported once, through the
// "error" fallback, which is given room beyond the limits to do so.
#include "vm/limits.h"
#include <errno.h>
#include <stdlib.h>
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/state.h"
#include "vm/calls.h"
#include "vm/execute.h"

namespace kel {

constexpr int64_t NO_BUDGET = INT64_MAX;

void kelI_openlimits(LimitState &l) {
  l.poll_countdown = POLL_INTERVAL;
  l.interrupt_pending.store(0, std::memory_order_relaxed);
  l.interrupt_hook = nullptr;
  l.limits_on = false;
  l.inline_depth = INLINE_CALLS;
  l.steps_left = NO_BUDGET;
  l.steps_limited = false;
  l.steps_exhausted = false;
  l.budget_changes = 0;
  l.reporting_limit = 0;
  l.callback_room = nullptr;
}

static const char STEPS_MESSAGE[] = "instruction limit exceeded";
static const char INTERRUPT_MESSAGE[] = "interrupted";
static const char MEMORY_MESSAGE[] = "not enough memory"; // constant 1: it never needs allocating

// The room of a limit's report: enough instructions for a script "error"
// fallback to print a message and the active functions, and bytes for the
// message and the fallback's strings, as the value stack keeps 100 slots
// beyond its limit.  Interrupts wait while the report runs: the budget of the
// room bounds it instead.
constexpr int64_t REPORT_STEPS = 10000;
constexpr long long REPORT_BYTES = 64 * 1024;

static void update_mode(LimitState &l) {
  l.limits_on = l.steps_limited;
  l.inline_depth = l.limits_on ? 0 : INLINE_CALLS;
}

// What a room replaces while it is open, given back when it closes.
struct Room {
  LimitState *l = nullptr;
  bool open = false;
  bool was_limited, was_exhausted;
  int64_t was_left;
  unsigned changes;

  void enter(LimitState &limits) {
    l = &limits;
    open = true;
    was_limited = l->steps_limited;
    was_exhausted = l->steps_exhausted;
    was_left = l->steps_left;
    changes = l->budget_changes;
    l->reporting_limit++;
    kelI_lendmemory(REPORT_BYTES);
    // Code that runs counted runs counted in the report too, on the room's
    // budget; code that runs uncounted had no budget to bound.
    if (l->limits_on) {
      l->steps_limited = true;
      l->steps_exhausted = false;
      l->steps_left = REPORT_STEPS;
    }
  }
  void leave() {
    open = false;
    l->reporting_limit--;
    kelI_lendmemory(-REPORT_BYTES);
    if (changes == l->budget_changes) { // the host set no budget of its own meanwhile
      l->steps_limited = was_limited;
      l->steps_exhausted = was_exhausted;
      l->steps_left = was_left;
    }
    if (l->steps_exhausted) l->poll_countdown = 0;
    update_mode(*l);
  }
};

struct ReportRoom {
  Room room;
  explicit ReportRoom(LimitState &l) { room.enter(l); }
  ~ReportRoom() { room.leave(); }
};

// The room of the interrupt callback that runs now.  It opens only if the
// callback raises an error, at the first poll of that error's report: the
// common call of a callback that lets the code go on costs next to nothing.
[[gnu::noinline]] static void call_interrupt_hook(KelState *S) {
  struct Call {
    KelState *S;
    Room room;
    explicit Call(KelState *state) : S(state) { S->limits.callback_room = &room; }
    ~Call() {
      kel_current = S; // the callback may have left another state current
      S->limits.callback_room = nullptr;
      if (room.open) room.leave();
    }
  } call(S);
  S->limits.interrupt_hook();
}

// Within a report's room a limit that runs out again is raised without one:
// kel_message prints it directly, since the report is already running.
[[noreturn]] static void raise_limit(LimitState &l, const char *message) {
  if (l.reporting_limit > 0) kel_error(message);
  ReportRoom room(l);
  kel_error(message);
}

void kelI_stepsexhausted(void) {
  LimitState &l = kel_current->limits;
  l.steps_left = 0;
  l.steps_exhausted = true;
  l.poll_countdown = 0;
  raise_limit(l, STEPS_MESSAGE);
}

// A poll inside the callback means that it raised an error whose report now
// runs: in the room of a limit's, without polls that would only raise it
// again.
void kelI_pollnow(void) {
  KelState *S = kel_current;
  LimitState &l = S->limits;
  // A tool looks first: a debugger may take the request for a pause.
  if (S->errors.tools.poll != nullptr && l.reporting_limit == 0 && l.callback_room == nullptr)
    S->errors.tools.poll(S);
  bool interrupted = l.interrupt_pending.load(std::memory_order_relaxed) != 0;
  l.poll_countdown = l.steps_exhausted || interrupted ? 0 : POLL_INTERVAL;
  if (l.reporting_limit > 0) return;
  if (l.callback_room != nullptr) {
    l.callback_room->enter(l);
    return;
  }
  if (l.steps_exhausted) raise_limit(l, STEPS_MESSAGE);
  // The callback first: it may have asked for the interrupt to stop the
  // code with a message of its own at every poll from now on.
  if (l.interrupt_hook != nullptr) call_interrupt_hook(S);
  if (interrupted) raise_limit(l, INTERRUPT_MESSAGE);
}

void kelI_outofmemory(void) { raise_limit(kel_current->limits, MEMORY_MESSAGE); }

bool kelI_readsize(const char *text, unsigned long long *size) {
  char *end;
  errno = 0;
  unsigned long long n = strtoull(text, &end, 10);
  if (end == text || text[0] == '-' || errno != 0) return false;
  int shift = 0;
  switch (*end) {
  case 'K': case 'k': shift = 10; end++; break;
  case 'M': case 'm': shift = 20; end++; break;
  case 'G': case 'g': shift = 30; end++; break;
  default: break;
  }
  if (*end != '\0' || n > (~0ull >> shift)) return false;
  *size = n << shift;
  return true;
}

} // namespace kel

using namespace kel;

extern "C" {

void kel_setmemorylimit(size_t bytes) {
  api_state();
  kelI_setmemcap(bytes);
}

size_t kel_memorylimit(void) {
  api_state();
  return (size_t)kelI_memcap();
}

size_t kel_memoryused(void) {
  api_state();
  return (size_t)kelI_memused();
}

int kel_collectgarbage(void) {
  KelState *S = api_state();
  unsigned int before = S->gc.unscheduled_freed;
  if (!kelI_collectnow()) return -1;
  return (int)(S->gc.unscheduled_freed - before);
}

void kel_setsteplimit(long long steps) {
  LimitState &l = api_state()->limits;
  l.steps_limited = steps >= 0;
  l.steps_left = l.steps_limited ? steps : NO_BUDGET;
  l.steps_exhausted = false;
  l.budget_changes++;
  update_mode(l);
}

long long kel_stepsleft(void) {
  LimitState &l = api_state()->limits;
  return l.steps_limited ? l.steps_left : -1;
}

void kel_setinterrupt(InterruptHook hook) { api_state()->limits.interrupt_hook = hook; }

// Async-signal-safe: one store of a lock-free flag that the next look reads.
void kel_interruptstate(KelState *S) {
  if (S != nullptr) S->limits.interrupt_pending.store(1, std::memory_order_relaxed);
}

// From a signal handler too: a thread without a state has nothing to stop.
void kel_requestinterrupt(void) { kel_interruptstate(kel_current); }

void kel_clearinterrupt(void) { api_state()->limits.interrupt_pending.store(0, std::memory_order_relaxed); }

} // extern "C"
