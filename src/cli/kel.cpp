// kel: the command-line driver.  Opens the libraries, stores the words after
// the script's name in the global table `arg', and runs the script.
#include <errno.h>
#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif
#include <stdio.h>
#include <string.h>
#include "kel.h"

// A large table grows by rehashing into a fresh slot array and freeing the
// old one.  By default the system allocator maps each large array anew and
// unmaps it when freed, so every growth pays page faults for memory that a
// later growth could reuse: keep such blocks in the heap instead.
static void tune_allocator(void) {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

int main(int argc, char **argv) {
  tune_allocator();
  iolib_open();
  strlib_open();
  mathlib_open();
  if (argc <= 1) {
    fprintf(stderr, "Usage: %s <filename> <arguments>\n", argv[0]);
    return 1;
  }
  // Created outside any host function, the table stays in the bottom slot
  // of the stack, below the outermost frame, for the whole run.
  ObjectHandle arg = kel_createtable();
  for (int i = 2; i < argc; i++) {
    kel_pushobject(arg);
    kel_pushnumber((Number)(i - 1));
    kel_pushstring(argv[i]);
    kel_storesubscript();
  }
  kel_pushobject(arg);
  kel_storeglobal("arg");
  int status = kel_dofile(argv[1]);
  if (status == 2) {
    int error = errno;
    fprintf(stderr, "kel: cannot execute file `%s' - %s\n", argv[1], strerror(error));
  }
  return status == 0 ? 0 : 1;
}
