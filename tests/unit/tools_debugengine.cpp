// The debugging engine under a front end of the tests' own: where each kind
// of step stops across calls, fallbacks, errors and dofile; breakpoints in a
// file that runs later; conditions and hit counts; evaluation with a frame's
// locals, which leaves the limits as they were; requests from another thread
// while the script runs; a chunk without line records debugged by function;
// and a host serving the protocol itself.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include "support.h"
#include "tools/debugengine.h"
#include "tools/json.h"
#include "tools/messages.h"

using namespace kel::debug;
namespace fs = std::filesystem;

namespace {

// Each stop as "reason name:line" of its first script frame.
struct Recorder {
  std::vector<std::string> stops;
  std::function<Action(Engine *, const Stop &)> next = [](Engine *, const Stop &) { return Action::Continue; };
};

const char *reason_word(StopReason r) {
  const char *names[] = {"entry", "step", "breakpoint", "function", "pause", "error"};
  return names[(int)r];
}

Action record(void *context, Engine *e, const Stop &stop) {
  Recorder *r = (Recorder *)context;
  std::string where = "?";
  for (const Frame &f : frames(e))
    if (f.script) {
      where = f.name + ":" + std::to_string(f.line);
      break;
    }
  r->stops.push_back(std::string(reason_word(stop.reason)) + " " + where);
  return r->next(e, stop);
}

// A state with the libraries, files in a folder of its own, and an engine.
struct Debugged : test::FreshState {
  fs::path dir = fs::temp_directory_path() / ("kel_engine_" + std::to_string(getpid()));
  Recorder recorder;
  Engine *engine = nullptr;
  Debugged() {
    iolib_open();
    strlib_open();
    mathlib_open();
    fs::create_directories(dir);
    Frontend f;
    f.context = &recorder;
    f.stopped = record;
    engine = attach(f, Options());
  }
  ~Debugged() {
    if (engine != nullptr) detach(engine);
    fs::remove_all(dir);
  }
  std::string file(const char *name, const char *text) {
    std::ofstream(dir / name) << text;
    return fs::canonical(dir / name).string();
  }
  void lines(const std::string &path, std::vector<int> at) {
    std::vector<LineBreakpoint> asked;
    for (int line : at) {
      LineBreakpoint b;
      b.id = line;
      b.line = line;
      asked.push_back(b);
    }
    set_line_breakpoints(engine, path, asked);
  }
  int run(const std::string &path) {
    std::string cwd = fs::current_path();
    fs::current_path(dir); // dofile names files from here
    int status = run_file(engine, path.c_str());
    fs::current_path(cwd);
    return status;
  }
};

// Answers the stops with these actions in turn, then goes on.
std::function<Action(Engine *, const Stop &)> actions(std::vector<Action> list) {
  auto left = std::make_shared<std::vector<Action>>(list);
  return [left](Engine *, const Stop &) {
    if (left->empty()) return Action::Continue;
    Action a = left->front();
    left->erase(left->begin());
    return a;
  };
}

const char *const STEPS =
    "function inner(x)\n"           // 1
    "  return x + 1\n"              // 2
    "end\n"                         // 3
    "function outer(x)\n"           // 4
    "  local y = inner(x)\n"        // 5
    "  return y * 2\n"              // 6
    "end\n"                         // 7
    "function missing(t, k)\n"      // 8
    "  return 0\n"                  // 9
    "end\n"                         // 10
    "setfallback(\"index\", missing)\n" // 11
    "local r = outer(1)\n"          // 12
    "local t = {}\n"                // 13
    "local m = t.nothing\n"         // 14
    "dostring(\"error('oops')\")\n" // 15
    "dofile(\"other.kel\")\n"       // 16
    "print(r, m)\n";                // 17

} // namespace

TEST(DebugEngine, EachStepAcrossCallsFallbacksErrorsAndDofile) {
  Debugged d;
  std::string main = d.file("main.kel", STEPS);
  d.file("other.kel", "local z = 1\nz = z + 1\n");
  d.lines(main, {12});
  set_error_breaks(d.engine, false, false);
  d.recorder.next = actions({Action::StepIn, Action::StepIn, Action::StepOut, Action::StepOver, Action::StepOver,
                             Action::StepIn, Action::StepOut, Action::StepOver, Action::StepIn, Action::StepOver,
                             Action::StepOver});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(d.run(main), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("kel: oops"), std::string::npos);
  EXPECT_EQ(d.recorder.stops, (std::vector<std::string>{
                                  "breakpoint main of " + main + ":12",
                                  "step function outer:5",   // in
                                  "step function inner:2",   // in again
                                  "step function outer:6",   // out: the next line of the caller
                                  "step main of " + main + ":13", // over the return
                                  "step main of " + main + ":14",
                                  "step `index' fallback:9", // into the fallback's handler
                                  "step main of " + main + ":15", // out of it
                                  "step main of " + main + ":16", // over an error caught by dostring
                                  "step main of other.kel:1",     // into the file dofile runs
                                  "step main of other.kel:2",
                                  "step main of " + main + ":17"}));
}

TEST(DebugEngine, BreakpointsInAFileRunLaterConditionsAndHitCounts) {
  Debugged d;
  std::string main = d.file("main.kel", "i = 0\nwhile i < 5 do\n  i = i + 1\n  dofile(\"later.kel\")\nend\n");
  std::string later = d.file("later.kel", "\n-- counted\nseen = (seen or 0) + i\n");
  LineBreakpoint b;
  b.id = 7;
  b.line = 1; // moves to line 3, the first with code
  b.condition = "i > 1";
  b.hit_condition = "%2";
  std::vector<LineBreakpoint> placed = set_line_breakpoints(d.engine, later, {b});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(placed[0].verified);
  EXPECT_EQ(placed[0].line, 3);
  std::vector<std::string> seen;
  d.recorder.next = [&](Engine *e, const Stop &stop) {
    EXPECT_EQ(stop.breakpoint, 7);
    std::vector<Variable> values;
    std::string error;
    EXPECT_TRUE(evaluate(e, 0, "i", false, &values, &error)) << error;
    seen.push_back(values.empty() ? "" : values[0].value);
    return Action::Continue;
  };
  EXPECT_EQ(d.run(main), 0);
  // i = 2, 3, 4, 5 pass the condition; every second of them stops.
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "5"}));
  EXPECT_EQ(test::global_text("seen"), "15");
  b.line = 40; // past the last line with code
  EXPECT_FALSE(set_line_breakpoints(d.engine, later, {b})[0].verified);
  b.line = 1;
  EXPECT_FALSE(set_line_breakpoints(d.engine, (d.dir / "absent.kel").string(), {b})[0].verified);
}

// What a front end asks from its own thread while the script runs in a
// loop that makes no call is seen there (at the polls' looks): a breakpoint,
// and a pause, which stops at a line of the loop; breakpoints set at a stop
// hold when the run goes on.
TEST(DebugEngine, RequestsWhileTheScriptRunsReachALoopWithoutCalls) {
  Debugged d;
  // (each loop ends by itself too, should a request not reach it)
  std::string lines = d.file("lines.kel", "n = 0\nwhile not stop and n < 1e7 do\n  n = n + 1\nend\ndone = n\n");
  std::string one = d.file("one.kel", "m = 0\nwhile not halt and m < 1e7 do m = m + 1 end\nended = 1\n");
  d.recorder.next = [&](Engine *e, const Stop &stop) {
    std::vector<Variable> v;
    std::string error;
    if (stop.reason == StopReason::Breakpoint && stop.breakpoint == 3) {
      EXPECT_TRUE(evaluate(e, 0, "stop = 1", true, &v, &error)) << error;
      d.lines(lines, {5}); // in place of the one at line 3
    }
    if (stop.reason == StopReason::Pause) {
      EXPECT_TRUE(evaluate(e, 0, "halt = 1", true, &v, &error)) << error;
    }
    return Action::Continue;
  };
  std::thread asker([&] {
    usleep(50 * 1000);
    d.lines(lines, {3});
  });
  EXPECT_EQ(d.run(lines), 0);
  asker.join();
  std::thread pauser([&] {
    usleep(50 * 1000);
    request_pause(d.engine);
  });
  EXPECT_EQ(d.run(one), 0);
  pauser.join();
  EXPECT_EQ(d.recorder.stops, (std::vector<std::string>{"breakpoint main of " + lines + ":3",
                                                         "breakpoint main of " + lines + ":5",
                                                         "pause main of " + one + ":2"}));
  EXPECT_EQ(test::global_text("ended"), "1");
}

TEST(DebugEngine, EvaluationSeesLocalsAssignsThemAndKeepsTheLimits) {
  Debugged d;
  std::string main = d.file("main.kel",
                            "function f(a, b)\n"
                            "  local c = a + b\n"
                            "  return c\n"
                            "end\n"
                            "local outer = 10\n"
                            "result = f(outer, 2)\n");
  d.lines(main, {3});
  long long before = -1, after = -1;
  std::vector<std::string> answers;
  d.recorder.next = [&](Engine *e, const Stop &) {
    std::vector<Variable> v;
    std::string error;
    before = kel_stepsleft();
    EXPECT_TRUE(evaluate(e, 0, "a, b, c", false, &v, &error)) << error;
    for (const Variable &x : v) answers.push_back(x.value);
    v.clear();
    EXPECT_TRUE(evaluate(e, 1, "outer * 2", false, &v, &error)) << error; // the caller's frame
    answers.push_back(v.at(0).value);
    // Many instructions, none of them taken from the script's budget.
    EXPECT_TRUE(evaluate(e, 0, "local n = 0 while n < 20000 do n = n + 1 end c = c + n", true, &v, &error)) << error;
    EXPECT_FALSE(evaluate(e, 0, "c +", false, &v, &error));
    answers.push_back(error.substr(0, 12));
    EXPECT_FALSE(evaluate(e, 0, "nosuch.field", false, &v, &error));
    answers.push_back(error);
    after = kel_stepsleft();
    return Action::Continue;
  };
  kel_setsteplimit(1000000);
  EXPECT_EQ(d.run(main), 0);
  EXPECT_EQ(answers, (std::vector<std::string>{"10", "2", "12", "20", "syntax error", "indexed expression not a table"}));
  EXPECT_EQ(before, after);
  EXPECT_GT(before, 0);
  EXPECT_EQ(test::global_text("result"), "20012"); // the assignment to c stayed
}

// The globals scope: every global with a value, in the order nextvar
// gives them, the first one made included and none set back to nil.
TEST(DebugEngine, TheGlobalsAreThoseNextvarGivesInItsOrder) {
  Debugged d;
  std::string main = d.file("main.kel",
                            "first = 1\n"
                            "gone = 2\n"
                            "gone = nil\n"
                            "last = 3\n"
                            "local order = \"\"\n"
                            "local k = nextvar(nil)\n"
                            "while k do order = order .. k .. \" \" k = nextvar(k) end\n"
                            "x = 1\n");
  d.lines(main, {8});
  std::string seen, expected;
  d.recorder.next = [&](Engine *e, const Stop &) {
    for (const Variable &v : globals(e)) seen += v.name + " ";
    std::vector<Variable> v;
    std::string error;
    EXPECT_TRUE(evaluate(e, 0, "order", false, &v, &error)) << error;
    expected = v.at(0).value;
    return Action::Continue;
  };
  EXPECT_EQ(d.run(main), 0);
  EXPECT_EQ("\"" + seen + "\"", expected); // a string's value is shown quoted
  EXPECT_NE(seen.find("first "), std::string::npos);
  EXPECT_NE(seen.find("last "), std::string::npos);
  EXPECT_EQ(seen.find("gone "), std::string::npos);
}

TEST(DebugEngine, TheTimeStoppedDoesNotCountAgainstTheTimeLimit) {
  Debugged d;
  std::string main = d.file("main.kel", "local x = 1\nx = x + 1\ndone = x\n");
  d.lines(main, {2});
  d.recorder.next = [](Engine *, const Stop &) {
    usleep(300 * 1000);
    return Action::Continue;
  };
  Options o;
  o.timeout = 0.2;
  configure(d.engine, o);
  EXPECT_EQ(d.run(main), 0);
  EXPECT_EQ(test::global_text("done"), "2");
}

TEST(DebugEngine, AChunkWithoutLineRecordsIsDebuggedByFunction) {
  test::Bytes chunk;
  {
    test::FreshState plain; // no line records: a state without the engine
    chunk = test::compile_chunks({"function twice(n) return n * 2 end\nresult = twice(21)\n"}, 0);
  }
  Debugged d;
  std::string path = (d.dir / "chunk.kc").string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)chunk.data(), (std::streamsize)chunk.size());
  }
  FunctionBreakpoint twice;
  twice.id = 5;
  twice.name = "twice";
  set_function_breakpoints(d.engine, {twice});
  std::vector<std::string> locals_seen;
  d.recorder.next = [&](Engine *e, const Stop &stop) {
    EXPECT_EQ(stop.reason, StopReason::FunctionBreakpoint);
    for (const Variable &v : locals(e, 0)) locals_seen.push_back(v.name + "=" + v.value);
    return Action::StepOver;
  };
  EXPECT_EQ(d.run(path), 0);
  ASSERT_FALSE(d.recorder.stops.empty());
  EXPECT_EQ(d.recorder.stops[0], "function function twice:0");
  EXPECT_EQ(locals_seen, (std::vector<std::string>{"(1)=21"}));
  EXPECT_EQ(test::global_text("result"), "42");
}

// ---- a host that serves the protocol ---------------------------------------

namespace {

struct Client {
  int fd;
  kel::MessageReader reader{fd, {}};
  int seq = 1;
  void send(const char *command, kel::json::Value args = kel::json::object()) {
    kel::json::Value m = kel::json::object();
    m.set("seq", kel::json::number(seq++)).set("type", kel::json::string("request"));
    m.set("command", kel::json::string(command)).set("arguments", args);
    kel::write_message(fd, kel::json::write(m));
  }
  // The next message that is this response or event.
  kel::json::Value until(const char *what) {
    for (;;) {
      std::string body, error;
      if (kel::read_message(reader, &body, &error) != kel::ReadStatus::Ok) return kel::json::null();
      kel::json::Value m;
      kel::json::parse(body.data(), body.size(), &m, &error);
      const char *name = m.string_of(strcmp(m.string_of("type", ""), "event") == 0 ? "event" : "command", "");
      if (strcmp(name, what) == 0) return m;
    }
  }
};

} // namespace

TEST(DebugServe, AHostsScriptsStopWhereTheClientAsks) {
  test::FreshState state;
  iolib_open();
  fs::path dir = fs::temp_directory_path() / ("kel_serve_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string script = (dir / "host.kel").string();
  std::ofstream(script) << "local a = 1\nlocal b = a + 1\nanswer = a + b\n";
  script = fs::canonical(script).string();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string frame_name, line, local_b;
  std::thread client([&] {
    Client c{pair[1]};
    c.send("initialize", kel::json::object().set("adapterID", kel::json::string("kel")));
    c.send("attach");
    kel::json::Value bp = kel::json::object();
    bp.set("source", kel::json::object().set("path", kel::json::string(script)));
    bp.set("breakpoints", kel::json::array().push(kel::json::object().set("line", kel::json::number(3))));
    c.send("setBreakpoints", bp);
    c.send("configurationDone");
    c.until("stopped");
    c.send("stackTrace", kel::json::object().set("threadId", kel::json::number(1)));
    kel::json::Value trace = c.until("stackTrace");
    const kel::json::Value &top = trace.get("body")->get("stackFrames")->items.at(0);
    frame_name = top.string_of("name", "");
    line = std::to_string((int)top.number_of("line"));
    kel::json::Value ev = kel::json::object();
    ev.set("expression", kel::json::string("b")).set("frameId", kel::json::number(top.number_of("id")));
    c.send("evaluate", ev);
    local_b = c.until("evaluate").get("body")->string_of("result", "");
    c.send("continue", kel::json::object().set("threadId", kel::json::number(1)));
    c.until("terminated");
    c.send("disconnect");
    c.until("disconnect");
    close(pair[1]);
  });
  ASSERT_EQ(kel_debugserve(pair[0], pair[0]), 0);
  EXPECT_EQ(kel_dofile(script.c_str()), 0);
  EXPECT_EQ(test::global_text("answer"), "3");
  kel_debugend();
  client.join();
  close(pair[0]);
  EXPECT_EQ(frame_name, "main of " + script);
  EXPECT_EQ(line, "3");
  EXPECT_EQ(local_b, "2");
  fs::remove_all(dir);
  // A client that goes away before configuring: -1, and nothing is left attached.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  EXPECT_EQ(kel_debugserve(pair[0], pair[0]), -1);
  close(pair[0]);
  EXPECT_EQ(current(), nullptr);
}
