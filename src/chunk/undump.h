// The binary chunk loader: reads precompiled chunks from an open binary
// stream, resolves their global and constant names against this process's
// tables, and runs each chunk's main function in turn.
#ifndef KEL_CHUNK_UNDUMP_H
#define KEL_CHUNK_UNDUMP_H

#include <stdio.h>

namespace kel {

struct TFunc;

// Loads and runs every chunk of file: 0 when all ran, else the status of
// the first chunk whose run failed.  Malformed input raises a Kel error.
int kelI_undump(FILE *file);
// The main function record of the next chunk, or null at the end of the
// file.  The caller runs it, then frees the records its code never pushed
// with kelI_releasechunk and the record itself with kelI_freefunc.
TFunc *kelI_undump1(FILE *file);

} // namespace kel

#endif
