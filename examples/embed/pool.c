/* A thread pool that runs scripts, each in a fresh interpreter state with a
   time limit.  Every worker takes the next job from a queue, makes a state,
   runs the job's text in it, reads its result and closes the state: jobs
   share nothing, and one that loops for ever is stopped without disturbing
   the others.  The queue's lock is the host's own; the interpreter takes
   none. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include "kel.h"

#define WORKERS 4
#define TIME_LIMIT 0.2 /* seconds per job */

struct job {
  const char *text;
  char result[100]; /* the global `result', or the error's message */
};

static struct job jobs[] = {
    {"function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end result = fib(20)", ""},
    {"result = strupper('pool of ') .. 4 .. ' workers'", ""},
    {"while 1 do end", ""}, /* stopped by the time limit */
    {"local i, s = 1, 0 while i <= 100 do s = s + i i = i + 1 end result = s", ""},
    {"result = 1 / nil", ""}, /* an ordinary error */
    {"x = 1", ""},            /* no result */
};
#define JOBS (int)(sizeof jobs / sizeof jobs[0])

static pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
static int next_job = 0;

/* What a worker's callbacks need: the job it runs and its deadline. */
static _Thread_local struct job *running;
static _Thread_local double deadline;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The interrupt callback: called from the interpreter's polls while the job
   runs.  kel_interruptstate makes every later poll call it again, so that
   the job cannot catch the error and go on. */
static void check_time(void) {
  if (now() > deadline) {
    kel_interruptstate(kel_getstate());
    kel_error("time limit exceeded");
  }
}

/* The "error" fallback: the message goes to the job, not to stderr. */
static void keep_message(void) {
  const char *message = kel_getstring(kel_getparam(1));
  snprintf(running->result, sizeof running->result, "error: %s", message ? message : "?");
}

static void run_job(struct job *job) {
  KelState *S = kel_newstate();
  kel_setstate(S);
  iolib_open();
  strlib_open();
  mathlib_open();
  kel_setfallback("error", keep_message);
  kel_setinterrupt(check_time);
  running = job;
  deadline = now() + TIME_LIMIT;
  if (kel_dostring(job->text) == 0) {
    const char *result = kel_getstring(kel_getglobal("result"));
    snprintf(job->result, sizeof job->result, "%s", result ? result : "(no result)");
  }
  kel_setstate(NULL);
  kel_closestate(S);
}

static void *worker(void *unused) {
  (void)unused;
  for (;;) {
    pthread_mutex_lock(&queue_lock);
    int n = next_job < JOBS ? next_job++ : -1;
    pthread_mutex_unlock(&queue_lock);
    if (n < 0) return NULL;
    run_job(&jobs[n]);
  }
}

int main(void) {
  pthread_t threads[WORKERS];
  for (int i = 0; i < WORKERS; i++) pthread_create(&threads[i], NULL, worker, NULL);
  for (int i = 0; i < WORKERS; i++) pthread_join(threads[i], NULL);
  for (int i = 0; i < JOBS; i++) printf("job %d: %s\n", i + 1, jobs[i].result);
  return 0;
}
