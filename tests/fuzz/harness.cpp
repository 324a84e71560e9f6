// The shared part of the fuzz harnesses: see harness.h.
#include "harness.h"
#include <string.h>
#include <time.h>
#include "kel.h"
#include "vm/errors.h"

namespace fuzz {

// Per input: a tenth of a second, read from the cheap coarse clock by the
// interrupt callback (one poll in 1024 calls it, and polls come at every
// jump back, call and step of the matcher); memory well below what the
// fuzzer allows (the sanitizers' own memory comes on top of it); and for the
// inputs run counted, more steps than any test script takes, so that the
// budget seldom ends one before the clock does.
constexpr long TIME_NS = 100000000;
constexpr unsigned long MEMORY = 64ul << 20;
constexpr long long STEPS = 10000000;

static long now_ns(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return t.tv_sec * 1000000000L + t.tv_nsec;
}

static long deadline;
// Past the deadline the state is interrupted as well, so that every later
// poll raises and no protected call inside the input (dostring, call) can
// swallow the stop.
static void check_time(void) {
  if (now_ns() > deadline) {
    kel_interruptstate(kel_getstate());
    kel_error("input ran too long");
  }
}

static void quiet(void) {} // the "error" fallback: reports cost time and say nothing here

// One input in eight runs counted: the last byte, which the fuzzer mutates
// like any other.
static bool counted(const uint8_t *data, size_t size) { return size > 0 && (data[size - 1] & 7) == 0; }

int run_input(const uint8_t *data, size_t size, const std::function<void()> &body) {
  KelState *state = kel_newstate();
  KelState *previous = kel_setstate(state);
  strlib_open();
  mathlib_open();
  kel_setfallback("error", quiet);
  kel_pushnil();
  kel_storeglobal("dofile");
  kel_setmemorylimit(kel_memoryused() + MEMORY);
  if (counted(data, size)) kel_setsteplimit(STEPS);
  deadline = now_ns() + TIME_NS;
  kel_setinterrupt(check_time);
  int status = kel::kelI_protect(body);
  kel_setstate(previous);
  kel_closestate(state);
  return status;
}

std::string text_of(const uint8_t *data, size_t size) {
  const void *nul = memchr(data, 0, size);
  return std::string((const char *)data, nul ? (const uint8_t *)nul - data : size);
}

} // namespace fuzz
