// Script entry: kel_dofile and kel_dostring choose between the compiler and
// the chunk loader, run the resulting main function under an error target
// and return a status: 0 success, 1 error (already reported), 2 no file.
#include <stdio.h>
#include "vm/entry.h"
#include "vm/errors.h"
#include "vm/calls.h"
#include "compiler/input.h"
#include "compiler/parser.h"
#include "chunk/format.h"
#include "chunk/undump.h"
#include "runtime/collector.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/values.h"
#include "runtime/state.h"

namespace kel {

int kelI_dorun(TFunc *function) {
  StackState &st = kel_current->stack;
  adjust_top(st.CLS_current.base + 1);
  set_function(st.stack + st.CLS_current.base, function);
  return do_protectedrun(ALL_RESULTS);
}

// The main function lives only for this call: it is never on the
// collector's list, and its code (and scopes) are freed here on every path.
int do_protectedmain(void) {
  struct MainFunction {
    TFunc record;
    MainFunction() { kelI_initTFunc(&record); }
    ~MainFunction() {
      kelI_releasechunk(&record);
      kelI_freebody(&record);
    }
  } main;
  KelState *S = kel_current;
  TFunc *function = &main.record;
  function->file_name = S->input.kel_parsedfile;
  int status = 0;
  if (kelI_protect([&] {
        {
          struct Compiling {
            CollectorState &gc;
            explicit Compiling(CollectorState &g) : gc(g) { gc.gc_defer_code++; }
            ~Compiling() { gc.gc_defer_code--; }
          } compiling(S->gc);
          kel_parse(function);
        }
        status = kelI_dorun(function);
      }) != 0)
    status = 1;
  return status;
}

// The input just opened on f, a file or a buffer: a chunk when its first
// byte says so, else source text, whose first line is skipped when it
// begins with `#'.  The input is closed on every path.
static int run_input(FILE *f) {
  struct Input {
    ~Input() { kel_closefile(); }
  } input;
  int c = fgetc(f);
  ungetc(c, f);
  if (c == CHUNK_ID) {
    // A precompiled chunk.  Text and binary modes are the same stream on
    // this system, so the open stream is read as it is, first byte included.
    return kelI_undump(f);
  }
  if (c == '#') {
    // The skipped line is not counted: the line after it is line 1.
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
  }
  return do_protectedmain();
}

} // namespace kel

using namespace kel;

// Errors of the chunk loader are not caught here: they unwind through this
// frame, which closes the file, to the caller's protected call.
extern "C" int kel_dofile(const char *filename) {
  api_state();
  FILE *f = kel_openfile(filename);
  if (f == nullptr) return 2;
  return run_input(f);
}

// A buffer is read as a file would be: through a stream over it.  A chunk's
// loader runs under a protected call of its own, so that a host holding a
// malformed chunk gets status 1 as for any other failure.
extern "C" int kel_dobuffer(const char *buff, size_t size, const char *name) {
  api_state();
  if (buff == nullptr && size > 0) return 1;
  if (name == nullptr) name = "(buffer)";
  if (size == 0) { // an empty buffer is an empty source, which no stream can be opened on
    kelI_opentext("");
    kelI_setsourcename(name);
    return do_protectedmain();
  }
  FILE *f = fmemopen(const_cast<char *>(buff), size, "r");
  if (f == nullptr) return 2;
  kelI_openstream(f, name);
  int status = 1;
  if (kelI_protect([&] { status = run_input(f); }) != 0) status = 1;
  return status;
}

extern "C" int kel_dostring(const char *text) {
  api_state();
  if (text == nullptr) return 1;
  kel_openstring(text);
  int status = do_protectedmain();
  kel_closestring();
  return status;
}
