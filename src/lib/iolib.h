// The input/output and system library: the current input and output streams,
// the functions scripts use on them, and the interpreter's error report.
#ifndef KEL_LIB_IOLIB_H
#define KEL_LIB_IOLIB_H

#include <stdio.h>
#include "kel.h"

namespace kel {

// The current input and output; standard input and output once the library
// is open, and never a stream the library does not know.
extern FILE *kel_infile;
extern FILE *kel_outfile;

// The error report: "kel: MESSAGE" and the active-function listing on
// standard error.  Installed as the "error" fallback; also `print_stack'.
void errorfb(void);

} // namespace kel

#endif
