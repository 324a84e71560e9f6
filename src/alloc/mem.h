// Checked allocation: never returns null; a refused request raises Mem_Failed.
#ifndef KEL_ALLOC_MEM_H
#define KEL_ALLOC_MEM_H

#include "alloc/except.h"

namespace kel {

extern const Except_T Mem_Failed;

void *Mem_alloc(long nbytes, const char *file, int line);
void *Mem_calloc(long count, long nbytes, const char *file, int line);
void *Mem_resize(void *ptr, long nbytes, const char *file, int line);
// A block whose address is a multiple of alignment (a power of two).
void *Mem_aligned(long alignment, long nbytes, const char *file, int line);
void Mem_free(void *ptr, const char *file, int line);

} // namespace kel

#endif
