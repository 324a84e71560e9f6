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

namespace kel {

static const char memory_file[] = "src/runtime/memory";

static char *buffer = nullptr;
static unsigned long buffer_size = 0;

void kelI_checklength(unsigned long long length) {
  if (length > MAX_STRING_LENGTH) kel_error("string too long");
}

// ---- the count ------------------------------------------------------------
// Without a cap the room starts at a bound no process reaches, far enough
// from the type's end that no sum below overflows.
constexpr int64_t NO_CAP = INT64_MAX / 4;
static int64_t mem_cap = NO_CAP;
static int64_t mem_lent = 0;
int64_t mem_room = NO_CAP;

unsigned long long kelI_memused(void) { return (unsigned long long)(mem_cap + mem_lent - mem_room); }
unsigned long long kelI_memcap(void) { return mem_cap == NO_CAP ? 0 : (unsigned long long)mem_cap; }

// The first limit, before any collection has measured what survives: the
// collector's floor, so that a start-up never collects for its bytes.
static int64_t pace_limit = (int64_t)GC_PACE_FLOOR;
static bool pace_held = false;
int64_t pace_level = NO_CAP - (int64_t)GC_PACE_FLOOR;
// pace_level, or while the pace is held a level mem_room never falls to.
static int64_t pace_room = NO_CAP - (int64_t)GC_PACE_FLOOR;

static void level_pace(void) {
  pace_level = mem_cap + mem_lent - pace_limit;
  pace_room = pace_held ? INT64_MIN : pace_level;
}

void kelI_setpace(unsigned long long limit) {
  pace_limit = limit >= (unsigned long long)NO_CAP ? NO_CAP : (int64_t)limit;
  pace_held = false;
  level_pace();
}

void kelI_holdpace(void) {
  pace_held = true;
  level_pace();
}

// After each allocation from the system: once past the limit, the collector
// hears of it until it collects or holds the pace.
static inline void check_pace(void) {
  if (mem_room < pace_room) kelI_pacedue();
}

void kelI_setmemcap(unsigned long long cap) {
  int64_t used = (int64_t)kelI_memused();
  mem_cap = cap == 0 || cap >= (unsigned long long)NO_CAP ? NO_CAP : (int64_t)cap;
  mem_room = mem_cap + mem_lent - used;
  level_pace();
  // Below what is in use: the next creation collects before it asks.
  if (mem_room < 0) kelI_collectsoon();
}

void kelI_lendmemory(long long bytes) {
  mem_lent += bytes;
  mem_room += bytes;
  level_pace();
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
  int64_t old = block == nullptr ? 0 : block_size(block);
  if ((int64_t)size > old && !kelI_fits(size - (unsigned long)old)) refuse();
  void *p = block == nullptr ? Mem_alloc((long)size, file, line) : Mem_resize(block, (long)size, file, line);
  mem_room -= block_size(p) - old;
  check_pace();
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
  if (block != nullptr) mem_room += block_size(block);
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

// Records count at the size asked for when handed out and are subtracted
// when given back; the slabs and medium blocks behind them are not counted
// themselves, so pooled free records cost nothing against the cap.
[[gnu::cold, gnu::noinline]] static void *refuse_record(unsigned long size) {
  mem_room += (int64_t)size;
  refuse();
}

// Slabs and medium blocks: the records' growth that reaches the system.  Out
// of line like carve, for the same reason.
[[gnu::noinline]] static void *uncounted_alloc(unsigned long size) {
  check_pace();
  return Mem_alloc((long)size, memory_file, __LINE__);
}

// Out of line, so that taking a record from a free list needs no frame.
[[gnu::noinline]] static void *carve(unsigned long rounded) {
  if ((unsigned long)(slab_end - slab_next) < rounded) {
    slab_next = (char *)uncounted_alloc(SLAB_SIZE); // the rest of the old slab stays unused
    slab_end = slab_next + SLAB_SIZE;
  }
  void *block = slab_next;
  slab_next += rounded;
  return block;
}

void *kelI_allocsmall(unsigned long size) {
  if (size == 0 || size > MEDIUM_LARGEST) return kelI_realloc(nullptr, size);
  if ((mem_room -= (int64_t)size) < 0) return refuse_record(size);
  if (size > SMALL_LARGEST) {
    unsigned long c = (size - 1) / MEDIUM_GRAIN;
    if (void *b = pop(&medium_lists[c])) {
      medium_kept -= (c + 1) * MEDIUM_GRAIN;
      return b;
    }
    return uncounted_alloc((c + 1) * MEDIUM_GRAIN);
  }
  unsigned long c = (size - 1) / SMALL_GRAIN;
  if (void *b = pop(&small_lists[c])) return b;
  return carve((c + 1) * SMALL_GRAIN);
}

void kelI_freesmall(void *block, unsigned long size) {
  if (size == 0 || size > MEDIUM_LARGEST) {
    kelI_free(block);
    return;
  }
  mem_room += (int64_t)size;
  if (size > SMALL_LARGEST) {
    unsigned long c = (size - 1) / MEDIUM_GRAIN;
    unsigned long rounded = (c + 1) * MEDIUM_GRAIN;
    if (medium_kept + rounded > MEDIUM_KEPT) {
      Mem_free(block, memory_file, __LINE__);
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

// The capacity changes only once the block has: a refused request leaves both.
char *kelI_buffer(unsigned long size) {
  if (size > buffer_size) {
    kelI_checklength(size - 1);
    buffer = (char *)kelI_realloc(buffer, size);
    buffer_size = size;
  }
  return buffer;
}

} // namespace kel
