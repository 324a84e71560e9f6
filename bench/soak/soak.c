// soak: a host that runs a million kel_dostring calls in one state, the way
// a long-running host would, and shows that nothing it keeps grows with
// them.  The calls mix distinct snippets (new names, constants and source
// names each time), errors at compile and run time, allocation, and every
// limit running out: the budget, the memory cap, the interrupt, the value
// stack.  At the start and every 100000 calls it prints the bytes the
// interpreter holds after a full collection, the process's resident memory
// and its open descriptors.  With -d every call is a distinct snippet that
// succeeds: a new global, constant, function and source name each time.
//
//   bench_soak [-d] [CALLS]     (default 1000000)
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "kel.h"

static long errors;
static void count_error(void) { errors++; }

// Ends the running code at the next look at the interrupt.
static void stop_now(void) { kel_error("stopped by the host"); }

static long resident_kib(void) {
  FILE *f = fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (f == NULL) return -1;
  if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
  fclose(f);
  return resident * 4;
}

static int open_descriptors(void) {
  DIR *d = opendir("/proc/self/fd");
  if (d == NULL) return -1;
  int n = 0;
  while (readdir(d) != NULL) n++;
  closedir(d);
  return n - 3; // ".", ".." and the directory itself
}

static void report(long calls) {
  kel_collectgarbage();
  printf("%8ld calls  %8zu bytes in use  %6ld KiB resident  %3d descriptors  %7ld errors\n", calls,
         kel_memoryused(), resident_kib(), open_descriptors(), errors);
  fflush(stdout);
}

// The i-th call: a snippet of its own kind, with i in its text.
static void run_one(long i) {
  char text[512];
  switch (i % 12) {
  case 0: // a compile error
    snprintf(text, sizeof text, "x%ld = = %ld", i, i);
    break;
  case 1: // a run-time error
    snprintf(text, sizeof text, "local t = {} error('failed ' .. %ld)", i);
    break;
  case 2: // strings and tables made and dropped
    snprintf(text, sizeof text,
             "local t, n = {}, 1 while n <= 50 do t[n] = 'item %ld ' .. n .. tostring({}) n = n + 1 end "
             "return tostring({}) .. tostring(1.5), t[50]", i);
    break;
  case 3: // a budget that runs out
    kel_setsteplimit(2000);
    snprintf(text, sizeof text, "local n = %ld while 1 do n = n + 1 end", i);
    break;
  case 4: // a memory cap that is reached
    kel_setmemorylimit(kel_memoryused() + 200000);
    snprintf(text, sizeof text, "local t, n = {}, %ld while 1 do t[n] = strrep('x', 100) .. n n = n + 1 end", i);
    break;
  case 5: // an interrupt from the host
    kel_setinterrupt(stop_now);
    snprintf(text, sizeof text, "local n = %ld while 1 do n = n + 1 end", i);
    break;
  case 6: // a global made and set to nil
    snprintf(text, sizeof text, "g%ld = {%ld} g%ld = nil setglobal('h%ld', 1) setglobal('h%ld', nil)", i, i, i, i, i);
    break;
  case 7: // a function defined, called and dropped
    snprintf(text, sizeof text, "function f%ld(x) return 'k%ld' .. x end local r = f%ld(1) f%ld = nil", i, i, i, i);
    break;
  case 8: // the string library
    snprintf(text, sizeof text,
             "function up%ld(c) return strupper(c) end "
             "local s = gsub(format('%%d:%%s', %ld, strrep('ab', 20)), '(a)', up%ld) up%ld = nil "
             "return strfind(s, 'AB')", i, i, i, i);
    break;
  case 9: // files opened and replaced
    snprintf(text, sizeof text,
             "writeto(tmpname_base .. mod(%ld, 3)) write(%ld) writeto() readfrom(tmpname_base .. mod(%ld, 3)) "
             "if read() ~= '%ld' then error('read back wrong') end "
             "readfrom(tmpname_base .. mod(%ld + 1, 3)) readfrom()", i, i, i, i, i);
    break;
  case 10: // the value stack overflows
    snprintf(text, sizeof text, "function dive%ld() dive%ld() end dive%ld()", i % 1000, i % 1000, i % 1000);
    break;
  default: // a key the table refuses, and a string compared and joined
    snprintf(text, sizeof text, "local t = {} local k = 'c%ld' t[k] = k < 'd' if %ld then t[0/0] = 1 end", i, i);
    break;
  }
  kel_beginblock();
  kel_dostring(text);
  kel_endblock();
  kel_setsteplimit(-1);
  kel_setmemorylimit(0);
  kel_setinterrupt(NULL);
  kel_clearinterrupt();
}

// The i-th distinct snippet: names it defines and drops, and constants of its own.
static void run_distinct(long i) {
  char text[512];
  snprintf(text, sizeof text,
           "local s = 'text %ld' name%ld = s .. %ld function f%ld(x) return x .. 'k%ld' end "
           "local r = f%ld(s) name%ld = nil f%ld = nil return r",
           i, i, i, i, i, i, i, i);
  kel_beginblock();
  kel_dostring(text);
  kel_endblock();
}

int main(int argc, char **argv) {
  int distinct = argc > 1 && strcmp(argv[1], "-d") == 0;
  long calls = argc > 1 + distinct ? atol(argv[1 + distinct]) : 1000000;
  iolib_open();
  strlib_open();
  mathlib_open();
  kel_setfallback("error", count_error);
  kel_dostring("tmpname_base = 'soak_file_'");
  report(0);
  for (long i = 1; i <= calls; i++) {
    if (distinct) run_distinct(i);
    else run_one(i);
    if (i % 100000 == 0) report(i);
  }
  for (int k = 0; k < 3; k++) {
    char name[32];
    snprintf(name, sizeof name, "soak_file_%d", k);
    remove(name);
  }
  return 0;
}
