// The io library where a script cannot reach: handles a host forges, the
// folder tmpname uses, and the listing written to a stream of the host's.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include "support.h"

namespace {

using test::messages;

// Opens the libraries once for the whole program, then records errors
// instead of printing them.
void open_libraries(void) {
  // Kept across tests, so that the libraries and the recording handler are installed by whichever
  // test runs first.
  static bool opened = false;
  if (!opened) {
    iolib_open();
    strlib_open();
    mathlib_open();
    kel_setfallback("error", test::record_message);
    opened = true;
  }
  // Done on each call, since the tests compare the whole record and errors of an earlier test
  // would spoil that.
  messages().clear();
}

// Everything written to a temporary stream by fill.
template <class F>
std::string captured(F fill) {
  FILE *f = tmpfile();
  fill(f);
  // A stream just written must be repositioned before it is read, and the text is wanted from its
  // start.
  rewind(f);
  std::string text;
  // An int, so that EOF stays distinct from a byte 0xff.
  int c;
  while ((c = getc(f)) != EOF) text += (char)c;
  fclose(f);
  return text;
}

TEST(IoHandles, ForeignUserdataIsRefused) {
  open_libraries();
  static int cookie;
  const char *functions[] = {"readfrom", "writeto", "writetox"};
  for (const char *name : functions) {
    struct Case {
      void *pointer;
      int tag;
    } cases[] = {{&cookie, 0}, {&cookie, 5}, {stdout, 3}, {stdin, 1}};
    // Tag and pointer must both be right: the cookie with tag 0 fails by its pointer, stdout with
    // tag 3 by its tag alone.
    for (const Case &c : cases) {
      messages().clear();
      kel_pushusertag(c.pointer, c.tag);
      EXPECT_EQ(kel_call(name), 1) << name << " tag " << c.tag;
      EXPECT_EQ(messages(), "incorrect argument to function `" + std::string(name) + "'\n");
    }
  }
}

TEST(IoHandles, StandardStreamsAreAccepted) {
  open_libraries();
  kel_pushusertag(stdin, 0);
  ASSERT_EQ(kel_call("readfrom"), 0) << messages();
  EXPECT_EQ(kel_getuserdata(kel_getparam(1)), (void *)stdin);
  kel_pushusertag(stdout, 0);
  ASSERT_EQ(kel_call("writetox"), 0) << messages();
  EXPECT_EQ(kel_getuserdata(kel_getparam(1)), (void *)stdout);
}

TEST(IoHandles, ClosedStreamIsRefused) {
  open_libraries();
  char name[] = "kel_closed_XXXXXX";
  // mkstemp fills in the X's in place, hence the writable array, and leaves an empty file that
  // readfrom can open.
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  kel_pushstring(name);
  ASSERT_EQ(kel_call("readfrom"), 0);
  void *stream = kel_getuserdata(kel_getparam(1));
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(kel_call("readfrom"), 0); // closes it: stdin is current again
  EXPECT_EQ(kel_getuserdata(kel_getparam(1)), (void *)stdin);
  // The old pointer goes back with tag 0, the tag accepted for stdin, so the refusal has to come
  // from the stream being closed.
  kel_pushusertag(stream, 0);
  EXPECT_EQ(kel_call("readfrom"), 1);
  EXPECT_EQ(messages(), "incorrect argument to function `readfrom'\n");
  remove(name);
}

// A stream that readfrom or writeto opened is closed when they replace it:
// a script that goes through many files holds no descriptor for those it
// left.  One opened by appendto or writetox stays open, as before.
TEST(IoHandles, ReplacedStreamsTheyOpenedAreClosed) {
  open_libraries();
  int before = test::open_descriptors();
  ASSERT_GE(before, 0);
  const char *script =
      "local i = 1\n"
      "while i <= 300 do\n"
      "  writeto('kel_replaced_' .. mod(i, 3)) write(i) readfrom('kel_replaced_' .. mod(i, 2))\n"
      "  i = i + 1\n"
      "end\n"
      "writeto() readfrom()";
  ASSERT_EQ(kel_dostring(script), 0) << messages();
  EXPECT_EQ(test::open_descriptors(), before);
  ASSERT_EQ(kel_dostring("appendto('kel_replaced_0') writeto('kel_replaced_1') kept = writetox()"), 0) << messages();
  EXPECT_EQ(test::open_descriptors(), before + 1) << "the appended file stays open";
  for (const char *name : {"kel_replaced_0", "kel_replaced_1", "kel_replaced_2"}) remove(name);
}

// A folder of the test's own, below the current one.
struct Folder {
  // The template takes 17 characters and a terminator; mkdtemp rewrites its X's without changing
  // the length.
  char name[32];
  Folder() {
    strcpy(name, "kel_tmpdir_XXXXXX");
    EXPECT_NE(mkdtemp(name), nullptr);
  }
  // rmdir removes only an empty folder, so a test must delete its files before this runs.
  ~Folder() { rmdir(name); }
};

// Folds the outcomes into one string: "error" for a failed call, "nil" for a result without a
// string, otherwise the name.
std::string tmpname(void) {
  if (kel_call("tmpname") != 0) return "error";
  const char *s = kel_getstring(kel_getparam(1));
  return s ? s : "nil";
}

TEST(IoTmpname, CreatesAPrivateFileInTmpdir) {
  open_libraries();
  Folder folder;
  const std::string tails[] = {"", "/"}; // a trailing slash is not doubled
  for (const std::string &tail : tails) {
    std::string dir = folder.name + tail;
    setenv("TMPDIR", dir.c_str(), 1);
    std::string name = tmpname();
    // Searching back from position 0 can match only at the start, so a doubled slash before "kel"
    // would fail here.
    ASSERT_EQ(name.rfind(std::string(folder.name) + "/kel", 0), 0u) << name;
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // The first file still exists at this point, so the second call has to find another name.
    std::string other = tmpname();
    EXPECT_NE(other, name);
    remove(name.c_str());
    remove(other.c_str());
  }
  unsetenv("TMPDIR");
}

TEST(IoTmpname, NilWhenTheFolderIsMissing) {
  open_libraries();
  setenv("TMPDIR", "kel_no_such_folder/below", 1);
  EXPECT_EQ(tmpname(), "nil");
  unsetenv("TMPDIR");
  // A missing folder gives a nil result and raises no error.
  EXPECT_EQ(messages(), "");
}

TEST(IoPrintstack, NothingActiveListsOnlyTheHeading) {
  open_libraries();
  EXPECT_EQ(captured([](FILE *f) { kel_printstack(f); }), "Active Stack:\n");
}

// Carries the text out of probe, which takes no arguments and is called by the script.
std::string listing;

void probe(void) {
  listing = captured([](FILE *f) { kel_printstack(f); });
}

TEST(IoPrintstack, ListsFromInsideAHostFunction) {
  open_libraries();
  kel_pushcfunction(probe);
  kel_storeglobal("probe");
  ASSERT_EQ(kel_dostring("function outer() probe() end\nlocal f = outer\nf()"), 0) << messages();
  // Called through the local f, the function is still listed as outer, the global that holds it.
  // The source name keeps the first 20 characters of the text, up to "pro", and then three dots.
  EXPECT_EQ(listing,
            "Active Stack:\n"
            "\tfunction probe\n"
            "\tfunction outer\n"
            "\tmain of (dostring) >> function outer() pro...\n");
  // Known by no global any more: named by where it was defined.
  ASSERT_EQ(kel_dostring("function inner() probe() end\nlocal g = inner\ninner = nil\ng()"), 0)
      << messages();
  EXPECT_EQ(listing,
            "Active Stack:\n"
            "\tfunction probe\n"
            "\tfunction ((dostring) >> function inner() pro...:1)\n"
            "\tmain of (dostring) >> function inner() pro...\n");
}

} // namespace
