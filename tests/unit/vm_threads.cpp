// States on threads: eight threads, each running the script tests in states
// of its own, print exactly what one thread alone prints; and states made and
// closed over and over hold nothing back.
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>
#include "support.h"

using test::Current;
using test::K;
using test::file_text;
using test::write_to;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

struct Script {
  fs::path path;
  std::string name; // AREA/NAME, for messages
};

// The script tests that run alone: no standard input, arguments or driver
// options, and nothing that touches files, the process or the clock (such a
// name anywhere outside a comment leaves the script out).  The "$debug"
// pragma is no call of debug().
std::vector<Script> self_contained_scripts() {
  static const std::regex outside(
      R"((^|[^$\w])(readfrom|writeto|writetox|appendto|read|remove|rename|execute|exit|dofile|debug|print_stack|date|clock|tmpname|getenv)\b)");
  std::vector<Script> scripts;
  for (const auto &entry : fs::recursive_directory_iterator(KEL_SCRIPTS_DIR)) {
    const fs::path &p = entry.path();
    if (p.extension() != ".kel") continue;
    fs::path stem = p;
    stem.replace_extension();
    bool needs_driver = false;
    for (const char *beside : {".in", ".args", ".opts"})
      needs_driver |= fs::exists(stem.string() + beside);
    if (needs_driver) continue;
    std::ifstream in(p);
    std::string line, code;
    while (std::getline(in, line)) code += line.substr(0, line.find("--")) + "\n";
    if (std::regex_search(code, outside)) continue;
    std::string name = fs::relative(stem, KEL_SCRIPTS_DIR).string();
    if (std::string(" " KEL_SCRIPTS_LEFT_OUT " ").find(" " + name + " ") != std::string::npos) continue;
    scripts.push_back({p, name});
  }
  std::sort(scripts.begin(), scripts.end(), [](const Script &a, const Script &b) { return a.name < b.name; });
  return scripts;
}

// What a script run leaves: its status and everything it printed, wrote and
// reported as an error, in order, in the one file its output went to.
struct Outcome {
  int status;
  std::string output;
  bool operator==(const Outcome &) const = default;
};

// print and the "error" fallback, to the state's current output.
void print_to_output(void) {
  FILE *out = K().io.kel_outfile;
  ObjectHandle h;
  for (int i = 1; (h = kel_getparam(i)) != NOOBJECT; i++) {
    kel_beginblock();
    kel_pushobject(h);
    kel_call("tostring");
    fprintf(out, "%s\n", kel_getstring(kel_getparam(1)));
    kel_endblock();
  }
}
void report_to_output(void) {
  const char *message = kel_getstring(kel_getparam(1));
  fprintf(K().io.kel_outfile, "error: %s\n", message ? message : "?");
}

// Runs the script in a new state whose output goes to the file `out'.
Outcome run_script(const Script &script, const fs::path &out) {
  KelState *S = kel_newstate();
  Outcome outcome{-1, ""};
  {
    Current in(S);
    iolib_open();
    strlib_open();
    mathlib_open();
    kel_setfallback("error", report_to_output);
    test::install("print", print_to_output);
    if (write_to(&out) == 0) {
      kel_beginblock();
      outcome.status = kel_dofile(script.path.c_str());
      kel_endblock();
      write_to(nullptr);
    }
  }
  kel_closestate(S);
  outcome.output = file_text(out);
  return outcome;
}

fs::path output_file(int thread) {
  return fs::temp_directory_path() /
         ("kel_threads_" + std::to_string(getpid()) + "_" + std::to_string(thread) + ".out");
}

constexpr int THREADS = 8;

TEST(Threads, EightThreadsRunTheScriptsAsOneDoes) {
  std::vector<Script> scripts = self_contained_scripts();
  ASSERT_GT(scripts.size(), 40u);
  // The reference, on this thread; where a script reports no error its
  // output is the one its test expects.
  std::vector<Outcome> reference;
  for (const Script &s : scripts) {
    reference.push_back(run_script(s, output_file(THREADS)));
    fs::path stem = s.path;
    stem.replace_extension();
    std::string err = fs::exists(stem.string() + ".err") ? file_text(stem.string() + ".err") : "";
    if (reference.back().status == 0 && err.empty() && fs::exists(stem.string() + ".out")) {
      EXPECT_EQ(reference.back().output, file_text(stem.string() + ".out")) << s.name;
    }
  }
  fs::remove(output_file(THREADS));
  // Each thread starts at another script, so that different scripts run side
  // by side, and goes round them all.
  std::vector<std::vector<Outcome>> outcomes(THREADS, std::vector<Outcome>(scripts.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++) {
    threads.emplace_back([&, t] {
      fs::path out = output_file(t);
      for (size_t k = 0; k < scripts.size(); k++) {
        size_t i = (k + (size_t)t * scripts.size() / THREADS) % scripts.size();
        outcomes[(size_t)t][i] = run_script(scripts[i], out);
      }
      fs::remove(out);
    });
  }
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < THREADS; t++)
    for (size_t i = 0; i < scripts.size(); i++)
      EXPECT_TRUE(outcomes[(size_t)t][i] == reference[i])
          << scripts[i].name << " on thread " << t << ": status " << outcomes[(size_t)t][i].status << " for "
          << reference[i].status << "\n" << outcomes[(size_t)t][i].output << "\n--- alone:\n" << reference[i].output;
}

// The host stack has a bound of its own, which recursion through a host
// function meets before the value stack's limit where the thread's stack is
// small: the error "C stack overflow", after which the interpreter goes on.
TEST(Threads, ASmallHostStackEndsRecursionWithAnError) {
  struct Run {
    static void *body(void *out) {
      KelState *S = kel_newstate();
      {
        Current in(S);
        kel_setfallback("error", test::record_message);
        test::messages().clear();
        int deep = kel_dostring("noargs = {} function f() call(f, noargs) end f()");
        std::string first = test::messages();
        test::messages().clear();
        int after = kel_dostring("function double(x) return 2 * x end x = call(double, {21})");
        *(std::string *)out = std::to_string(deep) + " " + first + std::to_string(after) + " " + test::global_text("x");
      }
      kel_closestate(S);
      return nullptr;
    }
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
#ifdef UNDER_ADDRESS_SANITIZER
  pthread_attr_setstacksize(&attr, 4u << 20); // the debug build's frames, with redzones, are larger
#else
  pthread_attr_setstacksize(&attr, 512u << 10);
#endif
  pthread_t thread;
  std::string out;
  ASSERT_EQ(pthread_create(&thread, &attr, Run::body, &out), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(out, "1 C stack overflow\n0 42");
}

// The resident bytes of the process.
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A hundred thousand states, each made, run and closed: a new state holds the
// same bytes each time, and the process's descriptors and resident memory stay
// where they were (under the sanitizers, whose allocators hold freed memory
// back, LeakSanitizer checks the memory instead).  The count takes each block
// at the size the system allocator gave it, which in glibc's varies with
// where the block falls by a few of its 16-byte units: the sanitizers'
// allocators give what is asked, and there the bytes are exactly the same.
#ifdef UNDER_SANITIZER
constexpr size_t ALLOCATOR_SLACK = 0;
#else
constexpr size_t ALLOCATOR_SLACK = 64;
#endif

TEST(Threads, StatesMadeAndClosedOverAndOverHoldNothingBack) {
  auto cycle = [] {
    KelState *S = kel_newstate();
    size_t fresh;
    {
      Current in(S);
      fresh = kel_memoryused();
      EXPECT_EQ(kel_dostring("t = {1, 2, 3; name = 'x' .. 1} function f(n) return n .. t.name end g = f(2)"), 0);
    }
    kel_closestate(S);
    return fresh;
  };
  for (int i = 0; i < 1000; i++) cycle(); // the allocator settles
  size_t fresh = cycle();
  int descriptors = test::open_descriptors();
  [[maybe_unused]] long resident = resident_bytes();
  for (int i = 0; i < 100000; i++) {
    size_t bytes = cycle();
    if (bytes > fresh + ALLOCATOR_SLACK || bytes + ALLOCATOR_SLACK < fresh) {
      ADD_FAILURE() << "cycle " << i << ": a new state holds " << bytes << " bytes, the first " << fresh;
      break;
    }
  }
  EXPECT_EQ(test::open_descriptors(), descriptors);
#ifndef UNDER_SANITIZER
  EXPECT_LT(resident_bytes() - resident, 8l << 20);
#endif
}

} // namespace
