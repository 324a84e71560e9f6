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

} // namespace kel

using namespace kel;

extern "C" int kel_dofile(const char *filename) {
  api_state();
  FILE *f = kel_openfile(filename);
  if (f == nullptr) return 2;
  // Closed on every path: errors of the chunk loader are not caught here
  // and unwind through this frame to the caller's protected call.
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

extern "C" int kel_dostring(const char *text) {
  api_state();
  if (text == nullptr) return 1;
  kel_openstring(text);
  int status = do_protectedmain();
  kel_closestring();
  return status;
}
