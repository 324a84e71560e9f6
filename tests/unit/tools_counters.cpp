// The counters by line that coverage and the profiler give function records,
// which the interpreter adds to: each tool's go with it, so that a function
// still alive after one tool detaches is counted by no freed counters (under
// AddressSanitizer, a write to them is caught) and the next tool counts it
// afresh.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include "support.h"
#include "tools/coverage.h"
#include "tools/profile.h"

namespace fs = std::filesystem;

namespace {

struct Counted : test::FreshState {
  fs::path dir = fs::temp_directory_path() / ("kel_counters_" + std::to_string(getpid()));
  std::string script;
  Counted() {
    iolib_open();
    fs::create_directories(dir);
    script = (dir / "f.kel").string();
    std::ofstream(script) << "function f(x)\n  return x + 1\nend\nf(1)\n";
  }
  ~Counted() { fs::remove_all(dir); }
  std::string path(const char *name) const { return (dir / name).string(); }
};

} // namespace

TEST(ToolCounters, GoWithTheToolThatAttachedThem) {
  Counted c;
  std::string error;
  ASSERT_TRUE(kel::coverage_start(c.path("first.info").c_str()));
  EXPECT_EQ(kel_dofile(c.script.c_str()), 0);
  ASSERT_TRUE(kel::coverage_finish(&error)) << error;
  EXPECT_NE(test::file_text(c.path("first.info")).find("DA:2,1\n"), std::string::npos);

  // f, from the first run, is still alive: its counters went with the
  // first coverage, and this one was not there when f was compiled.
  ASSERT_TRUE(kel::coverage_start(c.path("second.info").c_str()));
  EXPECT_EQ(kel_dostring("f(2) f(3)"), 0);
  ASSERT_TRUE(kel::coverage_finish(&error)) << error;
  EXPECT_EQ(test::file_text(c.path("second.info")), "");

  // The profiler gives f counters of its own at its first call.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(kel::profile_start(c.path("f.prof").c_str()));
  EXPECT_EQ(kel_dostring("f(4)"), 0);
  ASSERT_TRUE(kel::profile_finish(&error)) << error;
  std::string summary = testing::internal::GetCapturedStderr();
  EXPECT_NE(summary.find("f.kel:2\n"), std::string::npos) << summary;
  EXPECT_EQ(kel_dostring("f(5)"), 0); // and no tool's after it
}
