// Checked allocation over the system allocator.  No routine here returns
// null: a non-positive size is an assertion failure and a refused request
// raises Mem_Failed at the caller's location (or this module's without one).
#include <stdlib.h>
#include "alloc/mem.h"
#include "alloc/assert.h"

namespace kel {

// Wraps malloc, calloc, realloc and posix_memalign so that callers need no null check. Each
// routine tests its arguments, makes the request and, if that fails, leaves through Except_raise,
// which does not return. Blocks from any of them are released with Mem_free.
const Except_T Mem_Failed = {"Allocation Failed"};

void *Mem_alloc(long nbytes, const char *file, int line) {
  // The size is signed so that a negative one is caught here; cast to size_t, -1 would ask for the
  // largest possible block.
  if (nbytes <= 0) Except_raise(&Assert_Failed, "src/mem", __LINE__);
  void *p = malloc((size_t)nbytes);
  if (p == nullptr) {
    if (file == nullptr) Except_raise(&Mem_Failed, "src/mem", __LINE__);
    Except_raise(&Mem_Failed, file, line);
  }
  return p;
}

void *Mem_calloc(long count, long nbytes, const char *file, int line) {
  if (count <= 0) Except_raise(&Assert_Failed, "src/mem", __LINE__);
  if (nbytes <= 0) Except_raise(&Assert_Failed, "src/mem", __LINE__);
  void *p = calloc((size_t)count, (size_t)nbytes);
  if (p == nullptr) {
    if (file == nullptr) Except_raise(&Mem_Failed, "src/mem", __LINE__);
    Except_raise(&Mem_Failed, file, line);
  }
  return p;
}

void *Mem_resize(void *ptr, long nbytes, const char *file, int line) {
  if (ptr == nullptr) Except_raise(&Assert_Failed, "src/mem", __LINE__);
  if (nbytes <= 0) Except_raise(&Assert_Failed, "src/mem", __LINE__);
  // When realloc fails the old block stays allocated and unchanged, and the raise does not free
  // it.
  void *p = realloc(ptr, (size_t)nbytes);
  if (p == nullptr) {
    if (file == nullptr) Except_raise(&Mem_Failed, "src/mem", __LINE__);
    Except_raise(&Mem_Failed, file, line);
  }
  return p;
}

void *Mem_aligned(long alignment, long nbytes, const char *file, int line) {
  if (nbytes <= 0) Except_raise(&Assert_Failed, "src/mem", __LINE__);
  void *p = nullptr;
  // Failure is told by the return code, not errno, and p is then reset so the test below sees it.
  // An alignment that is no power-of-two multiple of sizeof(void *), such as 24, also ends as
  // Mem_Failed.
  if (posix_memalign(&p, (size_t)alignment, (size_t)nbytes) != 0) p = nullptr;
  if (p == nullptr) {
    if (file == nullptr) Except_raise(&Mem_Failed, "src/mem", __LINE__);
    Except_raise(&Mem_Failed, file, line);
  }
  return p;
}

void Mem_free(void *ptr, const char *file, int line) {
  if (ptr != nullptr) free(ptr);
}

} // namespace kel
