// Resource limits through the host interface: the instruction budget, the
// interrupt and the memory cap.  Each is hit, shown to raise its error at a
// consistent point, to stay run out until the host changes it, and to let the
// program go on afterwards; also inside fallbacks, inside a collection's gc
// fallback and inside host functions that call back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <string.h>
#include <chrono>
#include <climits>
#include <string>
#include "support.h"
#include "vm/limits.h"

using namespace kel;
using test::K;
using test::global_text;
using test::install;
using test::messages;

namespace {

const char STEPS[] = "instruction limit exceeded\n";
const char MEMORY[] = "not enough memory\n";
const char INTERRUPTED[] = "interrupted\n";

// A case of a table: what it shows, and the code that shows it.
struct Case {
  const char *name, *code;
};

struct Outcome {
  int status;
  std::string errors; // one line per report
};

// Runs a source text in a block of its own, so that nothing it leaves stays
// on the stack, and checks that the host frame is as it was afterwards.
Outcome run(const char *source) {
  messages().clear();
  int height = stack_index(K().stack, K().stack.top);
  CallFrame frame = K().stack.CLS_current;
  kel_beginblock();
  int status = kel_dostring(source);
  kel_endblock();
  EXPECT_EQ(stack_index(K().stack, K().stack.top), height) << source;
  EXPECT_EQ(K().stack.CLS_current.base, frame.base) << source;
  EXPECT_EQ(K().stack.numCblocks, 0) << source;
  return {status, messages()};
}

// Every test runs in a state of its own, with the string library, without
// limits and with the default fallbacks (errors recorded in messages()).
class Limits : public ::testing::Test {
 protected:
  test::FreshState fresh;
  void SetUp() override {
    strlib_open();
    defaults();
  }
  void TearDown() override { EXPECT_FALSE(K().gc.gc_running); }
  // Set directly: kel_setfallback may intern its name, and the collection
  // that may start runs whatever gc fallback a test left behind.
  static void defaults() {
    set_cfunction(&K().fallbacks.kelI_fallBacks[FB_GC].handler, GDFB);
    set_cfunction(&K().fallbacks.kelI_fallBacks[FB_ERROR].handler, test::record_message);
    set_cfunction(&K().fallbacks.kelI_fallBacks[FB_INDEX].handler, indexFB);
  }
};

// ---- the instruction budget -------------------------------------------------

// Tests fused with their jump count as the instructions they stand for: with
// a budget of b, the stores of p are exactly those among the first b
// instructions.  The stores of p end at instructions 2, 8, 15, 21, 27, 32 and
// 38; the chunk runs 39 (with a nil, t a table holding k).
TEST_F(Limits, TheBudgetCountsEveryInstructionFusedOrNot) {
  const char *code =
      "p = 1 if a == 'x' then end p = 2 if a ~= 'x' then end p = 3 if 1 < 2 then end "
      "p = 4 c = t.k p = 5 if not a then end p = 6 if a == b then end p = 7";
  const int stores[] = {2, 8, 15, 21, 27, 32, 38};
  for (int budget = 0; budget <= 40; budget++) {
    ASSERT_EQ(run("a = nil b = 1 p = 0 c = nil t = {k = 'v'}").status, 0);
    kel_setsteplimit(budget);
    Outcome r = run(code);
    long long left = kel_stepsleft();
    kel_setsteplimit(-1); // reading a nil global calls a fallback: a check
    int reached = 0;
    for (int k = 0; k < 7; k++)
      if (stores[k] <= budget) reached = k + 1;
    EXPECT_EQ(global_text("p"), std::to_string(reached)) << "budget " << budget;
    EXPECT_EQ(global_text("c"), budget >= 25 ? "v" : "nil") << "budget " << budget;
    EXPECT_EQ(r.status, budget < 39 ? 1 : 0) << "budget " << budget;
    EXPECT_EQ(r.errors, budget < 39 ? STEPS : "") << "budget " << budget;
    EXPECT_EQ(left, budget < 39 ? 0 : budget - 39) << "budget " << budget;
  }
}

// The counted form runs superinstructions too, and a budget runs out at the
// same instruction as when every instruction runs by itself: for every
// budget up to the whole run, the run leaves the same globals, errors and
// steps left either way.  The loop has arithmetic into locals, a stored
// table entry, reads by a local key (one found, one missing, which the
// superinstruction leaves to the instructions), a join of a chain, and the
// backward jump into its test.
TEST_F(Limits, ABudgetRunsOutAtTheSameInstructionFusedOrNot) {
  const char *code =
      "local i, s = 0, 0 "
      "while i < 4 do s = s + i * 2 t[i] = s local m = i + 10 g = t[i] .. ':' .. i h = t[m] i = i + 1 end "
      "r = s + 1";
  long long left = 0;
  auto outcome = [&](long long budget, bool fused) {
    kel_setsteplimit(-1);
    K().translate.fuse_instructions = fused;
    EXPECT_EQ(run("t = {} g = nil h = 1 r = nil").status, 0);
    kel_setsteplimit(budget);
    Outcome o = run(code);
    left = kel_stepsleft();
    kel_setsteplimit(-1);
    return std::to_string(o.status) + " " + o.errors + " left " + std::to_string(left) + " g " +
           global_text("g") + " h " + global_text("h") + " r " + global_text("r");
  };
  const long long whole = 1000000;
  std::string done = outcome(whole, true);
  long long used = whole - left;
  ASSERT_EQ(done, outcome(whole, false));
  ASSERT_GT(used, 60);
  for (long long budget = 0; budget <= used + 1; budget++)
    EXPECT_EQ(outcome(budget, true), outcome(budget, false)) << "budget " << budget;
  K().translate.fuse_instructions = true;
}

// The checked form of the loop does what the unchecked one does: the same
// program, run both ways, leaves the same results.
TEST_F(Limits, TheCheckedFormRunsProgramsAsTheUncheckedOneDoes) {
  const char *program =
      "$debug\n"
      "function len(self) return self.x * self.x + self.y * self.y end\n"
      "function Point(x, y) return {x = x, y = y, len = len} end\n"
      "function sum(...) local s, i = 0, 1 while i <= arg.n do s = s + arg[i] i = i + 1 end return s end\n"
      "local out, i = '', 0\n"
      "repeat i = i + 1\n"
      "  local p = Point(i, -i)\n"
      "  if i == 3 or i > 7 and not (i >= 9) then out = out .. 'a' elseif i ~= 5 then out = out .. 'b' end\n"
      "  if p.x < p.y then out = out .. 'c' end\n"
      "  if 'k' .. i == 'k4' then out = out .. 'd' end\n"
      "  out = out .. p:len() .. ',' .. sum(i, 2, 3) / 2 .. ',' .. -i .. ';'\n"
      "  case i of | 1, 2 => out = out .. 'e' | 6 => out = out .. 'f' else => out = out .. '.' end\n"
      "  globmatch 'x' .. i of | 'x1*' => out = out .. 'g' | '*' => out = out .. 'h' end\n"
      "  local t = {i, i * 2; name = 'n' .. i} out = out .. t[2] .. t.name .. (t.missing or 'z')\n"
      "until i >= 10\n"
      "result = out\n";
  ASSERT_EQ(run(program).status, 0);
  std::string unchecked = global_text("result");
  kel_setsteplimit(1000000000);
  ASSERT_EQ(run("result = nil").status, 0);
  Outcome r = run(program);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(global_text("result"), unchecked);
  EXPECT_GT(1000000000 - kel_stepsleft(), 1000);
}

// Runs a loop through dostring twice, the way a host function would call
// back into scripts.
void call_back_twice(void) {
  for (int i = 0; i < 2; i++) {
    kel_beginblock();
    kel_pushstring("while 1 do end");
    kel_call("dostring");
    kel_endblock();
  }
}

// Neither dostring, nor a host function calling back, can swallow the error
// (call does not even try): every later check raises it again, each raise is reported once,
// and a new budget lets the program go on.
TEST_F(Limits, ARunOutBudgetStaysRunOutUntilTheHostResetsIt) {
  install("call_back_twice", call_back_twice);
  struct Case {
    const char *name, *code;
    int reports;
  } cases[] = {
      {"dostring", "dostring('while 1 do end') after = 1", 2},
      {"dostring again and again", "i = 0 while i < 3 do dostring('while 1 do end') i = i + 1 end after = 1", 2},
      {"call", "function spin() while 1 do end end call(spin, {}) after = 1", 1},
      {"a loop in a fallback", "function spin() while 1 do end end setfallback('index', spin) x = {} y = x.a after = 1",
       1},
      {"a host function that calls back twice", "call_back_twice() after = 1", 4},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run("after = nil").status, 0);
    kel_setsteplimit(10000);
    Outcome r = run(c.code);
    EXPECT_EQ(r.status, 1) << c.name;
    std::string expected;
    for (int i = 0; i < c.reports; i++) expected += STEPS;
    EXPECT_EQ(r.errors, expected) << c.name;
    EXPECT_EQ(kel_stepsleft(), 0) << c.name;
    // Run out: nothing runs, not even a host function called from the host.
    EXPECT_EQ(run("after = 2").errors, STEPS) << c.name;
    kel_beginblock();
    kel_pushnumber(1);
    EXPECT_EQ(kel_call("tostring"), 1) << c.name;
    kel_endblock();
    kel_setsteplimit(100);
    EXPECT_EQ(global_text("after"), "nil") << c.name;
    EXPECT_EQ(run("after = 3").status, 0) << c.name;
    EXPECT_EQ(global_text("after"), "3") << c.name;
    kel_setsteplimit(-1);
    defaults();
  }
}

// The "error" fallback reports a limit's error within room of its own, even
// with the budget at 0; a fallback that runs out of that room too is cut
// short, its error printed directly, and the unwinding goes on.
TEST_F(Limits, TheErrorFallbackReportsWithinItsOwnRoom) {
  ASSERT_EQ(run("function report(m) seen = m end setfallback('error', report)").status, 0);
  kel_setsteplimit(50);
  run("while 1 do end");
  EXPECT_EQ(kel_stepsleft(), 0) << "the room is given back";
  kel_setsteplimit(-1);
  EXPECT_EQ(global_text("seen"), "instruction limit exceeded");
  ASSERT_EQ(run("function report(m) seen = m while 1 do end end seen = nil setfallback('error', report)").status, 0);
  kel_setsteplimit(50);
  testing::internal::CaptureStderr();
  Outcome r = run("while 1 do end");
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(printed, "kel: instruction limit exceeded\n");
  kel_setsteplimit(-1);
  EXPECT_EQ(global_text("seen"), "instruction limit exceeded");
}

// A gc fallback that loops runs out of the budget inside the collection: the
// creation that started it fails, the collector is left clean, and once the
// limit is lifted the next collection frees the garbage as usual.
TEST_F(Limits, ABudgetRunOutInsideAGcFallbackLeavesTheCollectorClean) {
  kel_setsteplimit(100000);
  Outcome r = run("function spin(t) while 1 do end end setfallback('gc', spin) while 1 do local t = {} end");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, STEPS);
  EXPECT_FALSE(K().gc.gc_running);
  defaults(); // before anything could collect with the budget gone
  kel_setsteplimit(-1);
  unsigned int cycles = K().gc.gc_cycles;
  EXPECT_EQ(run("i = 0 while i < 500 do local t = {} i = i + 1 end").status, 0);
  EXPECT_GT(K().gc.gc_cycles, cycles);
}

// A test whose failure would be a run that never ends stops it instead: the
// interrupt callback raises once the deadline has passed.
std::chrono::steady_clock::time_point deadline;
void stop_at_deadline(void) {
  if (std::chrono::steady_clock::now() > deadline) kel_error("ran past the deadline");
}

// A budget set while an activation runs in the unchecked form applies from
// the next call on: the running loop goes on unchecked.
void set_budget(void) { kel_setsteplimit(20); }

TEST_F(Limits, ABudgetSetWhileALoopRunsTakesEffectAtTheNextCall) {
  install("set_budget", set_budget);
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  kel_setinterrupt(stop_at_deadline);
  Outcome r = run("function spin() while 1 do end end set_budget() i = 0 while i < 1000 do i = i + 1 end spin()");
  EXPECT_EQ(r.errors, STEPS);
  kel_setsteplimit(-1);
  EXPECT_EQ(global_text("i"), "1000");
}

// ---- the interrupt ------------------------------------------------------------

int polls = 0;
int polls_allowed = 0;
void counting_interrupt(void) {
  if (++polls > polls_allowed) kel_error("stopped by the host");
}

// The interpreter polls at backward jumps, at calls and within long library
// work, and one poll in POLL_INTERVAL calls the callback; the error it raises
// is the script's, and it stays raised while the callback keeps raising it.
// Each case polls more than allowed + 1 intervals' worth: strrep, which polls
// once per POLL_BYTES, only just more than one (72 MB).
TEST_F(Limits, TheInterruptIsPolledAtJumpsCallsAndLibraryWork) {
  const struct {
    const char *name, *code;
    int allowed;
  } cases[] = {
      {"a loop", "while 1 do end", 20},
      {"calls without a loop", "function f(n) if n > 0 then f(n - 1) f(n - 1) end end f(40)", 20},
      {"an exponential pattern", "strfind(strrep('a', 24) .. 'x', strrep('a?', 24) .. 'y')", 20},
      {"gsub with a literal pattern", "gsub(strrep('ab', 100000), 'b', 'c')", 20},
      {"format", "format(strrep('%%', 50000))", 20},
      {"strrep", "strrep('abcdefgh', 9000000)", 0},
  };
  for (const auto &c : cases) {
    polls = 0;
    polls_allowed = c.allowed;
    kel_setinterrupt(counting_interrupt);
    Outcome r = run(c.code);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.errors, "stopped by the host\n") << c.name;
    EXPECT_EQ(polls, c.allowed + 1) << c.name;
    kel_setinterrupt(nullptr);
  }
}

// n backward jumps call the callback n / POLL_INTERVAL times, give or take
// the polls of the run's few calls, in the counted form as in the other.
TEST_F(Limits, TheCallbackRunsOncePerIntervalOfPolls) {
  const int intervals = 100;
  std::string loop = "i = 0 while i < " + std::to_string(intervals * POLL_INTERVAL) + " do i = i + 1 end";
  for (bool counted : {false, true}) {
    polls = 0;
    polls_allowed = INT_MAX;
    kel_setinterrupt(counting_interrupt);
    if (counted) kel_setsteplimit(1000000000);
    ASSERT_EQ(run(loop.c_str()).status, 0) << counted;
    EXPECT_GE(polls, intervals - 1) << counted;
    EXPECT_LE(polls, intervals + 1) << counted;
    kel_setinterrupt(nullptr);
    kel_setsteplimit(-1);
  }
}

void request_interrupt(void) { kel_requestinterrupt(); }

int looks = 0;
void request_at_the_fifth_look(void) {
  if (++looks == 5) kel_requestinterrupt();
}

// A request is seen at the next look, not later: asked for from the
// callback, which the look calls after reading the request, it stops the
// code at the look after, which calls the callback once more first.
TEST_F(Limits, ARequestIsSeenAtTheNextLook) {
  for (bool counted : {false, true}) {
    looks = 0;
    kel_setinterrupt(request_at_the_fifth_look);
    if (counted) kel_setsteplimit(1000000000);
    EXPECT_EQ(run("while 1 do end").errors, INTERRUPTED) << counted;
    EXPECT_EQ(looks, 6) << counted;
    kel_setinterrupt(nullptr);
    kel_setsteplimit(-1);
    kel_clearinterrupt();
  }
}

// A request stays pending until cleared: the entry that saw it fails, and so
// does every later one, until the host clears it.  Every poll counts towards
// the look that sees it, with a callback, with a budget or with neither.
TEST_F(Limits, ARequestedInterruptStaysPendingUntilCleared) {
  install("request_interrupt", request_interrupt);
  for (const char *mode : {"callback", "budget", "neither"}) {
    ASSERT_EQ(run("after = nil").status, 0);
    if (strcmp(mode, "callback") == 0) kel_setinterrupt([] {});
    if (strcmp(mode, "budget") == 0) kel_setsteplimit(1000000);
    // dostring raises it again as it returns, as the next look would: the
    // script cannot end as if nothing had stopped it.
    Outcome r = run("dostring('request_interrupt() while 1 do end') after = 1");
    EXPECT_EQ(r.errors, std::string(INTERRUPTED) + INTERRUPTED) << mode;
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(test::global("after").tag, TAG_NIL) << mode; // read raw: a fallback's call would raise
    EXPECT_EQ(run("after = 2").errors, INTERRUPTED) << mode;
    EXPECT_EQ(test::global("after").tag, TAG_NIL) << mode;
    kel_clearinterrupt();
    EXPECT_EQ(run("after = 3").status, 0) << mode;
    EXPECT_EQ(global_text("after"), "3") << mode;
    kel_setinterrupt(nullptr);
    kel_setsteplimit(-1);
  }
}

void on_alarm(int) { kel_requestinterrupt(); }

// The way a time limit works: a timer's signal handler requests the
// interrupt, and the running loop stops at a poll soon after, with no
// callback or budget set.
TEST_F(Limits, ASignalHandlerStopsARunawayLoop) {
  struct sigaction action = {};
  action.sa_handler = on_alarm;
  sigaction(SIGALRM, &action, nullptr);
  itimerval timer = {{0, 0}, {0, 20000}};
  setitimer(ITIMER_REAL, &timer, nullptr);
  Outcome r = run("while 1 do end");
  EXPECT_EQ(r.errors, INTERRUPTED);
  signal(SIGALRM, SIG_DFL);
}

// ---- the memory cap -------------------------------------------------------------

// The allocator may round the block that reaches the cap up by less than a
// page; the count holds what it really gave.
constexpr size_t ROUNDING = 4096;

// The count follows what the runtime holds: it grows with what a script
// makes and comes back down once a collection frees it.
TEST_F(Limits, TheByteCountFollowsAllocationAndCollection) {
  if (KEL_GC_STRESS) GTEST_SKIP() << "collects at every creation";
  size_t before = kel_memoryused();
  ASSERT_EQ(run("big = 'x' i = 0 while i < 20 do big = big .. big i = i + 1 end "
                "t = {} i = 1 while i < 10000 do t[i] = i i = i + 1 end").status, 0);
  EXPECT_GT(kel_memoryused(), before + (1u << 20) + 10000 * sizeof(Node));
  ASSERT_EQ(run("big = nil t = nil").status, 0);
  kel::kelI_setthreshold(K().heap, K().heap.nentity); // the next creation collects
  ASSERT_EQ(run("x = {}").status, 0);
  EXPECT_LT(kel_memoryused(), before + 100000);
}

// Under a cap, garbage is collected to make room before anything is refused:
// a loop that makes far more garbage than the cap holds goes through.
TEST_F(Limits, GarbageIsCollectedToStayUnderTheCap) {
  ASSERT_EQ(run("x = 1").status, 0);
  kel_setmemorylimit(kel_memoryused() + 200000);
  Outcome r = run("i = 0 while i < 2000 do s = strrep('y', 1000) .. i t = {s, s} i = i + 1 end");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_LE(kel_memoryused(), kel_memorylimit() + ROUNDING);
}

// Past the cap, each kind of allocation raises "not enough memory" and
// leaves what it would have grown as it was; the script that caught the error
// drops what it held and goes on, and what was refused can be made again
// once there is room.
TEST_F(Limits, EachAllocationPastTheCapRaisesAndTheScriptGoesOn) {
  const Case cases[] = {
      {"a table's slots", "t = {} i = 1 while 1 do t[i] = i i = i + 1 end"},
      {"a string", "s = 'x' while 1 do s = s .. s end"},
      {"many tables", "t = {} i = 1 while 1 do t[i] = {} i = i + 1 end"},
      {"the library buffer", "s = strrep('x', 100000000)"},
      {"tables made by constructors", "t = {} i = 1 while 1 do t[i] = {i, i, i, i, i, i, i, i} i = i + 1 end"},
      {"strings made one by one", "t = {} i = 1 while 1 do t[i] = 'key ' .. i i = i + 1 end"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run("t = nil s = nil").status, 0);
    kel_setmemorylimit(kel_memoryused() + 4000000);
    std::string code = std::string("ok = dostring(\"") + c.code + "\") t = nil s = nil after = 'went on'";
    Outcome r = run(code.c_str());
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.errors, MEMORY) << c.name;
    EXPECT_EQ(global_text("ok"), "nil") << c.name;
    EXPECT_EQ(global_text("after"), "went on") << c.name;
    EXPECT_LE(kel_memoryused(), kel_memorylimit() + ROUNDING) << c.name;
    EXPECT_EQ(run("t = {} i = 1 while i < 1000 do t[i] = {i} i = i + 1 end s = strrep('z', 100000) .. 1").status, 0)
        << c.name;
    kel_setmemorylimit(0);
  }
}

// What a script drops makes room for what it makes next, even where the room
// is first needed by a growing table, no creation (the string made while the
// dropped table was still held took the collection the refusal asked for):
// the table's growth collects first when the collection would run no code.
TEST_F(Limits, WhatAScriptDropsMakesRoomForWhatItMakesNext) {
  ASSERT_EQ(run("x = 1").status, 0);
  kel_setmemorylimit(kel_memoryused() + 4000000);
  Outcome r = run(
      "ok = dostring('t = {} i = 1 while 1 do t[i] = {i} i = i + 1 end') kept = i note = 'at ' .. i t = nil "
      "u = {} j = 1 while j < kept do u[j] = j j = j + 1 end");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, MEMORY);
  EXPECT_GT(std::stoi(global_text("kept")), 10000);
}

// The compiler's buffers count too: a source that fits compiles to code that
// does not, and the entry fails with nothing of the compilation left.
TEST_F(Limits, CompilingPastTheCapFailsAndFreesWhatItMade) {
  std::string source;
  for (int i = 0; i < 200000; i++) source += "x=1 ";
  size_t before = kel_memoryused();
  kel_setmemorylimit(before + 500000);
  Outcome r = run(source.c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, MEMORY);
  EXPECT_LE(kel_memoryused(), before + ROUNDING);
  kel_setmemorylimit(0);
  EXPECT_EQ(run(source.c_str()).status, 0);
}

// Calls the global function `name' in a block of its own; its status.
int call(const char *name) {
  messages().clear();
  kel_beginblock();
  int status = kel_call(name);
  kel_endblock();
  return status;
}

// A refused creation is not counted, and a refused rehash leaves the table's
// count of keys as it was, so the table works on at its old size and grows
// once there is room.  (The functions are compiled, and run once to make
// their internal form, before the cap is set, which neither would pass;
// fill returns at once when given an argument.)
TEST_F(Limits, ARefusedCreationOrRehashLeavesTheCountsAsTheyWere) {
  if (KEL_GC_STRESS) GTEST_SKIP() << "collects at every creation";
  ASSERT_EQ(run("function make() x = {} end function fill(once) while not once do t[i] = i i = i + 1 end end "
                "t = {} i = 1 while i < 100 do t[i] = i i = i + 1 end make() fill(1) x = nil").status, 0);
  kel_beginblock();
  Table *t = avalue(kelI_Address(K().stack, kel_getglobal("t")));
  kel_endblock();
  kel::kelI_setthreshold(K().heap, K().heap.nentity); // collect: nentity is then the live entities
  ASSERT_EQ(run("x = {}").status, 0);
  unsigned int entities = K().heap.nentity;
  int slots = t->node_count;
  kel_setmemorylimit(1); // below what is in use: everything new is refused
  EXPECT_EQ(call("make"), 1);
  EXPECT_EQ(messages(), MEMORY);
  EXPECT_EQ(K().heap.nentity, entities);
  EXPECT_EQ(call("fill"), 1);
  EXPECT_EQ(messages(), MEMORY);
  EXPECT_EQ(t->node_count, slots);
  kel_setmemorylimit(0);
  const char *walk = "n = 0 k = next(t, nil) while k do n = n + 1 k = next(t, k) end";
  ASSERT_EQ(run(walk).status, 0);
  EXPECT_EQ(global_text("n"), std::to_string(t->used_count)) << "every key counted has its slot";
  ASSERT_EQ(run("t[i] = i t[i + 1] = i").status, 0);
  ASSERT_EQ(run(walk).status, 0);
  EXPECT_EQ(global_text("n"), std::to_string(t->used_count));
  EXPECT_GT(t->node_count, slots);
}

// A cap below what is in use is kept: the next creation collects first, and
// everything new fails until enough is freed or the cap is raised.
TEST_F(Limits, ACapBelowTheBytesInUseRefusesUntilRaised) {
  kel_setmemorylimit(1);
  EXPECT_EQ(kel_memorylimit(), 1u);
  Outcome r = run("x = {}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, MEMORY);
  kel_setmemorylimit(0);
  EXPECT_EQ(kel_memorylimit(), 0u);
  EXPECT_EQ(run("x = {}").status, 0);
}

// The cap hit inside a gc fallback and inside an error fallback: each fails
// with the cap's error, and the program goes on once the cap is raised.
TEST_F(Limits, TheCapHitInsideFallbacks) {
  struct Case {
    const char *name, *setup, *code;
  } cases[] = {
      {"gc fallback", "function hoard(t) keep = {keep} end", "setfallback('gc', hoard) while 1 do local t = {} end"},
      {"error fallback", "function hoard(m) seen = m while 1 do keep = {keep} end end setfallback('error', hoard)",
       "error('first')"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(c.setup).status, 0) << c.name;
    kel_setmemorylimit(kel_memoryused() + 1000000);
    testing::internal::CaptureStderr();
    Outcome r = run(c.code);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_FALSE(K().gc.gc_running) << c.name;
    kel_setmemorylimit(0);
    defaults();
    EXPECT_EQ(run("keep = nil x = {} y = 'went' .. ' on'").status, 0) << c.name;
  }
}

// ---- all of them, as a harness uses them -----------------------------------------

// Limits are set, hit and reset input after input; the runtime holds no more
// at the end than at the start.
TEST_F(Limits, AHarnessResetsTheLimitsBetweenInputs) {
  const long long budget = KEL_GC_STRESS ? 20000 : 200000; // a collection at every creation is slow
  const char *hostile[] = {
      "while 1 do end",
      "t = {} i = 1 while 1 do t[i] = {i} i = i + 1 end",
      "strfind(strrep('a', 30) .. 'x', strrep('a?', 30) .. 'y')",
      "function f() return f() end f()",
  };
  size_t start = 0;
  for (int round = 0; round < 3; round++) {
    for (const char *input : hostile) {
      kel_setsteplimit(budget);
      kel_setmemorylimit(kel_memoryused() + 2000000);
      polls = 0;
      polls_allowed = 1000000 / POLL_INTERVAL; // a million polls
      kel_setinterrupt(counting_interrupt);
      Outcome r = run(input);
      EXPECT_EQ(r.status, 1) << input;
      kel_setsteplimit(-1);
      kel_setmemorylimit(0);
      kel_setinterrupt(nullptr);
      ASSERT_EQ(run("t = nil x = 1 + 1").status, 0) << input;
    }
    kel::kelI_setthreshold(K().heap, K().heap.nentity); // collect, to compare what is left
    ASSERT_EQ(run("y = {}").status, 0);
    if (round == 0) start = kel_memoryused();
  }
  // Only the value stack keeps growing: by 100 slots at each overflow.
  EXPECT_LE(kel_memoryused(), start + 2 * 100 * sizeof(Object) + ROUNDING);
}

} // namespace
