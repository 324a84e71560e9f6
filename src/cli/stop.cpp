// The signals only set flags; the interrupt callback, which the interpreter
// polls at every backward jump, every call and inside long library work,
// turns them into errors where every structure is consistent.
#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include "kel.h"
#include "cli/stop.h"

static volatile sig_atomic_t timed_out, interrupted;

// A flag stays set while the code runs, so that every later poll raises too
// and a protected call inside the script cannot swallow the stop.
static void poll(void) {
  if (timed_out) kel_error("time limit exceeded");
  if (interrupted) kel_error("interrupted");
}

static void on_alarm(int) { timed_out = 1; }
static void on_interrupt(int) { interrupted = 1; }

// Without SA_RESTART for Ctrl-C: a line being read gives up at once.
static void handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  kel_setinterrupt(poll);
}

void stop_after(double seconds) {
  handle(SIGALRM, on_alarm, SA_RESTART);
  struct itimerval timer;
  memset(&timer, 0, sizeof timer);
  timer.it_value.tv_sec = (time_t)seconds;
  timer.it_value.tv_usec = (suseconds_t)((seconds - (double)timer.it_value.tv_sec) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void stop_on_interrupt(void) { handle(SIGINT, on_interrupt, 0); }

bool stop_interrupted(void) { return interrupted != 0; }

void stop_forget(void) { interrupted = 0; }
