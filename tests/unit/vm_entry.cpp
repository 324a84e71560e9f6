// The entry points a host runs code through (kel_dofile, kel_dostring,
// kel_callfunction, kel_call, kel_setfallback): after an error each one puts
// back the state it started from, and each releases what it opened.
#include <functional>
#include <stdexcept>
#include "support.h"
#include "chunk/dump.h"
#include "chunk/format.h"
#include "vm/entry.h"

using namespace kel;
using test::K;

namespace {

int errors_reported = 0;
void count_error(void) { errors_reported++; }

struct State {
  int base, count, first, height, blocks;
  ErrorTarget *target;
  bool operator==(const State &) const = default;
};

State now() {
  const StackState &st = K().stack;
  return {st.CLS_current.base, st.CLS_current.count, st.CLS_current.first, stack_index(st, st.top), st.numCblocks,
          K().errors.errorJmp};
}

std::string write_file(const char *name, const std::string &bytes) {
  FILE *f = fopen(name, "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return name;
}

// A host function that opens a block, leaves a value in it and fails.
void fail_in_block(void) {
  kel_beginblock();
  kel_pushnumber(1);
  kel_error("failed in a block");
}

TEST(Entry, EveryEntryPointRestoresTheStateAfterAnError) {
  kel_setfallback("error", count_error);
  kel_pushcfunction(fail_in_block);
  kel_storeglobal("fail_in_block");
  ASSERT_EQ(kel_dostring("function boom() error('boom') end"), 0);
  static ObjectHandle failing = kel_getglobal("fail_in_block"); // fixed below every case's block
  std::string source = write_file("entry_error.kel", "local a = 1\nerror('at run time')\n");
  std::string bad_syntax = write_file("entry_syntax.kel", "x = = 1\n");
  struct Case {
    const char *name;
    std::function<int()> run;
  } cases[] = {
      {"kel_dostring, run-time error", [] { return kel_dostring("local x = 1 error('e')"); }},
      {"kel_dostring, compile error", [] { return kel_dostring("x = = 1"); }},
      {"kel_dostring, error in a host block", [] { return kel_dostring("fail_in_block()"); }},
      {"kel_dofile, run-time error", [&] { return kel_dofile(source.c_str()); }},
      {"kel_dofile, compile error", [&] { return kel_dofile(bad_syntax.c_str()); }},
      {"kel_call", [] {
         kel_pushnumber(3);
         return kel_call("boom");
       }},
      {"kel_callfunction", [] {
         kel_pushstring("argument");
         return kel_callfunction(failing);
       }},
      {"kel_setfallback", [] { return kel_setfallback("no such event", count_error) == NOOBJECT ? 1 : 0; }},
  };
  for (Case &c : cases) {
    kel_beginblock();
    kel_pushnumber(7); // a pending value of the host, consumed or not by the call
    State before = now();
    errors_reported = 0;
    EXPECT_EQ(c.run(), 1) << c.name;
    EXPECT_EQ(errors_reported, 1) << c.name;
    State after = now();
    // The pending value is gone with the failed call; the rest is as before.
    before.height = before.base;
    EXPECT_TRUE(after == before) << c.name << ": base " << after.base << " count " << after.count
                                 << " height " << after.height << " blocks " << after.blocks;
    kel_endblock();
  }
  remove(source.c_str());
  remove(bad_syntax.c_str());
}

// A C++ exception a host function throws unwinds the interpreter as an
// error does (frames, blocks, the stack back where each protected call
// began) and reaches the host's own handler, through scripts and protected
// calls nested inside them; the host may do so for ever.
TEST(Entry, AHostExceptionUnwindsTheInterpreterAndReachesTheHost) {
  struct Thrower {
    static void fn(void) {
      kel_beginblock();
      kel_pushstring("left in a block");
      throw std::runtime_error("from the host");
    }
  };
  kel_setfallback("error", count_error);
  kel_pushcfunction(Thrower::fn);
  kel_storeglobal("throw_it");
  const char *nested = "function f(n) if n == 0 then throw_it() end f(n - 1) end dostring('f(50)')";
  for (const char *source : {"throw_it()", nested, "call(dostring, {'throw_it()'})"}) {
    for (int i = 0; i < 20000; i++) {
      kel_beginblock();
      kel_pushnumber(7);
      State before = now();
      errors_reported = 0;
      std::string caught;
      try {
        kel_dostring(source);
      } catch (const std::runtime_error &e) {
        caught = e.what();
      }
      ASSERT_EQ(caught, "from the host") << source;
      EXPECT_EQ(errors_reported, 0) << source << ": nothing is reported";
      State after = now();
      before.height = before.base;
      ASSERT_TRUE(after == before) << source << ": base " << after.base << " height " << after.height
                                   << " blocks " << after.blocks;
      kel_endblock();
    }
  }
  EXPECT_EQ(kel_dostring("x = 1"), 0) << "the interpreter goes on";
}

// kel_dobuffer runs what a file would hold: source text (a first # line
// skipped, a NUL ending it) or a chunk, verified as a file's is; a
// malformed chunk fails with status 1 instead of unwinding to the host.
TEST(Entry, ABufferRunsAsAFileWould) {
  kel_setfallback("error", test::record_message);
  auto run = [](const std::string &bytes, const char *name = "buf") {
    test::messages().clear();
    kel_beginblock();
    int status = kel_dobuffer(bytes.data(), bytes.size(), name);
    std::string out = std::to_string(status);
    for (int i = 1; status == 0 && kel_getparam(i) != NOOBJECT; i++) {
      const char *text = kel_getstring(kel_getparam(i));
      out += std::string(" ") + (text != nullptr ? text : "?");
    }
    kel_endblock();
    return out + (test::messages().empty() ? "" : " | " + test::messages());
  };
  EXPECT_EQ(run("return 1, 'two'"), "0 1 two");
  EXPECT_EQ(run("#!/usr/bin/env kel\nreturn 3"), "0 3");
  EXPECT_EQ(run(std::string("return 4\0garbage", 16)), "0 4");
  EXPECT_EQ(run(""), "0");
  EXPECT_EQ(run("x = = 1", "the name"), "1 | syntax error;\n> last token read: \"=\" at line 1 in file the name\n");
  EXPECT_EQ(run("x = = 1", nullptr).find("in file (buffer)") != std::string::npos, true);
  EXPECT_EQ(run("\x1bnot a chunk"), "1 | bad signature\n");
  EXPECT_EQ(kel_dobuffer(nullptr, 3, "null"), 1);
  // A chunk held in memory: the bytes kelc writes.
  test::Compiled c = test::compile("return 'from a chunk', 5");
  ASSERT_TRUE(c.ok);
  kel::TFunc *main = (kel::TFunc *)kelI_realloc(nullptr, sizeof(kel::TFunc));
  kelI_initTFunc(main);
  kel_openstring("return 'from a chunk', 5");
  kel_parse(main);
  char *bytes = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&bytes, &size);
  kelI_dump(memory, main, 0);
  fclose(memory);
  kelI_releasechunk(main);
  kelI_freefunc(main);
  EXPECT_EQ(run(std::string(bytes, size)), "0 from a chunk 5");
  EXPECT_EQ(run(std::string(bytes, size - 3)), "1 | unexpected end of binary file\n") << "cut short";
  free(bytes);
}

// A malformed chunk raises an error that kel_dofile does not catch: it
// unwinds to the caller's protected call, and the file is closed on the way.
TEST(Entry, FailedLoadsCloseTheirFiles) {
  kel_setfallback("error", count_error);
  write_file("entry_bad.kc", std::string("\x1bKel\x25\x02\x04\x04", 8) + "xx");
  write_file("entry_load.kel", "dofile('entry_bad.kc')");
  int before = test::open_descriptors();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(kel_dostring("dofile('entry_bad.kc')"), 1);
    EXPECT_EQ(kel_dofile("entry_load.kel"), 1); // the inner file and its own
  }
  EXPECT_EQ(test::open_descriptors(), before);
  remove("entry_bad.kc");
  remove("entry_load.kel");
}

// An error raised while the value stack is exactly full still reaches the
// "error" fallback: reporting it may use the spare slots above the limit
// without a second "stack size overflow".
TEST(Entry, AnErrorWithTheStackFullIsReportedAsItself) {
  test::record_errors();
  struct F {
    static void fill_then_fail(void) {
      while (K().stack.top + 2 < K().stack.stackLimit) kel_pushnil();
      kel_error("raised with the stack full");
    }
  };
  kel_pushcfunction(F::fill_then_fail);
  kel_storeglobal("fill_then_fail");
  ASSERT_EQ(kel_dostring("function dive() dive() end dive()"), 1);
  EXPECT_EQ(test::last_message(), "stack size overflow"); // the stack now ends at its limit
  EXPECT_EQ(kel_dostring("fill_then_fail()"), 1);
  EXPECT_EQ(test::last_message(), "raised with the stack full");
}

// A record of a chunk whose code never pushes it (a run that fails first, a
// compile error after the definition) is freed with the chunk: running such
// chunks again and again holds no more records than running one.
TEST(Entry, RecordsAChunkNeverPushedAreFreedWithIt) {
  kel_setfallback("error", count_error);
  uint32_t before = test::fresh_reference();
  for (int i = 0; i < 1000; i++) {
    EXPECT_EQ(kel_dostring("error('first') function never_pushed() end"), 1);
    EXPECT_EQ(kel_dostring("function compiled() end x = = 1"), 1);
  }
  EXPECT_EQ(kel_dostring("function pushed() return 7 end"), 0); // this one the collector keeps
  EXPECT_LE(test::fresh_reference(), before + 1);
}

// A stream holds a chunk when its first byte says so, and that byte stays
// for the loader; source text loses a first line that begins with `#', and
// nothing else.
TEST(Entry, AStreamIsAChunkOrSourceByItsFirstByte) {
  const std::string chunk = std::string(1, (char)CHUNK_ID) + "rest";
  struct Case {
    std::string bytes;
    StreamHolds holds;
    std::string left;
  } cases[] = {
      {chunk, StreamHolds::CHUNK, chunk},
      {"#!/usr/bin/env kel\nprint(1)\n", StreamHolds::SOURCE, "print(1)\n"},
      {"#\n\n", StreamHolds::SOURCE, "\n"},
      {"# no newline", StreamHolds::SOURCE, ""},
      {"", StreamHolds::SOURCE, ""},
      {" #x\n", StreamHolds::SOURCE, " #x\n"},
      {"x = 1\n# y\n", StreamHolds::SOURCE, "x = 1\n# y\n"},
  };
  for (const Case &c : cases) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    rewind(f);
    EXPECT_EQ(kelI_sniffstream(f) == StreamHolds::CHUNK, c.holds == StreamHolds::CHUNK) << c.bytes;
    std::string left;
    for (int ch; (ch = getc(f)) != EOF;) left += (char)ch;
    EXPECT_EQ(left, c.left) << c.bytes;
    fclose(f);
  }
}

} // namespace
