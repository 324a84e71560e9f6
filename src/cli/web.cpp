// web: the host program of the playground's WebAssembly module.  The page's
// worker writes the program into the module's file system, then calls one
// of the functions below; what the program prints reaches the worker on
// standard output, its errors (the error fallback's reports) on standard
// error, and the worker keeps the two apart.  The listing is kelc's own
// (its main is linked in as kelc_main), so that the page shows exactly what
// `kelc -p -l' prints.
//
// Every call runs in a fresh interpreter state, closed when it ends (the
// worker also makes a fresh module instance for every run and listing, so
// that a script's `exit' cannot end the worker's next one).
#include <emscripten/emscripten.h>
#include <stdio.h>
#include "kel.h"
#include "compiler/lexer.h"

int kelc_main(int argc, char **argv);

// The worker passes output on to the page in batches, when enough time has
// passed since the last one; a program that prints and then computes for
// long writes nothing that would trigger the next batch, so the
// interpreter's polls give the worker a chance every so often.
EM_JS(void, web_poll, (void), {
  if (Module.onPoll) Module.onPoll();
});

static void poll(void) {
  static unsigned polls;
  if (++polls % 4096 == 0) web_poll();
}

// Output goes out as it is written: a run that the page stops (by ending
// the worker) loses nothing it printed.
static KelState *begin_call(void) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  KelState *S = kel_newstate();
  kel_setstate(S);
  kel_setinterrupt(poll);
  return S;
}

static void end_call(KelState *S) {
  fflush(stdout);
  kel_setstate(nullptr);
  kel_closestate(S);
}

extern "C" {

// Runs the script `file' with at most `steps' instructions (negative: no
// budget) and `bytes' bytes of memory (0: no cap), compiled with debug
// information when `debug' is nonzero.  The status is kel_dofile's: 0 ok,
// 1 error (already reported on standard error), 2 the file cannot be opened.
EMSCRIPTEN_KEEPALIVE int kel_web_run(const char *file, double steps, double bytes, int debug) {
  KelState *S = begin_call();
  iolib_open();
  strlib_open();
  mathlib_open();
  // A page gives the program no words: `arg' is there, and empty, as it is
  // for a script run by kel without any.
  kel_pushobject(kel_createtable());
  kel_storeglobal("arg");
  if (debug) kel::kelI_forcedebug();
  if (bytes > 0) kel_setmemorylimit((size_t)bytes);
  kel_setsteplimit(steps < 0 ? -1 : (long long)steps);
  int status = kel_dofile(file);
  if (status == 2) fprintf(stderr, "kel: cannot execute file `%s'\n", file);
  end_call(S);
  return status;
}

// Writes kelc's listing of `file' on standard output (a compile error on
// standard error); kelc's exit status.
EMSCRIPTEN_KEEPALIVE int kel_web_list(const char *file) {
  KelState *S = begin_call();
  char program[] = "kelc", parse_only[] = "-p", list[] = "-l";
  char *argv[] = {program, parse_only, list, const_cast<char *>(file), nullptr};
  int status = kelc_main(4, argv);
  end_call(S);
  return status;
}

// The text of _VERSION_ in a fresh interpreter.
EMSCRIPTEN_KEEPALIVE const char *kel_web_version(void) {
  static char version[40];
  KelState *S = kel_newstate();
  KelState *previous = kel_setstate(S);
  snprintf(version, sizeof version, "%s", kel_getstring(kel_getglobal("_VERSION_")));
  kel_setstate(previous);
  kel_closestate(S);
  return version;
}

} // extern "C"
