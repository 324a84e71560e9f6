// bench/threads: one benchmark program run on 1, 2, 4 and 8 threads at
// once, each thread in a state of its own; prints each wall time against
// one thread's.  States share nothing, so the ratio stays near 1 while
// the machine has a free core per thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <thread>
#include <vector>
#include "kel.h"

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void run_program(const char *path, int *status) {
  KelState *S = kel_newstate();
  kel_setstate(S);
  iolib_open();
  strlib_open();
  mathlib_open();
  *status = kel_dofile(path);
  kel_setstate(nullptr);
  kel_closestate(S);
}

static double run_on(int threads, const char *path) {
  std::vector<std::thread> pool;
  std::vector<int> status((size_t)threads, 0);
  double t0 = now();
  for (int i = 0; i < threads; i++) pool.emplace_back(run_program, path, &status[(size_t)i]);
  for (std::thread &t : pool) t.join();
  double t = now() - t0;
  for (int s : status)
    if (s != 0) {
      fprintf(stderr, "threads: %s failed\n", path);
      exit(1);
    }
  return t;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: threads PROGRAM.kel\n");
    return 2;
  }
  // The programs' output goes nowhere: only the time is wanted.
  FILE *report = fdopen(dup(1), "w");
  if (report == nullptr || freopen("/dev/null", "w", stdout) == nullptr) return 1;
  unsigned cores = std::thread::hardware_concurrency();
  run_on(1, argv[1]); // warm-up
  double one = run_on(1, argv[1]);
  fprintf(report, "threads: %s, %u cores\n", argv[1], cores);
  fprintf(report, "  1 thread   %.3f s\n", one);
  for (int n = 2; n <= 8; n *= 2) {
    double t = run_on(n, argv[1]);
    fprintf(report, "  %d threads  %.3f s  %.2fx one thread\n", n, t, t / one);
  }
  return 0;
}
