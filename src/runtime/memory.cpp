// The interpreter's allocation routines over the checked layer: every
// runtime module allocates here, so a refused request names this module.
// Also the growth rule of every vector, the one shared scratch buffer, and
// the count of the bytes the runtime holds, against which the host's cap is
// applied: a request that would pass it raises "not enough memory" before
// anything changes, so every caller sees either its block or the error.
#include <malloc.h>
#include <stdint.h>
#include "config.h"
#include "runtime/memory.h"
#include "alloc/mem.h"
#include "runtime/collector.h"
#include "vm/limits.h"
#include "kel.h"
#include "runtime/state.h"

namespace kel {

static const char memory_file[] = "src/runtime/memory";

void kelI_checklength(unsigned long long length) {
  if (length > MAX_STRING_LENGTH) kel_error("string too long");
}

// ---- the count ------------------------------------------------------------

static HeapState &heap(void) { return kel_current->heap; }

static unsigned long long memused(const HeapState &h) { return (unsigned long long)(h.mem_cap + h.mem_lent - h.mem_room); }
unsigned long long kelI_memused(void) { return memused(heap()); }
unsigned long long kelI_memcap(void) { return heap().mem_cap == NO_CAP ? 0 : (unsigned long long)heap().mem_cap; }

static void level_pace(HeapState &h) {
  h.pace_level = h.mem_cap + h.mem_lent - h.pace_limit;
  h.pace_room = h.pace_held ? NEVER_LEVEL : h.pace_level;
}

void kelI_openheap(HeapState &h) {
  h = HeapState{};
  h.block = 50;
  h.collect_at = h.block;
  h.mem_cap = NO_CAP;
  h.mem_room = NO_CAP;
  // The first limit, before any collection has measured what survives: the
  // collector's floor, so that a start-up never collects for its bytes.
  h.pace_limit = (int64_t)GC_PACE_FLOOR;
  level_pace(h);
}

void kelI_setpace(unsigned long long limit) {
  HeapState &h = heap();
  h.pace_limit = limit >= (unsigned long long)NO_CAP ? NO_CAP : (int64_t)limit;
  h.pace_held = false;
  level_pace(h);
}

void kelI_holdpace(void) {
  HeapState &h = heap();
  h.pace_held = true;
  level_pace(h);
}

// After each allocation from the system: once past the limit, the collector
// hears of it until it collects or holds the pace.
static inline void check_pace(const HeapState &h) {
  if (h.mem_room < h.pace_room) kelI_pacedue();
}

void kelI_setmemcap(unsigned long long cap) {
  HeapState &h = heap();
  int64_t used = (int64_t)memused(h);
  h.mem_cap = cap == 0 || cap >= (unsigned long long)NO_CAP ? NO_CAP : (int64_t)cap;
  h.mem_room = h.mem_cap + h.mem_lent - used;
  level_pace(h);
  // Below what is in use: the next creation collects before it asks.
  if (h.mem_room < 0) kelI_collectsoon();
}

void kelI_lendmemory(long long bytes) {
  HeapState &h = heap();
  h.mem_lent += bytes;
  h.mem_room += bytes;
  level_pace(h);
}

// Most refusals come where no collection can run (the growth of a table, a
// buffer or a vector): the next creation collects, in case garbage is what
// fills the cap.
[[noreturn]] static void refuse(void) {
  kelI_collectsoon();
  kelI_outofmemory();
}

static int64_t block_size(void *block) { return (int64_t)malloc_usable_size(block); }

// The checked layer's allocation (block null) or resize, counted; refused
// past the cap.  Sizes reach the layer whole: every size the runtime asks
// for is positive and far below the largest long, so only a real refusal
// fails.
static void *counted_resize(void *block, unsigned long size, const char *file, int line) {
  HeapState &h = heap();
  int64_t old = block == nullptr ? 0 : block_size(block);
  if ((int64_t)size > old && !kelI_fits(h, size - (unsigned long)old)) refuse();
  void *p = block == nullptr ? Mem_alloc((long)size, file, line) : Mem_resize(block, (long)size, file, line);
  h.mem_room -= block_size(p) - old;
  check_pace(h);
  return p;
}

void *kelI_realloc(void *block, unsigned long size) { return counted_resize(block, size, memory_file, __LINE__); }

void *kelI_reallocat(void *block, unsigned long size, const char *file, int line) {
  return counted_resize(block, size, file, line);
}

void *kelI_forcerealloc(void *block, unsigned long size) {
  CapLifted lifted;
  return kelI_realloc(block, size);
}

void kelI_free(void *block) {
  if (block != nullptr) heap().mem_room += block_size(block);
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
// A state's first slab is small, so that a state that runs little holds
// little; each next one is twice the last, up to 64 KiB.
constexpr unsigned long FIRST_SLAB = 4 * 1024;
constexpr unsigned long LARGEST_SLAB = 64 * 1024;
constexpr unsigned long MEDIUM_KEPT = 8ul << 20;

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

// Records count at the size asked for when handed out and are subtracted
// when given back; the slabs and medium blocks behind them are not counted
// themselves, so pooled free records cost nothing against the cap.
[[gnu::cold, gnu::noinline]] static void *refuse_record(unsigned long size) {
  heap().mem_room += (int64_t)size;
  refuse();
}

// Slabs and medium blocks: the records' growth that reaches the system.  Out
// of line like carve, for the same reason.
[[gnu::noinline]] static void *uncounted_alloc(unsigned long size) {
  check_pace(heap());
  return Mem_alloc((long)size, memory_file, __LINE__);
}

// Out of line, so that taking a record from a free list needs no frame.  A
// slab's first record is the link that chains the slabs for the close.
[[gnu::noinline]] static void *carve(HeapState &h, unsigned long rounded) {
  if ((unsigned long)(h.slab_end - h.slab_next) < rounded) {
    unsigned long size = h.slab_size == 0 ? FIRST_SLAB : h.slab_size;
    char *slab = (char *)uncounted_alloc(size); // the rest of the old slab stays unused
    push(&h.slabs, slab);
    h.slab_next = slab + SMALL_GRAIN;
    h.slab_end = slab + size;
    h.slab_size = size < LARGEST_SLAB ? 2 * size : LARGEST_SLAB;
  }
  void *block = h.slab_next;
  h.slab_next += rounded;
  return block;
}

void *kelI_allocsmall(unsigned long size) {
  if (size == 0 || size > MEDIUM_LARGEST) return kelI_realloc(nullptr, size);
  HeapState &h = heap();
  if ((h.mem_room -= (int64_t)size) < 0) return refuse_record(size);
  if (size > SMALL_LARGEST) {
    unsigned long c = (size - 1) / MEDIUM_GRAIN;
    if (void *b = pop(&h.medium_lists[c])) {
      h.medium_kept -= (c + 1) * MEDIUM_GRAIN;
      return b;
    }
    return uncounted_alloc((c + 1) * MEDIUM_GRAIN);
  }
  unsigned long c = (size - 1) / SMALL_GRAIN;
  if (void *b = pop(&h.small_lists[c])) return b;
  return carve(h, (c + 1) * SMALL_GRAIN);
}

void kelI_freesmall(void *block, unsigned long size) {
  if (size == 0 || size > MEDIUM_LARGEST) {
    kelI_free(block);
    return;
  }
  HeapState &h = heap();
  h.mem_room += (int64_t)size;
  if (size > SMALL_LARGEST) {
    unsigned long c = (size - 1) / MEDIUM_GRAIN;
    unsigned long rounded = (c + 1) * MEDIUM_GRAIN;
    if (h.medium_kept + rounded > MEDIUM_KEPT) {
      Mem_free(block, memory_file, __LINE__);
      return;
    }
    h.medium_kept += rounded;
    push(&h.medium_lists[c], block);
  } else {
    push(&h.small_lists[(size - 1) / SMALL_GRAIN], block);
  }
}

static void free_pool(HeapState &h) {
  for (FreeBlock *&list : h.medium_lists)
    while (void *b = pop(&list)) Mem_free(b, memory_file, __LINE__);
  while (void *slab = pop(&h.slabs)) Mem_free(slab, memory_file, __LINE__);
}
#else
void *kelI_allocsmall(unsigned long size) { return kelI_realloc(nullptr, size); }
void kelI_freesmall(void *block, unsigned long) { kelI_free(block); }
static void free_pool(HeapState &) {}
#endif

void kelI_closeheap(HeapState &h) {
  Mem_free(h.buffer, memory_file, __LINE__);
  free_pool(h);
}

unsigned long kelI_growvector(void **vector, unsigned long n, int elemsize,
                              const char *message, unsigned long limit) {
  if (n >= limit) kel_error(message);
  unsigned long m = n == 0 ? 20 : 2 * n;
  if (m > limit) m = limit;
  *vector = kelI_realloc(*vector, m * (unsigned long)elemsize);
  return m;
}

// The capacity changes only once the block has: a refused request leaves both.
char *kelI_buffer(unsigned long size) {
  HeapState &h = heap();
  if (size > h.buffer_size) {
    kelI_checklength(size - 1);
    h.buffer = (char *)kelI_realloc(h.buffer, size);
    h.buffer_size = size;
  }
  return h.buffer;
}

} // namespace kel
