// The interpreter's allocation routines: every runtime module allocates here.
#ifndef KEL_RUNTIME_MEMORY_H
#define KEL_RUNTIME_MEMORY_H

#include <stddef.h>

namespace kel {

// The longest text a string, a token or a built result may hold: lengths are
// kept in 32 bits.  A request for more is the script error "string too long",
// raised before anything is allocated (kelI_checklength).
constexpr size_t MAX_STRING_LENGTH = 0xFFFFFFFEu;
void kelI_checklength(unsigned long long length);

void *kelI_realloc(void *block, unsigned long size);
void kelI_free(void *block);
// Blocks for records the collector frees in bulk (strings, tables): the
// caller passes the block's size again when it frees it.
void *kelI_allocsmall(unsigned long size);
void kelI_freesmall(void *block, unsigned long size);
// Grows *vector from n elements (20 first, then doubling, capped at limit);
// at the limit raises message as a script error.  Returns the new count.
unsigned long kelI_growvector(void **vector, unsigned long n, int elemsize,
                              const char *message, unsigned long limit);
// The shared scratch buffer, at least size bytes, valid until its next use;
// it never holds more than a string's text and its NUL.
char *kelI_buffer(unsigned long size);

template <class T>
unsigned long growvector(T **vector, unsigned long n, const char *message, unsigned long limit) {
  return kelI_growvector((void **)vector, n, (int)sizeof(T), message, limit);
}

} // namespace kel

#endif
