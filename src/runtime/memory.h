// The interpreter's allocation routines: every runtime module allocates here.
// They also keep the count of the bytes the runtime holds and apply the
// host's memory cap to it (the limits module sets the cap).
#ifndef KEL_RUNTIME_MEMORY_H
#define KEL_RUNTIME_MEMORY_H

#include <stddef.h>
#include <stdint.h>

namespace kel {

// Records come from free lists by size class (see memory.cpp).
constexpr unsigned long SMALL_GRAIN = 16;
constexpr unsigned long SMALL_LARGEST = 512;
constexpr unsigned long MEDIUM_GRAIN = 256;
constexpr unsigned long MEDIUM_LARGEST = 4096;
struct FreeBlock {
  FreeBlock *next;
};
struct Slab;

// The heap's part of the interpreter state: the trigger of collections and
// the counts it reads (the entities created and the bytes in use, with the
// cap, the loans beyond it and the collector's pace), the scratch buffer,
// and the free lists of pooled records with the slabs they are carved from.
// Each test on an allocation's or a creation's common path reads a level
// kept ready here, recomputed only when what it depends on changes.
struct HeapState {
  // The count: a creation collects when the entities counted before it
  // reach collect_at, which is block, the threshold, or 0 while a
  // collection is wanted sooner (pace_due, or a refusal: see
  // kelI_collectsoon).
  unsigned int block;
  unsigned int nentity;   // entities counted, less those reclaimed
  unsigned int collect_at;
  bool pace_due;          // the bytes passed the pace: the next check looks
  // The bytes.
  int64_t mem_room;   // see kelI_fits
  int64_t mem_cap;    // NO_CAP without a cap
  int64_t mem_lent;   // bytes lent beyond the cap
  int64_t pace_limit; // see kelI_setpace
  bool pace_held;
  int64_t pace_level; // see kelI_pacepassed
  int64_t pace_room;  // pace_level, or NEVER_LEVEL while the pace is held
  char *buffer;       // kelI_buffer's
  unsigned long buffer_size;
  FreeBlock *small_lists[SMALL_LARGEST / SMALL_GRAIN];
  FreeBlock *medium_lists[MEDIUM_LARGEST / MEDIUM_GRAIN];
  unsigned long medium_kept; // bytes in medium_lists
  char *slab_next, *slab_end;
  unsigned long slab_size; // of the next slab
  Slab *slabs;             // every slab records are carved from
  Slab *empty_slabs;       // wholly free slabs kept for the next carving
  // The pool's bytes, for the decision to give some back (see memory.cpp):
  // those of the slabs carved so far and of the medium blocks made and not
  // yet given back, and, among the bytes in use, those of blocks that came
  // from the system allocator on their own (all but pooled records).
  unsigned long long pool_bytes;
  unsigned long long system_bytes;
  // The free pooled bytes that the last look for wholly free slabs could
  // not give back: the next look waits until there are many more.
  unsigned long long unreleasable;
  // Bytes freed since the system allocator was last asked to give back what
  // it holds free.
  unsigned long long freed_unreturned;
};

// Without a cap the room starts at a bound no process reaches, far enough
// from the type's end that no sum below overflows.
constexpr int64_t NO_CAP = INT64_MAX / 4;
// A level of mem_room that no count reaches.
constexpr int64_t NEVER_LEVEL = INT64_MIN;
void kelI_openheap(HeapState &h);
// Sets the collection threshold (a pending collection still comes first).
inline void kelI_setthreshold(HeapState &h, unsigned int block) {
  h.block = block;
  if (h.collect_at != 0) h.collect_at = block;
}
// Frees the buffer and the pooled memory; every record must be back by then.
void kelI_closeheap(HeapState &h);

// The longest text a string, a token or a built result may hold: lengths are
// kept in 32 bits.  A request for more is the script error "string too long",
// raised before anything is allocated (kelI_checklength).
constexpr size_t MAX_STRING_LENGTH = 0xFFFFFFFEu;
[[noreturn]] void kelI_toolong(void);
inline void kelI_checklength(unsigned long long length) {
  if (length > MAX_STRING_LENGTH) kelI_toolong();
}

// Past the cap, these raise "not enough memory" (see kelI_outofmemory) and
// leave the block as it was.
void *kelI_realloc(void *block, unsigned long size);
void kelI_free(void *block);
// Blocks for records the collector frees in bulk (strings, tables): the
// caller passes the block's size again when it frees it.
void *kelI_allocsmall(unsigned long size);
void kelI_freesmall(void *block, unsigned long size);
// After a collection: gives the pool's wholly free slabs back to the system
// when free records are most of the pool.
void kelI_trimpool(void);
// Grows *vector from n elements (20 first, then doubling, capped at limit);
// at the limit raises message as a script error.  Returns the new count.
unsigned long kelI_growvector(void **vector, unsigned long n, int elemsize,
                              const char *message, unsigned long limit);
// The shared scratch buffer, at least size bytes, valid until its next use;
// it never holds more than a string's text and its NUL.
char *kelI_buffer(unsigned long size);

// kelI_realloc for a module that names itself in the checked layer's failure
// report (the library buffer).
void *kelI_reallocat(void *block, unsigned long size, const char *file, int line);
// kelI_realloc counted but never refused, for a block that must exist
// whatever the cap (see CapLifted).
void *kelI_forcerealloc(void *block, unsigned long size);

// ---- the byte count and the cap ----------------------------------------
// The bytes still free under the cap: the cap, plus what is lent to a limit's
// error report, less the bytes in use.  Negative when a cap was set below the
// bytes in use.  Blocks of kelI_realloc count at the size the system
// allocator gave them, records of kelI_allocsmall at the size of their class.
inline bool kelI_fits(const HeapState &h, unsigned long long size) {
  return h.mem_room >= 0 && size <= (uint64_t)h.mem_room;
}
unsigned long long kelI_memused(void);
// 0: no cap.
void kelI_setmemcap(unsigned long long cap);
unsigned long long kelI_memcap(void);
// Lends (or, negative, takes back) bytes beyond the cap.
void kelI_lendmemory(long long bytes);
// While one is open the cap refuses nothing (nor makes a creation collect):
// for the few allocations that must not fail, each small or bounded apart
// from the cap: the value stack (the error report itself needs it), the
// collector's work list, records of open streams, names of sources.
struct CapLifted {
  static constexpr long long LIFT = 1ll << 60;
  CapLifted() { kelI_lendmemory(LIFT); }
  ~CapLifted() { kelI_lendmemory(-LIFT); }
};

// ---- the collector's pace ------------------------------------------------
// The collector sets a limit on the bytes in use past which a collection is
// due while nothing could see it run (see collector.h).  The allocation paths
// that go to the system (all but records taken from the free lists) tell it
// (kelI_pacedue) when the bytes pass the limit, so that the creations' own
// check stays as it is.
// limit: bytes in use; also ends a hold.
void kelI_setpace(unsigned long long limit);
// Until the next kelI_setpace, the allocation paths tell the collector nothing.
void kelI_holdpace(void);
// Whether the bytes in use have passed the limit, held or not: pace_level is
// the level of mem_room that stands for the limit, so that a test is one
// comparison; cap changes and loans move it along with mem_room.
inline bool kelI_pacepassed(const HeapState &h) { return h.mem_room < h.pace_level; }

template <class T>
unsigned long growvector(T **vector, unsigned long n, const char *message, unsigned long limit) {
  return kelI_growvector((void **)vector, n, (int)sizeof(T), message, limit);
}

} // namespace kel

#endif
