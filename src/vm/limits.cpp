// Resource limits a host sets for the code it runs: the instruction budget,
// the interrupt (a host callback, and a request a signal handler can make),
// and the memory cap, whose count lives in the memory module.
//
// While a budget or an interrupt callback is set, activations that start run
// the interpreter's checked form, which counts every instruction and polls
// the interrupt at backward jumps, and every call checks the limits on its
// way (in line in the loop, else on the host stack guard's slow path).  With
// neither set the interpreter runs its unchecked form and calls take their
// usual fast path.
//
// A limit that has run out stays run out until the host changes it: every
// later check raises again, so a protected call inside the script cannot
// swallow the error and carry on.  Each raise is reported once, through the
// "error" fallback, which is given room beyond the limits to do so.
#include "vm/limits.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "vm/stack.h"

namespace kel {

bool limits_on = false;
volatile sig_atomic_t interrupt_pending = 0;
InterruptHook interrupt_hook = nullptr;

constexpr int64_t NO_BUDGET = INT64_MAX;
int64_t steps_left = NO_BUDGET;
static bool steps_limited = false;
bool steps_exhausted = false;
static unsigned budget_changes = 0;  // so that a report's room does not undo a new budget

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
static int reporting_limit = 0; // rooms open

static void update_mode(void) {
  limits_on = steps_limited || interrupt_hook != nullptr;
  kelI_armcallchecks();
}

// What a room replaces while it is open, given back when it closes.
struct Room {
  bool open = false;
  bool was_limited, was_exhausted;
  int64_t was_left;
  unsigned changes;

  void enter() {
    open = true;
    was_limited = steps_limited;
    was_exhausted = steps_exhausted;
    was_left = steps_left;
    changes = budget_changes;
    reporting_limit++;
    kelI_lendmemory(REPORT_BYTES);
    // Code that runs checked runs checked in the report too, on the room's
    // budget; code that runs unchecked had no budget or interrupt to bound.
    if (limits_on) {
      steps_limited = true;
      steps_exhausted = false;
      steps_left = REPORT_STEPS;
    }
  }
  void leave() {
    open = false;
    reporting_limit--;
    kelI_lendmemory(-REPORT_BYTES);
    if (changes == budget_changes) { // the host set no budget of its own meanwhile
      steps_limited = was_limited;
      steps_exhausted = was_exhausted;
      steps_left = was_left;
    }
    update_mode();
  }
};

struct ReportRoom {
  Room room;
  ReportRoom() { room.enter(); }
  ~ReportRoom() { room.leave(); }
};

// The room of the interrupt callback that runs now.  It opens only if the
// callback raises an error, at the first poll of that error's report: the
// common call of a callback that lets the code go on costs next to nothing.
static Room *callback_room = nullptr;

[[gnu::noinline]] static void call_interrupt_hook(void) {
  struct Call {
    Room room;
    Call() { callback_room = &room; }
    ~Call() {
      callback_room = nullptr;
      if (room.open) room.leave();
    }
  } call;
  interrupt_hook();
}

// Within a report's room a limit that runs out again is raised without one:
// kel_message prints it directly, since the report is already running.
[[noreturn]] static void raise_limit(const char *message) {
  if (reporting_limit > 0) kel_error(message);
  ReportRoom room;
  kel_error(message);
}

void kelI_stepsexhausted(void) {
  steps_left = 0;
  steps_exhausted = true;
  raise_limit(STEPS_MESSAGE);
}

// A poll inside the callback means that it raised an error whose report now
// runs: in the room of a limit's, without polls that would only raise it
// again.
void kelI_pollinterrupt(void) {
  if (reporting_limit > 0) return;
  if (callback_room != nullptr) {
    callback_room->enter();
    return;
  }
  if (interrupt_pending) raise_limit(INTERRUPT_MESSAGE);
  if (interrupt_hook != nullptr) call_interrupt_hook();
}

void kelI_limitsdue(void) {
  if (steps_exhausted) raise_limit(STEPS_MESSAGE);
  kelI_pollinterrupt();
}

void kelI_outofmemory(void) { raise_limit(MEMORY_MESSAGE); }

} // namespace kel

using namespace kel;

extern "C" {

void kel_setmemorylimit(size_t bytes) {
  kelI_initialize(); // the seeding must not meet the cap halfway
  kelI_setmemcap(bytes);
}

size_t kel_memorylimit(void) { return (size_t)kelI_memcap(); }

size_t kel_memoryused(void) { return (size_t)kelI_memused(); }

void kel_setsteplimit(long long steps) {
  steps_limited = steps >= 0;
  steps_left = steps_limited ? steps : NO_BUDGET;
  steps_exhausted = false;
  budget_changes++;
  update_mode();
}

long long kel_stepsleft(void) { return steps_limited ? steps_left : -1; }

void kel_setinterrupt(InterruptHook hook) {
  interrupt_hook = hook;
  update_mode();
}

// Async-signal-safe: one store of a flag that the next poll reads.
void kel_requestinterrupt(void) { interrupt_pending = 1; }

void kel_clearinterrupt(void) { interrupt_pending = 0; }

} // extern "C"
