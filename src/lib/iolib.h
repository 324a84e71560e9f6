// The input/output and system library: the current input and output streams,
// the functions scripts use on them, and the interpreter's error report.
#ifndef KEL_LIB_IOLIB_H
#define KEL_LIB_IOLIB_H

#include <stdio.h>
#include <string>
#include "kel.h"

namespace kel {

struct StreamRecord;

// The io library's part of the interpreter state.
struct IoState {
  // The current input and output; standard input and output in a new
  // state, and never a stream the library does not know.
  FILE *kel_infile;
  FILE *kel_outfile;
  // The streams this library opened (iolib.cpp).
  StreamRecord *open_streams;
  unsigned long num_open;
  unsigned long max_open;
};
void kelI_openio(IoState &io);
// Closes every stream the state's scripts opened and left open.
void kelI_closeio(IoState &io);

// The error report: "kel: MESSAGE" and the active-function listing on
// standard error.  Installed as the "error" fallback; also `print_stack'.
void errorfb(void);
// The name of an active function as the listing shows it ("function f",
// "`index' fallback", "main of FILE", "function (FILE:LINE)", "(C)").
std::string kelI_functionname(ObjectHandle func);

} // namespace kel

#endif
