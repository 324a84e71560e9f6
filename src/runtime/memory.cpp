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

void kelI_toolong(void) { kel_error("string too long"); }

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
  h.system_bytes += (unsigned long long)(block_size(p) - old);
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

// Asks the system allocator to give back the memory it holds free, where
// it can (glibc keeps freed blocks below its mapping threshold, and the
// driver raises that threshold so that a growing table reuses them).
static void give_back_free_memory(HeapState &h) {
  h.freed_unreturned = 0;
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Under a cap, what the process holds must stay near what the cap counts: a
// table's old slots, freed as it grows, would otherwise stay with the system
// allocator until a later request of their size.  So freed large blocks go
// back once they amount to a few megabytes.
constexpr unsigned long long LARGE_BLOCK = 256ull << 10;
constexpr unsigned long long GIVE_BACK = 4ull << 20;

void kelI_free(void *block) {
  if (block == nullptr) return;
  HeapState &h = heap();
  int64_t size = block_size(block);
  h.mem_room += size;
  h.system_bytes -= (unsigned long long)size;
  Mem_free(block, memory_file, __LINE__);
  if ((unsigned long long)size >= LARGE_BLOCK && h.mem_cap != NO_CAP &&
      (h.freed_unreturned += (unsigned long long)size) >= GIVE_BACK)
    give_back_free_memory(h);
}

// Records come from free lists by size class.  A collection frees
// thousands of records at once and the program then makes as many again;
// the system allocator's per-thread caches hold only a few blocks per size,
// so most of that traffic would go through its slower general paths.
// - Up to 512 bytes, classes of 16 bytes carved from slabs of up to 64 KiB,
//   each aligned to 64 KiB so that a record's slab is found from its address.
// - Up to 4 KiB, classes of 256 bytes, each block allocated on its own; at
//   most 4 MiB of freed ones are kept, the rest go back to the system.
// A record counts against the cap at the size of its class.  Freed records
// serve their own class only; so that memory freed in one class can serve
// another, and go back to the system, the pool looks for slabs whose records
// are all free (a walk of the free lists) where it has many free bytes: after
// a collection, when the free records are more than twice the live ones, and
// before a new slab is carved, when they are more than a quarter of the
// pool.  Such slabs leave the free lists; a few are kept for the next
// carving, the others are freed, and the system allocator is asked to give
// back what it holds free.
#if KEL_SMALL_POOL
// A state's first slab is small, so that a state that runs little holds
// little; each next one is twice the last, up to 64 KiB.
constexpr unsigned long FIRST_SLAB = 4 * 1024;
constexpr unsigned long LARGEST_SLAB = 64 * 1024;
constexpr unsigned long MEDIUM_KEPT = 4ul << 20;
// Free pooled bytes below this never start a look for free slabs.
constexpr unsigned long long TRIM_FLOOR = 4ull << 20;
// Wholly free slabs kept for carving after a collection; beyond them they go.
constexpr int EMPTY_KEPT = 16;

// The start of every slab, in the room of its first records.
struct Slab {
  Slab *next;
  uint32_t size;   // bytes, header included
  uint32_t carved; // bytes handed out from the start, header included (see settle_current)
  uint32_t free;   // during a look: bytes of its records on the free lists
};
constexpr unsigned long SLAB_HEADER = (sizeof(Slab) + SMALL_GRAIN - 1) / SMALL_GRAIN * SMALL_GRAIN;
constexpr uint32_t DOOMED = UINT32_MAX;

static Slab *slab_of(const void *block) { return (Slab *)((uintptr_t)block & ~(uintptr_t)(LARGEST_SLAB - 1)); }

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

[[gnu::cold, gnu::noinline]] static void *refuse_record(unsigned long size) {
  heap().mem_room += (int64_t)size;
  refuse();
}

// The pooled bytes on the free lists, and in the last slab's uncarved room
// not at all: those of the pool less those of live records.
static unsigned long long pool_free(const HeapState &h) {
  unsigned long long live = memused(h) - h.system_bytes;
  return h.pool_bytes > live ? h.pool_bytes - live : 0;
}

// The slab records are carved from is the first of the list (while there
// is one); its carved bytes are brought up to date before they are read.
static void settle_current(HeapState &h) {
  if (h.slab_next != nullptr) h.slabs->carved = (uint32_t)(h.slab_next - (char *)h.slabs);
}

static void free_slab(Slab *s) { Mem_free(s, memory_file, __LINE__); }

// Takes the records of wholly free slabs off the free lists and the slabs
// out of the pool: the largest go to the empty ones kept for carving, the
// others back to the system.
static void release_free_slabs(HeapState &h) {
  settle_current(h);
  for (Slab *s = h.slabs; s != nullptr; s = s->next) s->free = 0;
  for (unsigned long c = 0; c < SMALL_LARGEST / SMALL_GRAIN; c++)
    for (FreeBlock *b = h.small_lists[c]; b != nullptr; b = b->next) slab_of(b)->free += (uint32_t)((c + 1) * SMALL_GRAIN);
  bool any = false;
  for (Slab *s = h.slabs; s != nullptr; s = s->next)
    if (s->free + SLAB_HEADER == s->carved) {
      s->free = DOOMED;
      any = true;
    }
  if (!any) return;
  for (FreeBlock *&list : h.small_lists)
    for (FreeBlock **b = &list; *b != nullptr;)
      if (slab_of(*b)->free == DOOMED) *b = (*b)->next;
      else b = &(*b)->next;
  for (Slab **p = &h.slabs; *p != nullptr;) {
    Slab *s = *p;
    if (s->free != DOOMED) {
      p = &s->next;
      continue;
    }
    if (s == h.slabs && h.slab_next != nullptr) h.slab_next = h.slab_end = nullptr;
    *p = s->next;
    h.pool_bytes -= s->carved;
    if (s->size == LARGEST_SLAB) {
      s->next = h.empty_slabs;
      h.empty_slabs = s;
    } else {
      free_slab(s);
    }
  }
}

// Medium blocks kept on their free lists go back to the system.
static void release_medium(HeapState &h) {
  unsigned long long released = 0;
  for (unsigned long c = 0; c < MEDIUM_LARGEST / MEDIUM_GRAIN; c++)
    while (void *b = pop(&h.medium_lists[c])) {
      Mem_free(b, memory_file, __LINE__);
      released += (c + 1) * MEDIUM_GRAIN;
    }
  h.medium_kept = 0;
  h.pool_bytes -= released;
}

// A look for wholly free slabs, where the free bytes beyond what the last
// look left are more than `threshold'.
static bool look_for_free_slabs(HeapState &h, unsigned long long threshold) {
  unsigned long long free = pool_free(h);
  if (free < h.unreleasable) h.unreleasable = free; // free records were reused since
  if (free - h.unreleasable <= threshold) return false;
  release_medium(h);
  release_free_slabs(h);
  h.unreleasable = pool_free(h);
  return true;
}

// Empty slabs beyond the few kept go back to the system, and after many the
// system allocator gives back what it holds free.
static void release_empty(HeapState &h, int kept) {
  unsigned long long released = 0;
  for (Slab **p = &h.empty_slabs; *p != nullptr;) {
    if (kept > 0) {
      kept--;
      p = &(*p)->next;
      continue;
    }
    Slab *s = *p;
    *p = s->next;
    released += s->size;
    free_slab(s);
  }
  if ((h.freed_unreturned += released) >= GIVE_BACK) give_back_free_memory(h);
}

void kelI_trimpool(void) {
  HeapState &h = heap();
  unsigned long long live = memused(h) - h.system_bytes;
  if (look_for_free_slabs(h, 2 * live > TRIM_FLOOR ? 2 * live : TRIM_FLOOR)) release_empty(h, EMPTY_KEPT);
  else if (h.empty_slabs != nullptr) release_empty(h, EMPTY_KEPT);
}

// Slabs and medium blocks: the records' growth that reaches the system.  Out
// of line like carve, for the same reason.
[[gnu::noinline]] static void *uncounted_alloc(unsigned long size) {
  HeapState &h = heap();
  check_pace(h);
  h.pool_bytes += size;
  return Mem_alloc((long)size, memory_file, __LINE__);
}

static Slab *new_slab(HeapState &h) {
  Slab *s = h.empty_slabs;
  if (s != nullptr) {
    h.empty_slabs = s->next;
  } else {
    unsigned long size = h.slab_size == 0 ? FIRST_SLAB : h.slab_size;
    h.slab_size = size < LARGEST_SLAB ? 2 * size : LARGEST_SLAB;
    check_pace(h);
    s = (Slab *)Mem_aligned((long)LARGEST_SLAB, (long)size, memory_file, __LINE__);
    s->size = (uint32_t)size;
  }
  s->carved = (uint32_t)SLAB_HEADER;
  s->next = h.slabs;
  h.slabs = s;
  h.pool_bytes += SLAB_HEADER;
  return s;
}

// Out of line, so that taking a record from a free list needs no frame.
[[gnu::noinline]] static void *carve(HeapState &h, unsigned long rounded) {
  if ((unsigned long)(h.slab_end - h.slab_next) < rounded) {
    settle_current(h);
    // Before the pool grows: free records of other classes may fill slabs.
    look_for_free_slabs(h, h.pool_bytes / 4 > TRIM_FLOOR ? h.pool_bytes / 4 : TRIM_FLOOR);
    Slab *s = new_slab(h); // the rest of the old slab stays unused
    h.slab_next = (char *)s + SLAB_HEADER;
    h.slab_end = (char *)s + s->size;
  }
  void *block = h.slab_next;
  h.slab_next += rounded;
  h.pool_bytes += rounded;
  return block;
}

// Medium records, and sizes the pool does not keep.
[[gnu::noinline]] static void *alloc_larger(unsigned long size) {
  if (size == 0 || size > MEDIUM_LARGEST) return kelI_realloc(nullptr, size);
  HeapState &h = heap();
  unsigned long rounded = (size + MEDIUM_GRAIN - 1) & ~(MEDIUM_GRAIN - 1);
  if ((h.mem_room -= (int64_t)rounded) < 0) return refuse_record(rounded);
  if (void *b = pop(&h.medium_lists[rounded / MEDIUM_GRAIN - 1])) {
    h.medium_kept -= rounded;
    return b;
  }
  return uncounted_alloc(rounded);
}

void *kelI_allocsmall(unsigned long size) {
  if (size - 1 >= SMALL_LARGEST) return alloc_larger(size);
  HeapState &h = heap();
  unsigned long rounded = (size + SMALL_GRAIN - 1) & ~(SMALL_GRAIN - 1);
  if ((h.mem_room -= (int64_t)rounded) < 0) return refuse_record(rounded);
  if (void *b = pop(&h.small_lists[rounded / SMALL_GRAIN - 1])) return b;
  return carve(h, rounded);
}

[[gnu::noinline]] static void free_larger(void *block, unsigned long size) {
  if (size == 0 || size > MEDIUM_LARGEST) {
    kelI_free(block);
    return;
  }
  HeapState &h = heap();
  unsigned long rounded = (size + MEDIUM_GRAIN - 1) & ~(MEDIUM_GRAIN - 1);
  h.mem_room += (int64_t)rounded;
  if (h.medium_kept + rounded > MEDIUM_KEPT) {
    h.pool_bytes -= rounded;
    Mem_free(block, memory_file, __LINE__);
    return;
  }
  h.medium_kept += rounded;
  push(&h.medium_lists[rounded / MEDIUM_GRAIN - 1], block);
}

void kelI_freesmall(void *block, unsigned long size) {
  if (size - 1 >= SMALL_LARGEST) {
    free_larger(block, size);
    return;
  }
  HeapState &h = heap();
  unsigned long rounded = (size + SMALL_GRAIN - 1) & ~(SMALL_GRAIN - 1);
  h.mem_room += (int64_t)rounded;
  push(&h.small_lists[rounded / SMALL_GRAIN - 1], block);
}

static void free_pool(HeapState &h) {
  release_medium(h);
  for (Slab *lists[] = {h.slabs, h.empty_slabs}; Slab *s : lists)
    while (s != nullptr) {
      Slab *next = s->next;
      free_slab(s);
      s = next;
    }
  h.slabs = h.empty_slabs = nullptr;
}
#else
void *kelI_allocsmall(unsigned long size) { return kelI_realloc(nullptr, size); }
void kelI_freesmall(void *block, unsigned long) { kelI_free(block); }
void kelI_trimpool(void) {}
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
