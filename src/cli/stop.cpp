// The time limit is a deadline that the interrupt callback compares with the
// clock, one poll in 1024, so it needs no timer signal (there is none in a
// browser).  Ctrl-C is a signal whose handler only asks the state to stop.
// Either way the running code stops at a poll, where every structure is
// consistent.
#include <signal.h>
#include <string.h>
#include <time.h>
#include "kel.h"
#include "cli/stop.h"

// The driver's one state and its stops: set up once, read by the callback
// and the handler, which can reach nothing but a record at file scope.
static struct Stops {
  KelState *state;
  double deadline; // seconds on the monotonic clock; 0: none
  volatile sig_atomic_t interrupted;
} stops;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Past the deadline every later poll raises too, so that a protected call
// inside the script cannot swallow the stop: the interrupt request makes
// every poll call back.
static void poll(void) {
  if (stops.deadline > 0 && now() >= stops.deadline) {
    kel_interruptstate(stops.state);
    kel_error("time limit exceeded");
  }
}

static void on_interrupt(int) {
  stops.interrupted = 1;
  kel_interruptstate(stops.state);
}

void stop_after(double seconds) {
  stops.state = kel_getstate();
  stops.deadline = now() + seconds;
  kel_setinterrupt(poll);
}

// Without SA_RESTART: a line being read gives up at once.
void stop_on_interrupt(void) {
  stops.state = kel_getstate();
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool stop_interrupted(void) { return stops.interrupted != 0; }

void stop_forget(void) {
  stops.interrupted = 0;
  kel_clearinterrupt();
}
