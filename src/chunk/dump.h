// The chunk writer and the code lister that kelc uses: a compiled main
// function, with the function records its code pushes, becomes one binary
// chunk that the loader reads back on any machine of either byte order.
#ifndef KEL_CHUNK_DUMP_H
#define KEL_CHUNK_DUMP_H

#include <stdio.h>

namespace kel {

struct TFunc;

// Writes main and every function its OP_FUNCTION operands name as one chunk,
// in host byte order or, when swap is nonzero, in the reversed one.  Code
// that no chunk can hold raises a Kel error before anything is written.
void kelI_dump(FILE *out, TFunc *main, int swap);

// Writes a listing of main and of every function its code names: a line per
// function with its source and line, then one line per instruction.
void kelI_listchunk(FILE *out, TFunc *main);

} // namespace kel

#endif
