// Interpreter states: two in one thread keep their globals, fallbacks,
// references, limits, streams and errors apart; a state that runs cannot be
// closed, and one can be closed after any failure; a handle of one state is
// no handle of another; each thread has a current state, and a default one
// when it sets none; another thread can interrupt a running state; the
// interrupt callback stops the uncounted form, and a budget counts exactly.
#include <stdio.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include "support.h"
#include "vm/limits.h"

using namespace kel;
using test::Current;
using test::global_text;
using test::K;
using test::file_text;
using test::write_to;

namespace {

// Every report of an "error" fallback, by the state current when it came.
std::map<KelState *, std::string> &reports() {
  static std::map<KelState *, std::string> by_state;
  return by_state;
}
void record_report(void) {
  const char *s = kel_getstring(kel_getparam(1));
  reports()[kel_getstate()] += std::string(s ? s : "?") + "\n";
}

// A new state whose errors are recorded in reports(); closed with the fixture.
struct State {
  KelState *S = kel_newstate();
  State() {
    Current in(S);
    kel_setfallback("error", record_report);
    reports()[S].clear();
  }
  ~State() {
    kel_closestate(S);
    reports().erase(S);
  }
  std::string &report() { return reports()[S]; }
  // Runs source with the state current; its status.
  int run(const char *source) {
    Current in(S);
    kel_beginblock();
    int status = kel_dostring(source);
    kel_endblock();
    return status;
  }
  std::string global(const char *name) {
    Current in(S);
    return global_text(name);
  }
};

// A file name of this process in the temporary folder.
std::filesystem::path temporary(const char *name) {
  return std::filesystem::temp_directory_path() / ("kel_states_" + std::to_string(getpid()) + "_" + name);
}

// ---- two states in one thread ---------------------------------------------------

TEST(States, GlobalsFallbacksAndReferencesBelongToOneState) {
  State a, b;
  ASSERT_EQ(a.run("x = 'in a' function missing(t, k) return 'a:' .. k end setfallback('index', missing)"), 0);
  int held;
  {
    Current in(a.S);
    kel_beginblock();
    kel_pushstring("held by a");
    held = kel_ref(1);
    kel_endblock();
  }
  EXPECT_EQ(b.global("x"), "nil");
  ASSERT_EQ(b.run("t = {} y = t.k x = 'in b'"), 0);
  EXPECT_EQ(b.global("y"), "nil") << "b's index fallback is the default one";
  {
    Current in(b.S);
    kel_beginblock();
    EXPECT_EQ(kel_getref(held), NOOBJECT) << "b has no reference yet";
    kel_pushstring("held by b");
    EXPECT_EQ(kel_ref(1), held) << "the same number, in b's own table";
    EXPECT_STREQ(kel_getstring(kel_getref(held)), "held by b");
    kel_endblock();
  }
  ASSERT_EQ(a.run("t = {} y = t.k"), 0);
  EXPECT_EQ(a.global("x"), "in a");
  EXPECT_EQ(a.global("y"), "a:k");
  EXPECT_EQ(b.global("x"), "in b");
  Current in(a.S);
  kel_beginblock();
  EXPECT_STREQ(kel_getstring(kel_getref(held)), "held by a");
  kel_endblock();
}

// The budget, the cap and a pending interrupt of one state leave the other
// running freely; each then stops its own state with its own error.
TEST(States, LimitsAndTheMemoryCapBelongToOneState) {
  State a, b;
  for (State *s : {&a, &b}) {
    Current in(s->S);
    strlib_open();
  }
  size_t cap;
  {
    Current in(a.S);
    kel_setsteplimit(1000);
    cap = kel_memoryused() + 200000;
    kel_setmemorylimit(cap);
    kel_requestinterrupt();
  }
  {
    Current in(b.S);
    EXPECT_EQ(kel_stepsleft(), -1);
    EXPECT_EQ(kel_memorylimit(), 0u);
  }
  const char *work = "i = 0 while i < 100000 do i = i + 1 end s = strrep('x', 1000000)";
  EXPECT_EQ(b.run(work), 0) << b.report();
  {
    Current in(a.S);
    EXPECT_EQ(kel_stepsleft(), 1000);
    EXPECT_EQ(kel_memorylimit(), cap);
  }
  EXPECT_EQ(a.run(work), 1);
  EXPECT_EQ(a.report(), "instruction limit exceeded\n");
  a.report().clear();
  {
    Current in(a.S);
    kel_setsteplimit(-1);
  }
  EXPECT_EQ(a.run("while 1 do end"), 1);
  EXPECT_EQ(a.report(), "interrupted\n");
  a.report().clear();
  {
    Current in(a.S);
    kel_clearinterrupt();
  }
  EXPECT_EQ(a.run("s = strrep('x', 1000000)"), 1);
  EXPECT_EQ(a.report(), "not enough memory\n");
  EXPECT_EQ(b.report(), "");
}

// writeto in one state changes that state's output only; a state closed
// with a file still open writes it out and closes it.
TEST(States, WritetoInOneStateLeavesTheOthersOutput) {
  std::filesystem::path to_a = temporary("a"), to_b = temporary("b"), to_c = temporary("c");
  int descriptors = test::open_descriptors();
  {
    State a, b;
    for (State *s : {&a, &b}) {
      Current in(s->S);
      iolib_open();
      kel_setfallback("error", record_report); // iolib_open installs its report
    }
    {
      Current in(a.S);
      ASSERT_EQ(write_to(&to_a), 0);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(b.run("write('to the standard output')"), 0);
    EXPECT_EQ(a.run("write('to a')"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the standard output");
    {
      Current in(b.S);
      ASSERT_EQ(write_to(&to_b), 0);
    }
    EXPECT_EQ(b.run("write('to b')"), 0);
    EXPECT_EQ(a.run("write(', a again')"), 0);
    for (State *s : {&a, &b}) {
      Current in(s->S);
      EXPECT_EQ(write_to(nullptr), 0);
    }
    EXPECT_EQ(a.report() + b.report(), "");
  }
  EXPECT_EQ(file_text(to_a), "to a, a again");
  EXPECT_EQ(file_text(to_b), "to b");
  {
    State c;
    Current in(c.S);
    iolib_open();
    ASSERT_EQ(write_to(&to_c), 0);
    ASSERT_EQ(kel_dostring("write('left open')"), 0);
  }
  EXPECT_EQ(file_text(to_c), "left open");
  EXPECT_EQ(test::open_descriptors(), descriptors);
  for (const auto &path : {to_a, to_b, to_c}) std::filesystem::remove(path);
}

// The two states of the tests below that call from one into the other.
KelState *first, *second;

// A host function of the first state that runs code in the second.
void run_in_second(void) {
  std::string code = kel_getstring(kel_getparam(1)); // the handle is the first state's
  KelState *previous = kel_setstate(second);
  kel_beginblock();
  int status = kel_dostring(code.c_str());
  kel_endblock();
  kel_setstate(previous);
  kel_pushnumber((Number)status);
}
// A host function of the second state that raises an error of the first,
// which is running the host function that called into the second.
void raise_in_first(void) {
  kel_setstate(first);
  kel_error("raised in the first state");
}

// a and b as first and second, with the host functions above installed.
void call_across(State &a, State &b) {
  first = a.S;
  second = b.S;
  {
    Current in(a.S);
    test::install("run_in_second", run_in_second);
  }
  Current in(b.S);
  test::install("raise_in_first", raise_in_first);
}

// An error of the second state is reported there and unwinds to its own
// protected call, leaving the first state's run going on; an error of the
// first raised from inside the second's run passes the second's protected
// call and unwinds to the first's, and the second is left whole.
TEST(States, ErrorsAreKeptApart) {
  State a, b;
  call_across(a, b);
  int height;
  {
    Current in(a.S);
    height = stack_index(K().stack, K().stack.top);
  }
  ASSERT_EQ(a.run("status = run_in_second('error(\"in the second state\")') after = 1"), 0) << a.report();
  EXPECT_EQ(a.global("status"), "1");
  EXPECT_EQ(a.global("after"), "1");
  EXPECT_EQ(a.report(), "");
  EXPECT_EQ(b.report(), "in the second state\n");
  b.report().clear();

  EXPECT_EQ(a.run("run_in_second('before = 1 raise_in_first() later = 1') later = 2"), 1);
  EXPECT_EQ(a.report(), "raised in the first state\n");
  EXPECT_EQ(b.report(), "");
  EXPECT_EQ(a.global("later"), "nil");
  EXPECT_EQ(b.global("before"), "1");
  EXPECT_EQ(b.global("later"), "nil");
  {
    Current in(a.S);
    EXPECT_EQ(stack_index(K().stack, K().stack.top), height);
    EXPECT_EQ(K().errors.errorJmp, nullptr);
  }
  {
    Current in(b.S);
    EXPECT_EQ(K().errors.errorJmp, nullptr) << "the second state is not left running";
  }
  EXPECT_EQ(b.run("x = 'the second goes on'"), 0);
  EXPECT_EQ(b.global("x"), "the second goes on");
}

// The block that a host function of the first state opened in the second
// around its call into it does not outlive an error of the first that
// unwinds through the call: the second is back at its host frame, and
// hosts can go on calling into it that way without running out of blocks.
TEST(States, AnErrorOfOneStateLeavesNoBlockOpenInAnother) {
  State a, b;
  call_across(a, b);
  int base; // where the second state's host frame stands (its setup fixed values)
  {
    Current in(b.S);
    base = K().stack.CLS_current.base;
  }
  // (Stopped at the first block left open: the eleventh would raise "too many
  // nested blocks" in the second state outside any protected call of its own,
  // which ends the process.)
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(a.run("run_in_second('raise_in_first()')"), 1) << i;
    a.report().clear();
    Current in(b.S);
    ASSERT_EQ(K().stack.numCblocks, 0) << "after " << i + 1;
    ASSERT_EQ(K().stack.CLS_current.base, base) << "after " << i + 1;
  }
  EXPECT_EQ(b.report(), "");
}

// ---- closing ------------------------------------------------------------------

const char RUNNING[] = "`kel_closestate': the state is running\n";

void try_close_first(void) { kel_closestate(first); }
void try_close_second(void) { kel_closestate(second); }

KelState *current_after_close; // what kel_setstate returned after the close

// A host function of the first state: it switches to the second, whose run
// tries to close the first (running this function) and then itself, both
// refused; then it closes the second, which runs no more.
void close_second(void) {
  KelState *previous = kel_setstate(second);
  EXPECT_EQ(kel_dostring("try_close_first()"), 1);
  EXPECT_EQ(kel_dostring("try_close_second()"), 1);
  kel_closestate(second);
  current_after_close = kel_setstate(previous);
}

TEST(States, AStateThatRunsIsNotClosedUntilItReturns) {
  State a;
  KelState *b = kel_newstate();
  first = a.S;
  second = b;
  {
    Current in(b);
    kel_setfallback("error", record_report);
    test::install("try_close_first", try_close_first);
    test::install("try_close_second", try_close_second);
  }
  {
    Current in(a.S);
    test::install("try_close_first", try_close_first);
    test::install("close_second", close_second);
  }
  EXPECT_EQ(a.run("try_close_first() after = 0"), 1);
  EXPECT_EQ(a.report(), RUNNING);
  EXPECT_EQ(a.global("after"), "nil");
  a.report().clear();
  EXPECT_EQ(a.run("close_second() after = 1"), 0) << a.report();
  EXPECT_EQ(reports()[b], std::string(RUNNING) + RUNNING);
  reports().erase(b);
  EXPECT_EQ(current_after_close, nullptr) << "closing the current state leaves none current";
  EXPECT_EQ(a.global("after"), "1");
  EXPECT_EQ(a.report(), "");
}

// Whatever way a run failed, the state closes, with every block freed
// (LeakSanitizer sees them under the sanitizers) and every stream its script
// opened closed.
TEST(States, AStateClosesAfterAnyFailure) {
  std::filesystem::path input = temporary("input");
  std::ofstream(input) << "line\n";
  std::string open_it = "readfrom('" + input.string() + "') ";
  const struct {
    const char *name;
    std::string code;
    int budget;   // -1: none
    size_t room;  // a cap this far above the bytes in use; 0: none
  } cases[] = {
      {"a run-time error", "local t = {} error('failed')", -1, 0},
      {"a compile error", "x = = 1", -1, 0},
      {"a stack overflow", "function f() f() end f()", -1, 0},
      {"the budget", "while 1 do end", 10000, 0},
      {"the memory cap", "s = 'x' while 1 do s = s .. s end", -1, 1000000},
      {"an error in the gc fallback", "setfallback('gc', function(t) error('in gc') end) while 1 do local t = {} end",
       -1, 0},
      {"an error in the error fallback", "setfallback('error', function(m) error(m) end) error('first')", -1, 0},
      {"a file left open", open_it + "x = read() error('with a file open')", -1, 0},
      {"a host block left open", "fail_in_block()", -1, 0},
  };
  int descriptors = test::open_descriptors();
  for (const auto &c : cases) {
    KelState *S = kel_newstate();
    {
      Current in(S);
      iolib_open();
      strlib_open();
      kel_setfallback("error", [] {});
      test::install("fail_in_block", [] {
        kel_beginblock();
        kel_createtable();
        kel_error("in a block");
      });
      if (c.budget >= 0) kel_setsteplimit(c.budget);
      if (c.room > 0) kel_setmemorylimit(kel_memoryused() + c.room);
      EXPECT_EQ(kel_dostring(c.code.c_str()), 1) << c.name;
    }
    kel_closestate(S);
    EXPECT_EQ(test::open_descriptors(), descriptors) << c.name;
  }
  std::filesystem::remove(input);
}

// ---- handles across states ----------------------------------------------------

// A handle or a reference of one state, used in another where it names no
// slot or entry, is refused by the same checks as any other bad handle.
TEST(States, AHandleOfOneStateNamesNothingInAnother) {
  State a, b;
  ObjectHandle far;
  int reference;
  Current in_a(a.S);
  kel_beginblock();
  for (int i = 0; i < 40; i++) kel_createtable();
  far = kel_getglobal("_VERSION_");
  ASSERT_TRUE(kel_isstring(far));
  for (int i = 0; i < 40; i++) {
    kel_pushnumber((Number)i);
    reference = kel_ref(1);
  }
  {
    Current in_b(b.S);
    ASSERT_GT(far, stack_index(K().stack, K().stack.top)) << "the fixture must lie above b's top";
    EXPECT_EQ(kel_type(far), TAG_NIL);
    EXPECT_FALSE(kel_isstring(far));
    EXPECT_FALSE(kel_isnumber(far));
    EXPECT_FALSE(kel_isfunction(far));
    EXPECT_EQ(kel_getstring(far), nullptr);
    EXPECT_EQ(kel_getnumber(far), 0);
    EXPECT_EQ(kel_getcfunction(far), nullptr);
    EXPECT_EQ(kel_getuserdata(far), nullptr);
    EXPECT_EQ(kel_currentline(far), -1);
    const char *name = "unset";
    EXPECT_EQ(kel_getlocal(far, 1, &name), NOOBJECT);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(kel_getref(reference), NOOBJECT);
    kel_unref(reference); // ignored
    kel_beginblock();
    EXPECT_EQ(kel_callfunction(far), 1);
    EXPECT_FALSE(test::protect([&] { kel_pushobject(far); }));
    EXPECT_FALSE(test::protect([&] { kel_pushref(reference); }));
    EXPECT_EQ(b.report(), "attempt to push a NOOBJECT\n"
                          "access to invalid (possibly garbage collected) reference\n");
    kel_endblock();
  }
  EXPECT_STREQ(kel_getstring(far), "Kel 2.5.1") << "still a's";
  EXPECT_EQ(kel_getnumber(kel_getref(reference)), 39);
  kel_endblock();
}

// ---- current and default states -------------------------------------------------

TEST(States, SetstateReturnsTheStateThatWasCurrent) {
  KelState *a = kel_newstate(), *b = kel_newstate();
  std::thread([&] {
    EXPECT_EQ(kel_setstate(a), nullptr) << "a new thread has no current state";
    EXPECT_EQ(kel_setstate(b), a);
    EXPECT_EQ(kel_getstate(), b);
    EXPECT_EQ(kel_setstate(nullptr), b);
    KelState *own = kel_getstate();
    EXPECT_NE(own, a);
    EXPECT_NE(own, b);
    EXPECT_EQ(kel_getstate(), own) << "the default state, made once";
    EXPECT_EQ(kel_setstate(a), own);
    EXPECT_EQ(kel_setstate(own), a);
  }).join();
  kel_closestate(a);
  kel_closestate(b);
}

// A thread that uses the interface without setting a state gets a default
// state of its own, freed when the thread ends (LeakSanitizer sees it under
// the sanitizers); another thread cannot close it.
TEST(States, AThreadWithoutAStateGetsADefaultStateFreedAtItsEnd) {
  KelState *mine = kel_getstate();
  for (int round = 0; round < 20; round++) {
    std::promise<KelState *> made;
    std::promise<void> checked;
    std::thread thread([&] {
      kel_pushnumber(1);
      size_t before = kel_memoryused();
      EXPECT_GT(before, 0u);
      ASSERT_EQ(kel_dostring("t = {} i = 1 while i <= 10000 do t[i] = i i = i + 1 end"), 0);
      EXPECT_GT(kel_memoryused(), before + 10000 * sizeof(Node));
      made.set_value(kel_getstate());
      checked.get_future().wait();
    });
    KelState *theirs = made.get_future().get();
    EXPECT_NE(theirs, mine);
    test::record_errors();
    EXPECT_EQ(test::raised([&] { kel_closestate(theirs); }), "`kel_closestate': another thread's default state");
    checked.set_value();
    thread.join();
  }
  EXPECT_EQ(kel_getstate(), mine);
}

// ---- stopping a running state -----------------------------------------------------

// A loop, and calls that return and recurse in turn without a loop (2^61 of
// them, never deeper than 61).
const char *const RUNAWAYS[] = {
    "started() while 1 do end",
    "function f(n) if n > 0 then f(n - 1) f(n - 1) end end started() f(60)",
};

std::atomic<bool> started{false};

// Another thread's kel_interruptstate stops the state at its next look,
// counted or not.
TEST(States, AnotherThreadInterruptsARunningState) {
  for (bool counted : {false, true}) {
    for (const char *code : RUNAWAYS) {
      State s;
      {
        Current in(s.S);
        test::install("started", [] { started = true; });
        if (counted) kel_setsteplimit(1ll << 60);
      }
      started = false;
      std::thread stopper([&] {
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kel_interruptstate(s.S);
      });
      EXPECT_EQ(s.run(code), 1) << code << (counted ? ", counted" : "");
      stopper.join();
      EXPECT_EQ(s.report(), "interrupted\n") << code << (counted ? ", counted" : "");
    }
  }
}

int callback_calls;
bool callback_saw_counted;
void stop_at_the_tenth(void) {
  callback_saw_counted |= K().limits.limits_on;
  if (++callback_calls == 10) kel_error("stopped by the callback");
}

// Without a budget the uncounted form runs, and polls as the counted one
// does: the interrupt callback stops it.
TEST(States, TheInterruptCallbackStopsTheUncountedForm) {
  for (const char *code : RUNAWAYS) {
    State s;
    {
      Current in(s.S);
      test::install("started", [] {});
      kel_setinterrupt(stop_at_the_tenth);
    }
    callback_calls = 0;
    callback_saw_counted = false;
    EXPECT_EQ(s.run(code), 1) << code;
    EXPECT_EQ(s.report(), "stopped by the callback\n") << code;
    EXPECT_EQ(callback_calls, 10) << code;
    EXPECT_FALSE(callback_saw_counted) << code;
  }
}

// The instructions a program takes are the same in every state: a budget of
// exactly that many lets it end, one fewer stops it at its last instruction,
// the return after its last store.
TEST(States, ABudgetCountsExactlyInEveryState) {
  const char *program =
      "function f(n) if n > 0 then return f(n - 1) + 1 end return 0 end "
      "local s, i, t = '', 0, {} while i < 200 do t[i] = i * 2 s = s .. i .. ',' i = i + 1 end "
      "result = f(30) .. ':' .. t[199] .. ':' .. strlen(s)";
  const long long plenty = 1ll << 40;
  long long used;
  {
    State s;
    Current in(s.S);
    strlib_open();
    kel_setsteplimit(plenty);
    ASSERT_EQ(s.run(program), 0) << s.report();
    used = plenty - kel_stepsleft();
  }
  EXPECT_GT(used, 2000);
  for (long long budget : {used, used - 1}) {
    State s;
    Current in(s.S);
    strlib_open();
    kel_setsteplimit(budget);
    int status = s.run(program);
    EXPECT_EQ(kel_stepsleft(), 0) << budget;
    EXPECT_EQ(status, budget == used ? 0 : 1) << budget;
    EXPECT_EQ(s.report(), budget == used ? "" : "instruction limit exceeded\n");
    EXPECT_EQ(s.global("result"), "30:398:690") << budget;
  }
}

} // namespace
