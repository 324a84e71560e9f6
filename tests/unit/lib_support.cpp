// The library string buffer: its growth steps and exact reservations, which
// no script can observe, and the build protocol's discarding of a cut-short
// build.
#include <string.h>
#include "support.h"
#include "lib/libsupport.h"

namespace {

// Each test starts from a new state, whose buffer was never used.
struct LBufferTest : ::testing::Test {
  test::FreshState fresh;
  kel::LBuffer &lbuffer = fresh.state->lbuffer;
};

TEST_F(LBufferTest, AddcharGrowsTo100Then200Then400) {
  kel::kelI_addchar(0);
  EXPECT_EQ(lbuffer.capacity, 100u);
  EXPECT_EQ(lbuffer.length, 0u);
  for (int i = 1; i <= 100; i++) kel::kelI_addchar('a');
  EXPECT_EQ(lbuffer.capacity, 100u) << "100 bytes fit without growing";
  kel::kelI_addchar('b'); // the 101st
  EXPECT_EQ(lbuffer.capacity, 200u);
  for (int i = 102; i <= 200; i++) kel::kelI_addchar('c');
  EXPECT_EQ(lbuffer.capacity, 200u);
  kel::kelI_addchar('d'); // the 201st
  EXPECT_EQ(lbuffer.capacity, 400u);
  EXPECT_EQ(lbuffer.length, 201u);
  // The terminator needs room of its own, and the text survived each move.
  char *text = kel::kelI_addchar(0);
  EXPECT_EQ(lbuffer.length, 0u);
  ASSERT_EQ(strlen(text), 201u);
  EXPECT_EQ(text[99], 'a');
  EXPECT_EQ(text[100], 'b');
  EXPECT_EQ(text[199], 'c');
  EXPECT_EQ(text[200], 'd');
}

TEST_F(LBufferTest, OpenspaceReservesExactlyAndLeavesLengthAlone) {
  char *room = kel::openspace(37);
  EXPECT_EQ(lbuffer.capacity, 37u);
  EXPECT_EQ(lbuffer.length, 0u);
  EXPECT_EQ(room, lbuffer.text);
  // Asking for no more than is held never shrinks or moves the storage.
  kel::openspace(10);
  EXPECT_EQ(lbuffer.capacity, 37u);
  // With text in the buffer the room starts after it and the capacity
  // becomes exactly text plus room.
  kel::addnchar("hello", 5);
  room = kel::openspace(50);
  EXPECT_EQ(lbuffer.capacity, 55u);
  EXPECT_EQ(room, lbuffer.text + 5);
  EXPECT_EQ(lbuffer.length, 5u);
}

TEST_F(LBufferTest, StrbufferKeepsContentsWhenGrowing) {
  char *text = kel::kel_strbuffer(4);
  memcpy(text, "abc", 4);
  EXPECT_EQ(lbuffer.capacity, 4u);
  text = kel::kel_strbuffer(5000);
  EXPECT_EQ(lbuffer.capacity, 5000u);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(kel::kel_strbuffer(3), text) << "a smaller request changes nothing";
  EXPECT_EQ(lbuffer.capacity, 5000u);
}

TEST_F(LBufferTest, BuildStartDiscardsAnInterruptedBuild) {
  kel::kelI_addchar(0);
  kel::addstr("left over from a build cut short by an error");
  kel::kelI_addchar(0); // the next build starts
  kel::addstr("new");
  kel::addnchar("xyz", 2);
  kel::addnchar("ignored", 0);
  EXPECT_STREQ(kel::kelI_addchar(0), "newxy");
}

} // namespace
