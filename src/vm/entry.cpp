// Script entry: kel_dofile and kel_dostring choose between the compiler and
// the chunk loader, run the resulting main function under an error target
// and return a status: 0 success, 1 error (already reported), 2 no file.
#include <stdio.h>
#include "vm/entry.h"
#include "vm/errors.h"
#include "vm/stack.h"
#include "compiler/input.h"
#include "compiler/parser.h"
#include "chunk/undump.h"
#include "runtime/collector.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/values.h"

namespace kel {

int kelI_dorun(TFunc *function) {
  adjust_top(CLS_current.base + 1);
  set_function(stack + CLS_current.base, function);
  return do_protectedrun(ALL_RESULTS);
}

// The main function lives only for this call: it is never on the
// collector's list, and its code (and scopes) are freed here.
int do_protectedmain(void) {
  ErrorTarget target{errorJmp};
  errorJmp = &target;
  TFunc function;
  kelI_initTFunc(&function);
  function.file_name = kel_parsedfile;
  int status;
  try {
    {
      struct Compiling {
        Compiling() { gc_defer_code++; }
        ~Compiling() { gc_defer_code--; }
      } compiling;
      kel_parse(&function);
    }
    function.file_name = kel_parsedfile;
    status = kelI_dorun(&function);
  } catch (KelUnwind &) {
    top = stack + CLS_current.base;
    status = 1;
  }
  errorJmp = target.previous;
  kelI_free(function.code);
  kelI_free(function.local_vars);
  return status;
}

} // namespace kel

using namespace kel;

extern "C" int kel_dofile(const char *filename) {
  FILE *f = kel_openfile(filename);
  if (f == nullptr) return 2;
  int c = fgetc(f);
  ungetc(c, f);
  int status;
  if (c == 27) {
    // A precompiled chunk.  Text and binary modes are the same stream on
    // this system, so the open stream is read as it is, first byte included.
    status = kelI_undump(f);
  } else {
    if (c == '#') {
      // The skipped line is not counted: the line after it is line 1.
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    status = do_protectedmain();
  }
  kel_closefile();
  return status;
}

extern "C" int kel_dostring(const char *text) {
  if (text == nullptr) return 1;
  kel_openstring(text);
  int status = do_protectedmain();
  kel_closestring();
  return status;
}
