// The interpreter's allocation routines over the checked layer: every
// runtime module allocates here, so a refused request names this module.
// Also the growth rule of every vector and the one shared scratch buffer.
#include <stdint.h>
#include "config.h"
#include "runtime/memory.h"
#include "alloc/mem.h"
#include "kel.h"

namespace kel {

static const char memory_file[] = "src/runtime/memory";

static char *buffer = nullptr;
static unsigned long buffer_size = 0;

void kelI_checklength(unsigned long long length) {
  if (length > MAX_STRING_LENGTH) kel_error("string too long");
}

// Sizes reach the layer whole: every size the runtime asks for is positive
// and far below the largest long, so only a real refusal fails.
void *kelI_realloc(void *block, unsigned long size) {
  if (block == nullptr) return Mem_alloc((long)size, memory_file, __LINE__);
  return Mem_resize(block, (long)size, memory_file, __LINE__);
}

void kelI_free(void *block) {
  Mem_free(block, memory_file, __LINE__);
}

// Records come from free lists by size class.  A collection frees
// thousands of records at once and the program then makes as many again;
// the system allocator's per-thread caches hold only a few blocks per size,
// so most of that traffic would go through its slower general paths.
// - Up to 512 bytes, classes of 16 bytes carved from 64 KiB slabs, never
//   given back: the free lists keep the peak of live records for reuse.
// - Up to 4 KiB, classes of 256 bytes, each block allocated on its own; at
//   most 8 MiB of freed ones are kept, the rest go back to the system, so
//   that sizes the program stopped using cannot hold much memory.
#if KEL_SMALL_POOL
constexpr unsigned long SMALL_GRAIN = 16;
constexpr unsigned long SMALL_LARGEST = 512;
constexpr unsigned long SLAB_SIZE = 64 * 1024;
constexpr unsigned long MEDIUM_GRAIN = 256;
constexpr unsigned long MEDIUM_LARGEST = 4096;
constexpr unsigned long MEDIUM_KEPT = 8ul << 20;

struct FreeBlock {
  FreeBlock *next;
};

static FreeBlock *small_lists[SMALL_LARGEST / SMALL_GRAIN];
static FreeBlock *medium_lists[MEDIUM_LARGEST / MEDIUM_GRAIN];
static unsigned long medium_kept = 0; // bytes in medium_lists
static char *slab_next = nullptr;
static char *slab_end = nullptr;

static void *pop(FreeBlock **list) {
  FreeBlock *b = *list;
  if (b != nullptr) *list = b->next;
  return b;
}

static void push(FreeBlock **list, void *block) {
  FreeBlock *b = (FreeBlock *)block;
  b->next = *list;
  *list = b;
}

void *kelI_allocsmall(unsigned long size) {
  if (size == 0 || size > MEDIUM_LARGEST) return kelI_realloc(nullptr, size);
  if (size > SMALL_LARGEST) {
    unsigned long c = (size - 1) / MEDIUM_GRAIN;
    if (void *b = pop(&medium_lists[c])) {
      medium_kept -= (c + 1) * MEDIUM_GRAIN;
      return b;
    }
    return kelI_realloc(nullptr, (c + 1) * MEDIUM_GRAIN);
  }
  unsigned long c = (size - 1) / SMALL_GRAIN;
  if (void *b = pop(&small_lists[c])) return b;
  unsigned long rounded = (c + 1) * SMALL_GRAIN;
  if ((unsigned long)(slab_end - slab_next) < rounded) {
    slab_next = (char *)kelI_realloc(nullptr, SLAB_SIZE); // the rest of the old slab stays unused
    slab_end = slab_next + SLAB_SIZE;
  }
  void *block = slab_next;
  slab_next += rounded;
  return block;
}

void kelI_freesmall(void *block, unsigned long size) {
  if (size == 0 || size > MEDIUM_LARGEST) {
    kelI_free(block);
  } else if (size > SMALL_LARGEST) {
    unsigned long c = (size - 1) / MEDIUM_GRAIN;
    unsigned long rounded = (c + 1) * MEDIUM_GRAIN;
    if (medium_kept + rounded > MEDIUM_KEPT) {
      kelI_free(block);
      return;
    }
    medium_kept += rounded;
    push(&medium_lists[c], block);
  } else {
    push(&small_lists[(size - 1) / SMALL_GRAIN], block);
  }
}
#else
void *kelI_allocsmall(unsigned long size) { return kelI_realloc(nullptr, size); }
void kelI_freesmall(void *block, unsigned long) { kelI_free(block); }
#endif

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
    kelI_checklength(size - 1);
    buffer_size = size;
    buffer = (char *)kelI_realloc(buffer, size);
  }
  return buffer;
}

} // namespace kel
