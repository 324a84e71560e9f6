/* The peer of states.c: mruby's interpreter made, one chunk loaded, closed. */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <mruby.h>
#include <mruby/compile.h>

/* Odd, so that after sorting, times[21 / 2], which is times[10], is the exact median with ten
   rounds on either side. */
#define ROUNDS 21
#define CYCLES 200

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  /* Only the sign is returned: the values are fractions of a second, and their difference
     converted to int would be 0, making them compare equal. */
  return x < y ? -1 : x > y;
}

int main(void) {
  double times[ROUNDS];
  for (int r = 0; r < ROUNDS; r++) {
    double t0 = now();
    for (int i = 0; i < CYCLES; i++) {
      mrb_state *mrb = mrb_open();
      if (mrb == NULL) return 1;
      mrb_load_string(mrb, "x = 1");
      mrb_close(mrb);
    }
    times[r] = (now() - t0) / CYCLES;
  }
  qsort(times, ROUNDS, sizeof times[0], compare);
  struct mallinfo2 before = mallinfo2();
  mrb_state *mrb = mrb_open();
  mrb_load_string(mrb, "x = 1");
  /* Read before mrb_close, so that subtracting the earlier reading leaves what the open state
     holds, without anything still allocated from the timed rounds. */
  struct mallinfo2 open = mallinfo2();
  mrb_close(mrb);
  printf("mruby  mrb_open + mrb_load_string(\"x = 1\") + mrb_close:        %.1f us median; %.1f KiB held while open\n",
         times[ROUNDS / 2] * 1e6, (double)(open.uordblks - before.uordblks) / 1024);
  return 0;
}
