// The shared part of the fuzz harnesses: see harness.h for what is restored.
#include "harness.h"
#include <string.h>
#include <time.h>
#include <vector>
#include "kel.h"
#include "compiler/lexer.h"
#include "runtime/collector.h"
#include "runtime/fallbacks.h"
#include "runtime/symbols.h"
#include "runtime/values.h"
#include "vm/api.h"
#include "vm/errors.h"
#include "vm/calls.h"

namespace fuzz {

using namespace kel;

// Per input: enough steps for any test script, far fewer than a loop that
// never ends would take; memory well below what the fuzzer allows (the
// sanitizers' own memory comes on top of it); and a quarter of a second for
// what steps do not count (a pattern that backtracks, a long strrep).  The
// clock is read at every 256th poll, from the cheap coarse clock: polls come
// at every step of the matcher.
constexpr long long STEPS = 2000000;
constexpr unsigned long MEMORY = 64ul << 20;
constexpr long TIME_NS = 250000000;

static long now_ns(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return t.tv_sec * 1000000000L + t.tv_nsec;
}

static long deadline;
static unsigned polls;
static void check_time(void) {
  if (++polls % 256 == 0 && now_ns() > deadline) kel_error("input ran too long");
}

static std::vector<Object> globals;   // values after setup, by symbol index
static std::vector<int> global_refs;  // locked references that keep them alive
static Object fallbacks[NUM_FALLBACKS];

static void quiet(void) {} // the "error" fallback: reports cost time and say nothing here

void setup(void) {
  strlib_open();
  mathlib_open();
  kel_setfallback("error", quiet);
  kel_pushnil();
  kel_storeglobal("dofile");
  for (Word i = 0; i < kel_ntable; i++) {
    globals.push_back(kel_table[i].value);
    kelI_pushobject(&kel_table[i].value);
    global_refs.push_back(kel_ref(1));
  }
  for (int i = 0; i < NUM_FALLBACKS; i++) fallbacks[i] = kelI_fallBacks[i].handler;
}

static void restore(void) {
  for (Word i = 0; i < kel_ntable; i++)
    if (i < globals.size()) kel_table[i].value = globals[i];
    else set_nil(&kel_table[i].value);
  for (int i = 0; i < NUM_FALLBACKS; i++) kelI_fallBacks[i].handler = fallbacks[i];
  kel_debug = 0;
  kelI_resetstacklimit();
  // What the input left is garbage now: collected at once, so that memory
  // in use (and the next input's cap above it) cannot creep up over a run.
  kelI_collectgarbage();
  kel_setsteplimit(-1);
  kel_setmemorylimit(0);
  kel_setinterrupt(nullptr);
}

int run_input(const std::function<void()> &body) {
  kel_setsteplimit(STEPS);
  kel_setmemorylimit(kel_memoryused() + MEMORY);
  deadline = now_ns() + TIME_NS;
  kel_setinterrupt(check_time);
  kel_beginblock();
  int status = kelI_protect(body);
  kel_endblock();
  restore();
  return status;
}

std::string text_of(const uint8_t *data, size_t size) {
  const void *nul = memchr(data, 0, size);
  return std::string((const char *)data, nul ? (const uint8_t *)nul - data : size);
}

} // namespace fuzz
