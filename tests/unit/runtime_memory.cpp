// The checked-allocation layer and the interpreter's allocation routines:
// the failure reports, the vector growth rule and the shared buffer.
#include <limits.h>
#include <setjmp.h>
#include <string.h>
#include <vector>
#include "support.h"
#include "alloc/assert.h"
#include "alloc/except.h"
#include "alloc/mem.h"

// Under AddressSanitizer a refused malloc must return null, as the system's
// does, so that the layer's own report can be seen.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

using namespace kel;

namespace {

// A new state's buffer has never been used.
TEST(Buffer, StartsEmptyAndNeverShrinks) {
  test::FreshState fresh;
  EXPECT_EQ(kelI_buffer(0), nullptr);
  char *b = kelI_buffer(100);
  ASSERT_NE(b, nullptr);
  strcpy(b, "kept across growth");
  EXPECT_EQ(kelI_buffer(10), b);
  EXPECT_EQ(kelI_buffer(100), b);
  char *bigger = kelI_buffer(5000);
  EXPECT_STREQ(bigger, "kept across growth");
  bigger[4999] = 'x'; // the whole size is usable
  EXPECT_EQ(kelI_buffer(1), bigger);
}

TEST(GrowVector, FirstTwentyThenDoublingCappedAtLimit) {
  test::setup_runtime();
  struct Case {
    unsigned long n, limit, expected;
  } cases[] = {
      {0, 65533, 20}, {20, 65533, 40}, {40000, 65533, 65533}, {30000, 65533, 60000}, {0, 5, 5}, {3, 4, 4},
  };
  for (const Case &c : cases) {
    int *v = nullptr;
    if (c.n > 0) v = (int *)kelI_realloc(nullptr, c.n * sizeof(int));
    for (unsigned long i = 0; i < c.n; i++) v[i] = (int)i;
    unsigned long m = growvector(&v, c.n, "overflow", c.limit);
    EXPECT_EQ(m, c.expected) << "from " << c.n;
    for (unsigned long i = 0; i < c.n; i++) ASSERT_EQ(v[i], (int)i) << "contents kept";
    v[m - 1] = 1; // the new size is really there
    kelI_free(v);
  }
}

TEST(GrowVector, AtTheLimitRaisesItsMessageAndKeepsTheVector) {
  test::setup_runtime();
  int *v = (int *)kelI_realloc(nullptr, 65533 * sizeof(int));
  int *before = v;
  EXPECT_EQ(test::raised([&] { growvector(&v, 65533, "symbol table overflow", 65533); }),
            "symbol table overflow");
  EXPECT_EQ(v, before);
  EXPECT_EQ(test::raised([&] { growvector(&v, 70000, "beyond", 65533); }), "beyond");
  EXPECT_EQ(v, before);
  kelI_free(v);
}

TEST(GrowVector, LocalVariableRecordsRaiseTheEmptyMessage) {
  test::setup_runtime();
  std::string message = test::raised([] {
    for (int i = 0; i <= 65533; i++) kelI_registerlocalvar(nullptr, i);
  });
  EXPECT_EQ(message, "");
  TFunc f;
  kelI_initTFunc(&f);
  kelI_closelocalvars(&f); // empties the pending records for other tests
  kelI_free(f.local_vars);
}

TEST(Realloc, KeepsContentsAndFreeOfNullIsNothing) {
  char *p = (char *)kelI_realloc(nullptr, 4);
  memcpy(p, "abc", 4);
  p = (char *)kelI_realloc(p, 1 << 20);
  EXPECT_STREQ(p, "abc");
  kelI_free(p);
  kelI_free(nullptr);
  Mem_free(nullptr, "x", 1);
}

using RuntimeMemoryDeathTest = ::testing::Test;

// Sizes are not cut to 32 bits on their way to the system: blocks of 2 GiB
// and more are granted like any other (their pages are never touched here).
TEST(Realloc, SizesOf2To31AndMoreAreGranted) {
  void *p = kelI_realloc(nullptr, 1ul << 31);
  ASSERT_NE(p, nullptr);
  kelI_free(p);
  p = kelI_realloc(nullptr, 8);
  p = kelI_realloc(p, 3000000000ul);
  ASSERT_NE(p, nullptr);
  kelI_free(p);
}

// Lengths a string cannot hold are a script error before anything is made.
TEST(Realloc, TextLongerThanAStringIsRefusedAsAnError) {
  test::setup_runtime();
  EXPECT_EQ(test::raised([] { kelI_checklength(MAX_STRING_LENGTH + 1); }), "string too long");
  EXPECT_EQ(test::raised([] { kelI_buffer(MAX_STRING_LENGTH + 2); }), "string too long");
  EXPECT_EQ(test::raised([] { kelI_checklength(MAX_STRING_LENGTH); }), "<no error>");
}

// Not anchored at the start: a sanitizer may warn before the report.
TEST(RuntimeMemoryDeathTest, RefusedAllocationNamesTheCaller) {
  EXPECT_DEATH(Mem_alloc(LONG_MAX / 2, "src/runtime/memory", 42),
               "Uncaught exception Allocation Failed raised at src/runtime/memory:42\naborting...\n$");
  EXPECT_DEATH(Mem_alloc(LONG_MAX / 2, nullptr, 42),
               "Uncaught exception Allocation Failed raised at src/mem:[0-9]+\naborting...\n$");
  EXPECT_DEATH(Mem_calloc(LONG_MAX / 4, 2, "caller", 7), "Uncaught exception Allocation Failed raised at caller:7\n");
  void *p = Mem_alloc(8, "x", 1);
  EXPECT_DEATH(Mem_resize(p, LONG_MAX / 2, "resizer", 9),
               "Uncaught exception Allocation Failed raised at resizer:9\naborting...\n$");
  Mem_free(p, "x", 1);
}

TEST(RuntimeMemoryDeathTest, LayerChecksItsArguments) {
  EXPECT_DEATH(Mem_alloc(0, "c", 1), "^Uncaught exception Assertion failed raised at src/mem:[0-9]+\n");
  EXPECT_DEATH(Mem_alloc(-5, "c", 1), "Assertion failed raised at src/mem:");
  EXPECT_DEATH(Mem_calloc(0, 4, "c", 1), "Assertion failed raised at src/mem:");
  EXPECT_DEATH(Mem_calloc(4, 0, "c", 1), "Assertion failed raised at src/mem:");
  EXPECT_DEATH(Mem_resize(nullptr, 4, "c", 1), "Assertion failed raised at src/mem:");
  void *p = Mem_alloc(4, "c", 1);
  EXPECT_DEATH(Mem_resize(p, 0, "c", 1), "Assertion failed raised at src/mem:");
  Mem_free(p, "c", 1);
  EXPECT_DEATH((kel::assert)(0), "^Uncaught exception Assertion failed raised at src/assert:[0-9]+\naborting...\n$");
  (kel::assert)(1); // passes silently
}

TEST(RuntimeMemoryDeathTest, ExceptionReportForms) {
  static const Except_T unnamed = {nullptr};
  char address[64];
  snprintf(address, sizeof address, "^Uncaught exception at 0x%p raised at f:3\naborting...\n$", (const void *)&unnamed);
  EXPECT_DEATH(Except_raise(&unnamed, "f", 3), address);
  // Without a location the line has no newline of its own before "aborting".
  EXPECT_DEATH(Except_raise(&Mem_Failed, nullptr, 3), "^Uncaught exception Allocation Failedaborting...\n$");
  EXPECT_DEATH(Except_raise(&Mem_Failed, "f", 0), "^Uncaught exception Allocation Failedaborting...\n$");
  EXPECT_DEATH(Except_raise(nullptr, "f", 3), "^Uncaught exception Assertion failed raised at src/except:[0-9]+\n");
}

TEST(Except, AHandlerFrameIsResumedWithTheException) {
  Except_Frame frame;
  frame.prev = Except_stack;
  Except_stack = &frame;
  volatile int state = setjmp(frame.env);
  if (state == Except_entered) Except_raise(&Mem_Failed, "here", 12);
  EXPECT_EQ(state, Except_raised);
  EXPECT_EQ(frame.exception, &Mem_Failed);
  EXPECT_STREQ(frame.file, "here");
  EXPECT_EQ(frame.line, 12);
  EXPECT_EQ(Except_stack, frame.prev);
}

// Small blocks of every size class and beyond it stay apart while live, and
// freed ones serve later requests without disturbing the others.
TEST(SmallBlocks, LiveBlocksNeverOverlapAcrossReuse) {
  struct Live {
    unsigned char *p;
    unsigned long size;
    unsigned char fill;
  };
  std::vector<Live> live;
  auto make = [&](unsigned long size, unsigned char fill) {
    unsigned char *p = (unsigned char *)kelI_allocsmall(size);
    memset(p, fill, size);
    live.push_back({p, size, fill});
  };
  auto intact = [&](const Live &b) {
    for (unsigned long i = 0; i < b.size; i++)
      if (b.p[i] != b.fill) return false;
    return true;
  };
  for (unsigned long size = 1; size <= 5000; size += 7) make(size, (unsigned char)size);
  for (int i = 0; i < 3000; i++) make(24, (unsigned char)i); // past one slab
  for (int i = 0; i < 3000; i++) make(4000, (unsigned char)i); // past the bytes kept when freed
  for (size_t i = 0; i < live.size(); i += 2) kelI_freesmall(live[i].p, live[i].size);
  std::vector<Live> kept;
  for (size_t i = 1; i < live.size(); i += 2) kept.push_back(live[i]);
  live = kept;
  for (unsigned long size = 5000; size >= 1 && size <= 5000; size -= 5) make(size, (unsigned char)(size * 3));
  for (int i = 0; i < 3000; i++) make(3900, (unsigned char)(i * 7));
  for (const Live &b : live) ASSERT_TRUE(intact(b)) << "block of " << b.size << " bytes";
  for (const Live &b : live) kelI_freesmall(b.p, b.size);
}

} // namespace
