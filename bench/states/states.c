/* bench/states: the cost of an interpreter as a value.  Each cycle makes a
   state, opens the three libraries in it, runs one small chunk and closes
   it; the median of the rounds is printed per cycle, with the bytes the
   process's heap holds while one such state is open. */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include "kel.h"

#define ROUNDS 21
#define CYCLES 2000

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static KelState *open_one(void) {
  KelState *S = kel_newstate();
  kel_setstate(S);
  iolib_open();
  strlib_open();
  mathlib_open();
  if (kel_dostring("x = 1") != 0) exit(1);
  return S;
}

int main(void) {
  KelState *none = kel_setstate(NULL);
  double times[ROUNDS];
  for (int r = 0; r < ROUNDS; r++) {
    double t0 = now();
    for (int i = 0; i < CYCLES; i++) {
      KelState *S = open_one();
      kel_setstate(none);
      kel_closestate(S);
    }
    times[r] = (now() - t0) / CYCLES;
  }
  qsort(times, ROUNDS, sizeof times[0], compare);
  struct mallinfo2 before = mallinfo2();
  KelState *S = open_one();
  struct mallinfo2 open = mallinfo2();
  size_t counted = kel_memoryused();
  kel_setstate(none);
  kel_closestate(S);
  printf("kel    new state + 3 libraries + dostring(\"x = 1\") + close: %.1f us median; "
         "%.1f KiB held while open (%.1f KiB counted by the state)\n",
         times[ROUNDS / 2] * 1e6, (double)(open.uordblks - before.uordblks) / 1024, (double)counted / 1024);
  return 0;
}
