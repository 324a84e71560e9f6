// The interpreter's allocation routines over the checked layer: every
// runtime module allocates here, so a refused request names this module.
// Also the growth rule of every vector and the one shared scratch buffer.
#include <stdint.h>
#include "runtime/memory.h"
#include "alloc/mem.h"
#include "kel.h"

namespace kel {

static const char memory_file[] = "src/runtime/memory";

static char *buffer = nullptr;
static unsigned long buffer_size = 0;

// Sizes reach the layer as they would on a 32-bit host: 2^31 bytes or more
// are not positive there, so they end in the layer's assertion report.
static long layer_size(unsigned long size) {
  return size > (unsigned long)INT32_MAX ? -1L : (long)size;
}

void *kelI_realloc(void *block, unsigned long size) {
  if (block == nullptr) return Mem_alloc(layer_size(size), memory_file, __LINE__);
  return Mem_resize(block, layer_size(size), memory_file, __LINE__);
}

void kelI_free(void *block) {
  Mem_free(block, memory_file, __LINE__);
}

unsigned long kelI_growvector(void **vector, unsigned long n, int elemsize,
                              const char *message, unsigned long limit) {
  if (n >= limit) kel_error(message);
  unsigned long m = n == 0 ? 20 : 2 * n;
  if (m > limit) m = limit;
  *vector = kelI_realloc(*vector, m * (unsigned long)elemsize);
  return m;
}

char *kelI_buffer(unsigned long size) {
  if (size > buffer_size) {
    buffer_size = size;
    buffer = (char *)kelI_realloc(buffer, size);
  }
  return buffer;
}

} // namespace kel
