// The debug adapter.  A reader thread reads the client's requests and
// answers what needs no look into the state (initialize, breakpoints, the
// threads, pause, the end of the session) itself, at once, whether the
// script runs or not.  What does (the frames, variables, evaluation, the
// steps) is valid only at a stop, where the state's own thread waits for
// it on a queue.  Responses and events go out whole under one lock, from
// whichever thread has one; under kel --dap the program's output comes
// through pipes that a third thread turns into output events, drained
// before every stopped and exited event so that they come in order.
#include "tools/dap.h"
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "kel.h"
#include "tools/debugengine.h"
#include "tools/debuginfo.h"
#include "tools/json.h"
#include "tools/messages.h"
#include "vm/entry.h"
#include "vm/limits.h"

namespace kel {

namespace {

using namespace debug;
using json::Value;

// Frames and variables are named by numbers valid for one stop: the stop's
// count in the high bits, then a kind and its index.
constexpr long long EPOCH = 1ll << 30, KIND = 1ll << 28;
// Kinds start at 1 because a frame id is a bare level with no kind: offsets below KIND within a
// stop's range are frames. The index means a level for LOCALS, 0 for GLOBALS and the engine's
// table number for TABLE. Locals of level 3 at stop 2 are 2 * 2^30 + 1 * 2^28 + 3 = 2415919107.
enum Kind { LOCALS = 1, GLOBALS = 2, TABLE = 3 };
constexpr int PAGED = 100; // a table with more entries is shown in pages

// The pipes and the thread that empties them. In each pair, index 0 is the end the forwarder reads
// and index 1 the end written to. The lock guards drains and done, which drain and forward compare
// to know when a request for a drain has been met.
struct Output {
  int out[2] = {-1, -1}, err[2] = {-1, -1}; // the program's standard output and error
  int control[2] = {-1, -1};                // a byte here asks for a drain
  std::thread thread;
  std::mutex lock;
  std::condition_variable drained;
  unsigned long drains = 0; // drains asked for, and done
  unsigned long done = 0;
};

// What the reader and the state's thread share. The queue, the flags configured to disconnecting
// and the two kept requests are written under lock, with changed signalled after them. launch is
// stored once, before launched is set, so the state's thread may read it unlocked after
// wait_configured. epoch and stop belong to the state's thread alone.
struct Session {
  int in, out;
  bool launching;  // kel --dap: launch runs a program; a host's session attaches
  Engine *engine = nullptr;
  std::mutex write_lock;
  long long seq = 1;
  std::thread reader;
  int wake[2] = {-1, -1}; // a byte here ends the reader
  // For the state's thread.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Value> queue;
  bool configured = false, launched = false, input_ended = false, disconnecting = false;
  // The arguments of the launch, and a disconnect whose response waits for the end of the run. A
  // default Value is not an object, which is how dap_serve_launch tells that no disconnect is
  // waiting.
  Value launch, disconnect;
  // Atomic because the reader tests it without the lock. on_stop sets it; the reader clears it
  // when it hands over a request that resumes the script.
  std::atomic<bool> stopped{false};
  long long epoch = 0;
  Stop stop;
  Output output;
  int next_breakpoint = 1; // the reader's
  bool capture = false;
  bool exited = false;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

// ---- messages out ----------------------------------------------------------

void send(Session *s, Value message) {
  // The number is taken under the same lock as the write, so messages from different threads leave
  // in the order of their numbers.
  std::lock_guard<std::mutex> guard(s->write_lock);
  message.set("seq", json::number((double)s->seq++));
  write_message(s->out, json::write(message));
}

// Also answers input that was no proper request: an empty object as request gives request_seq 0
// and an empty command. The body is left out unless it is an object, so a default Value means
// none.
void respond(Session *s, const Value &request, bool success, Value body = Value(), const std::string &message = "") {
  Value r = json::object();
  r.set("type", json::string("response"));
  r.set("request_seq", json::number(request.number_of("seq", 0)));
  r.set("success", json::boolean(success));
  r.set("command", json::string(request.string_of("command", "")));
  if (!success) r.set("message", json::string(message));
  if (body.is(json::Kind::Object)) r.set("body", body);
  send(s, r);
}

void fail(Session *s, const Value &request, const std::string &message) { respond(s, request, false, Value(), message); }

void event(Session *s, const char *name, Value body = json::object()) {
  Value e = json::object();
  e.set("type", json::string("event"));
  e.set("event", json::string(name));
  e.set("body", body);
  send(s, e);
}

void output_event(Session *s, const char *category, const std::string &text) {
  Value body = json::object();
  body.set("category", json::string(category));
  body.set("output", json::string(text));
  event(s, "output", body);
}

// ---- the program's output (kel --dap) ------------------------------------

void forward(Session *s) {
  // Body of the forwarding thread. It runs until both streams have ended or the control pipe is
  // closed, sending whatever it reads as output events.
  Output &o = s->output;
  char buffer[8192];
  bool open_out = true, open_err = true;
  while (open_out || open_err) {
    pollfd fds[3] = {{o.out[0], POLLIN, 0}, {o.err[0], POLLIN, 0}, {o.control[0], POLLIN, 0}};
    // After an interrupted poll the loop just goes on: revents are still 0 and the reads do not
    // block, so they find what there is and the next round polls again.
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    // Everything written so far first, then the drain it was asked for.
    for (int i = 0; i < 2; i++) {
      bool &open = i == 0 ? open_out : open_err;
      while (open) {
        // Reads until the pipe is empty. A result of 0 means that no write end is left and the
        // stream is over; -1 means nothing more for now, so the stream stays open for the next
        // round.
        ssize_t n = read(i == 0 ? o.out[0] : o.err[0], buffer, sizeof buffer);
        if (n > 0) output_event(s, i == 0 ? "stdout" : "stderr", std::string(buffer, (size_t)n));
        if (n == 0) open = false;
        if (n <= 0) break;
      }
    }
    // A hang-up counts too, since end_capture ends this thread by closing the control pipe's write
    // end. drain flushes before it writes its byte, so once poll has reported the byte, the output
    // before it was already in the pipes and the reads above have sent it.
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      char c;
      ssize_t n = read(o.control[0], &c, 1);
      std::lock_guard<std::mutex> guard(o.lock);
      // One byte is read a round and counts as one drain, which keeps done in step with the
      // tickets. End of file instead of a byte ends the loop.
      if (n == 1) o.done++;
      else open_out = open_err = false;
      o.drained.notify_all();
    }
  }
  std::lock_guard<std::mutex> guard(o.lock);
  // The greatest value satisfies every ticket, so nobody goes on waiting for a thread that has
  // ended.
  o.done = ~0ul;
  o.drained.notify_all();
}

// What the program wrote before now is sent before what follows.
void drain(Session *s) {
  // Text still in the stdio buffers has not reached the pipes, so it is pushed out before the
  // drain is asked for.
  fflush(stdout);
  fflush(stderr);
  if (!s->capture) return;
  Output &o = s->output;
  std::unique_lock<std::mutex> guard(o.lock);
  // Each call takes the next ticket and writes one byte for it under the same lock. With four
  // drains asked for so far, this one is ticket 5 and waits until done reaches 5.
  unsigned long ticket = ++o.drains;
  if (write(o.control[1], "d", 1) != 1) return;
  // The wait releases the lock, which the forwarder needs to count the drain. It is bounded, so a
  // forwarder that is held up delays the caller by two seconds at most.
  o.drained.wait_for(guard, std::chrono::seconds(2), [&] { return o.done >= ticket; });
}

// Adds the flag to those the descriptor has. forward needs it: it reads each pipe until nothing is
// left, and a blocking read would hold it there, away from the other stream and the control pipe.
bool set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The protocol keeps the descriptors it came on; the program's standard
// input is empty and its output goes into pipes.
bool capture_output(Session *s) {
  Output &o = s->output;
  if (pipe(o.out) != 0 || pipe(o.err) != 0 || pipe(o.control) != 0) return false;
  if (!set_nonblocking(o.out[0]) || !set_nonblocking(o.err[0])) return false;
  int null = open("/dev/null", O_RDONLY);
  // From here descriptors 0, 1 and 2 are the program's. The protocol must already hold its own
  // duplicates of 0 and 1, which dap_serve_launch makes first.
  if (null < 0 || dup2(null, 0) < 0 || dup2(o.out[1], 1) < 0 || dup2(o.err[1], 2) < 0) return false;
  close(null);
  // Descriptors 1 and 2 now stand for the write ends. The first copies go, so that this process
  // holds each write end only once.
  close(o.out[1]);
  close(o.err[1]);
  // Standard output to a pipe would otherwise be buffered in whole blocks; by lines, the client
  // sees each line as it is written.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  s->capture = true;
  o.thread = std::thread(forward, s);
  return true;
}

// May be called again after the capture has ended, since it clears capture: exiting, closing and
// the end of dap_serve_launch all come through here.
void end_capture(Session *s) {
  if (!s->capture) return;
  // While the forwarder still runs: once the control pipe is closed it stops without waiting for
  // more output.
  drain(s);
  Output &o = s->output;
  close(o.control[1]); // the forwarder ends
  if (o.thread.joinable()) o.thread.join();
  s->capture = false;
}

// ---- the state's side: at a stop -------------------------------------------

long long frame_id(Session *s, int level) { return s->epoch * EPOCH + level; }
// n must stay below KIND, or it would run into the next kind. The result travels as a double,
// which holds whole numbers exactly up to 2^53.
long long reference(Session *s, Kind kind, int n) { return s->epoch * EPOCH + kind * KIND + n; }

// The level a frame id names at this stop, or -1.
int level_of(Session *s, double id) {
  // Only this stop's frame range passes. At stop 2 it starts at 2147483648, so frame 0 of stop 1,
  // which is 1073741824, gives -1, and so does a variables reference, which lies at least KIND
  // above the start.
  long long n = (long long)id;
  if (n < s->epoch * EPOCH || n >= s->epoch * EPOCH + KIND) return -1;
  return (int)(n - s->epoch * EPOCH);
}

// The name shown is what follows the last slash, or the whole path when it has none.
Value source_of(const Frame &f) {
  Value source = json::object();
  const char *slash = strrchr(f.path.c_str(), '/');
  source.set("name", json::string(slash != nullptr ? slash + 1 : f.path));
  source.set("path", json::string(f.path));
  return source;
}

Value variable_json(Session *s, const Variable &v) {
  Value j = json::object();
  j.set("name", json::string(v.name));
  j.set("value", json::string(v.value));
  j.set("type", json::string(v.type));
  // A reference of 0 tells the client that there is nothing to expand, so only values with a table
  // number get a real one.
  j.set("variablesReference", json::number(v.reference > 0 ? (double)reference(s, TABLE, v.reference) : 0));
  // Given only above PAGED entries: a table of 100 is asked for whole, while one of 101 has its
  // count announced, so that the client can ask with start and count.
  if (v.reference > 0 && v.entries > PAGED) j.set("indexedVariables", json::number(v.entries));
  return j;
}

Value variables_json(Session *s, const std::vector<Variable> &list) {
  Value array = json::array();
  for (const Variable &v : list) array.push(variable_json(s, v));
  Value body = json::object();
  body.set("variables", array);
  return body;
}

// Answers with a window of the stack. Ids come from the position in the whole stack, not in the
// window, so a frame keeps its id whichever page it arrives in.
void stack_trace(Session *s, const Value &request, const Value &args) {
  std::vector<Frame> all = frames(s->engine);
  int start = (int)args.number_of("startFrame", 0), levels = (int)args.number_of("levels", 0);
  if (start < 0) start = 0;
  Value list = json::array();
  // levels of 0 or less means all the rest. startFrame 20 with levels 10 gives frames 20 to 29, or
  // fewer when the stack ends sooner.
  for (int i = start; i < (int)all.size() && (levels <= 0 || i < start + levels); i++) {
    const Frame &f = all[(size_t)i];
    Value j = json::object();
    j.set("id", json::number((double)frame_id(s, i)));
    j.set("name", json::string(f.name));
    j.set("line", json::number(f.line));
    j.set("column", json::number(f.line > 0 ? 1 : 0));
    if (!f.path.empty()) j.set("source", source_of(f));
    if (!f.script) j.set("presentationHint", json::string("subtle"));
    list.push(j);
  }
  Value body = json::object();
  body.set("stackFrames", list);
  // The full depth, not the window's size, so that the client knows whether more frames can be
  // asked for.
  body.set("totalFrames", json::number((double)all.size()));
  respond(s, request, true, body);
}

void scopes(Session *s, const Value &request, const Value &args) {
  int level = level_of(s, args.number_of("frameId", -1));
  // An id of an earlier stop comes out as -1 and is refused here, as is a level beyond the present
  // stack.
  if (level < 0 || (size_t)level >= frames(s->engine).size()) return fail(s, request, "no such frame at this stop");
  Value list = json::array();
  Value locals = json::object();
  locals.set("name", json::string("Locals"));
  locals.set("presentationHint", json::string("locals"));
  locals.set("variablesReference", json::number((double)reference(s, LOCALS, level)));
  locals.set("expensive", json::boolean(false));
  list.push(locals);
  Value globals = json::object();
  globals.set("name", json::string("Globals"));
  // The globals are the same from every frame, so their index is 0 whatever the level.
  globals.set("variablesReference", json::number((double)reference(s, GLOBALS, 0)));
  // Expensive asks the client not to fetch this scope until the user opens it.
  globals.set("expensive", json::boolean(true));
  list.push(globals);
  Value body = json::object();
  body.set("scopes", list);
  respond(s, request, true, body);
}

// The inverse of reference; kind and n are left unset when it returns false. At stop 2, 2415919107
// less 2 * 2^30 is 268435459, which divides by 2^28 into kind 1, LOCALS, and index 3.
bool split_reference(Session *s, double number, Kind *kind, int *n) {
  long long r = (long long)number - s->epoch * EPOCH;
  // Offsets below KIND are frame ids, and from 4 * KIND on they belong to the next stop, since
  // EPOCH is four times KIND. What passes is one of the three kinds.
  if (r < KIND || r >= 4 * KIND) return false;
  *kind = (Kind)(r / KIND);
  *n = (int)(r % KIND);
  return true;
}

void variables(Session *s, const Value &request, const Value &args) {
  Kind kind;
  int n;
  if (!split_reference(s, args.number_of("variablesReference", 0), &kind, &n))
    return fail(s, request, "no such variables at this stop");
  if (kind == LOCALS) return respond(s, request, true, variables_json(s, locals(s->engine, n)));
  if (kind == GLOBALS) return respond(s, request, true, variables_json(s, globals(s->engine)));
  const char *filter = args.string_of("filter", "");
  // A table's entries are all announced as indexed, so a request for just the named ones gets an
  // empty list instead of the same entries twice.
  if (strcmp(filter, "named") == 0) return respond(s, request, true, variables_json(s, {}));
  int start = (int)args.number_of("start", 0), count = (int)args.number_of("count", 0);
  respond(s, request, true, variables_json(s, entries(s->engine, n, start < 0 ? 0 : start, count < 0 ? 0 : count)));
}

void evaluate_request(Session *s, const Value &request, const Value &args) {
  const char *expression = args.string_of("expression");
  if (expression == nullptr) return fail(s, request, "evaluate needs an expression");
  // The level is -1 both when the request names no frame and when its id is not of this stop.
  int level = args.get("frameId") != nullptr ? level_of(s, args.number_of("frameId", -1)) : -1;
  bool repl = strcmp(args.string_of("context", ""), "repl") == 0;
  std::vector<Variable> results;
  std::string error;
  if (!evaluate(s->engine, level, expression, repl, &results, &error)) return fail(s, request, error);
  std::string text;
  // An expression may give several values: 1 and 2 are shown as "1, 2".
  for (size_t i = 0; i < results.size(); i++) text += (i > 0 ? ", " : "") + results[i].value;
  Value body = json::object();
  body.set("result", json::string(text));
  // The response has room for one reference, so only a single result can be expanded.
  body.set("variablesReference",
           json::number(results.size() == 1 && results[0].reference > 0
                            ? (double)reference(s, TABLE, results[0].reference) : 0));
  if (results.size() == 1) {
    body.set("type", json::string(results[0].type));
    if (results[0].reference > 0 && results[0].entries > PAGED)
      body.set("indexedVariables", json::number(results[0].entries));
  }
  respond(s, request, true, body);
}

void set_variable_request(Session *s, const Value &request, const Value &args) {
  Kind kind;
  int n;
  const char *name = args.string_of("name"), *value = args.string_of("value");
  if (name == nullptr || value == nullptr) return fail(s, request, "setVariable needs a name and a value");
  if (!split_reference(s, args.number_of("variablesReference", 0), &kind, &n))
    return fail(s, request, "no such variables at this stop");
  Variable result;
  std::string error;
  // The engine takes the place as two numbers: the level counts for locals only, and target is 0
  // for locals, -1 for globals and otherwise the table's number. Table references are above 0, so
  // the three do not clash.
  int level = kind == LOCALS ? n : 0;
  int target = kind == LOCALS ? 0 : kind == GLOBALS ? -1 : n;
  if (!set_variable(s->engine, level, target, name, value, &result, &error)) return fail(s, request, error);
  Value body = variable_json(s, result);
  respond(s, request, true, body);
}

void exception_info(Session *s, const Value &request) {
  // Judged by the stop kept in on_stop, so the answer concerns the present stop only.
  if (s->stop.reason != StopReason::Error) return fail(s, request, "the script did not stop at an error");
  Value body = json::object();
  body.set("exceptionId", json::string("error"));
  body.set("description", json::string(s->stop.message));
  body.set("breakMode", json::string(s->stop.uncaught ? "unhandled" : "always"));
  respond(s, request, true, body);
}

const char *reason_name(StopReason r) {
  switch (r) {
  case StopReason::Entry: return "entry";
  case StopReason::Step: return "step";
  case StopReason::Breakpoint: return "breakpoint";
  case StopReason::FunctionBreakpoint: return "function breakpoint";
  case StopReason::Pause: return "pause";
  case StopReason::Error: return "exception";
  }
  // Reached only by a value that has no case above.
  return "pause";
}

// Runs on the state's thread, inside the script's run. It announces the stop, then serves requests
// from the queue until one resumes or ends the run; the Action returned tells the engine which.
Action on_stop(void *context, Engine *, const Stop &stop) {
  Session *s = (Session *)context;
  drain(s);
  // A new epoch before anything is sent: frame ids and references the client still holds from the
  // last stop no longer match and are refused.
  s->epoch++;
  s->stop = stop;
  Value body = json::object();
  body.set("reason", json::string(reason_name(stop.reason)));
  body.set("threadId", json::number(1));
  body.set("allThreadsStopped", json::boolean(true));
  if (stop.reason == StopReason::Error) {
    body.set("description", json::string("Paused on error"));
    body.set("text", json::string(stop.message));
  }
  if (stop.breakpoint > 0) body.set("hitBreakpointIds", json::array().push(json::number(stop.breakpoint)));
  // Set before the event goes out. A client may answer it at once with stackTrace, and the reader
  // would refuse that as long as it saw the script running.
  s->stopped = true;
  event(s, "stopped", body);
  for (;;) {
    Value request;
    {
      std::unique_lock<std::mutex> guard(s->lock);
      // The queue is looked at first after waking, so requests already handed over are still
      // answered when the client leaves.
      s->changed.wait(guard, [s] { return !s->queue.empty() || s->input_ended || s->disconnecting; });
      if (s->queue.empty()) { // the client has gone or is going: the run goes on, or ends
        s->stopped = false;
        return s->launching ? Action::Terminate : Action::Continue;
      }
      // The request is moved out and the lock released before it is served, so the reader can
      // queue more while a long evaluation runs.
      request = std::move(s->queue.front());
      s->queue.pop_front();
    }
    const char *command = request.string_of("command", "");
    // Static, so that args can refer to it; arguments that are missing or not an object read as an
    // empty one.
    static const Value no_arguments = json::object();
    const Value *found = request.get("arguments");
    const Value &args = found != nullptr && found->is(json::Kind::Object) ? *found : no_arguments;
    Action resume;
    if (strcmp(command, "continue") == 0) resume = Action::Continue;
    else if (strcmp(command, "next") == 0) resume = Action::StepOver;
    else if (strcmp(command, "stepIn") == 0) resume = Action::StepIn;
    else if (strcmp(command, "stepOut") == 0) resume = Action::StepOut;
    else if (strcmp(command, "terminate") == 0) resume = Action::Terminate;
    else {
      // Each of these sends its own response and leaves the script stopped.
      if (strcmp(command, "stackTrace") == 0) stack_trace(s, request, args);
      else if (strcmp(command, "scopes") == 0) scopes(s, request, args);
      else if (strcmp(command, "variables") == 0) variables(s, request, args);
      else if (strcmp(command, "evaluate") == 0) evaluate_request(s, request, args);
      else if (strcmp(command, "setVariable") == 0) set_variable_request(s, request, args);
      else if (strcmp(command, "exceptionInfo") == 0) exception_info(s, request);
      continue;
    }
    Value body = json::object();
    if (resume == Action::Continue) body.set("allThreadsContinued", json::boolean(true));
    respond(s, request, true, body);
    // A terminated run does not go on, so no continued event follows its response.
    if (resume != Action::Terminate) {
      Value continued = json::object();
      continued.set("threadId", json::number(1));
      continued.set("allThreadsContinued", json::boolean(true));
      event(s, "continued", continued);
    }
    return resume;
  }
}

void on_log(void *context, const std::string &text) {
  Session *s = (Session *)context;
  // What the program printed before the log point reaches the client ahead of the logged text.
  drain(s);
  output_event(s, "console", text + "\n");
}

// Several paths end a run: exit, the state's close, the end of the program and kel_debugend. The
// first one to come here reports its status; later calls do nothing.
void finish_run(Session *s, int status) {
  if (s->exited) return;
  s->exited = true;
  // Set ahead of the drain, which may take a while: a watch whose time runs out meanwhile then
  // leaves the process alone.
  s->ended->store(true);
  drain(s);
  event(s, "exited", json::object().set("exitCode", json::number(status)));
  event(s, "terminated");
}

// The script calls exit: the process ends when this returns.
void on_exiting(void *context, int status) {
  Session *s = (Session *)context;
  finish_run(s, status);
  // The forwarder is joined before the process ends, so the last output is not lost with it.
  end_capture(s);
}

// ---- the reader's side --------------------------------------------------------

Value capabilities(void) {
  Value c = json::object();
  const char *yes[] = {"supportsConfigurationDoneRequest", "supportsFunctionBreakpoints",
                       "supportsConditionalBreakpoints", "supportsHitConditionalBreakpoints",
                       "supportsEvaluateForHovers", "supportsSetVariable", "supportsLogPoints",
                       "supportsTerminateRequest", "supportsExceptionInfoRequest", "supportsDelayedStackTraceLoading"};
  for (const char *name : yes) c.set(name, json::boolean(true));
  Value filters = json::array();
  Value uncaught = json::object();
  // The filter names here are the ones set_exception_breakpoints compares with, so the two must
  // change together.
  uncaught.set("filter", json::string("uncaught"));
  uncaught.set("label", json::string("Uncaught errors"));
  uncaught.set("description", json::string("Errors that end the script: not inside dofile or dostring"));
  uncaught.set("default", json::boolean(true));
  filters.push(uncaught);
  Value all = json::object();
  all.set("filter", json::string("all"));
  all.set("label", json::string("All errors"));
  all.set("default", json::boolean(false));
  filters.push(all);
  c.set("exceptionBreakpointFilters", filters);
  return c;
}

// Runs on the reader's thread, stopped or not. The request carries the source's whole list, so a
// missing list hands the engine an empty one.
void set_breakpoints(Session *s, const Value &request, const Value &args) {
  const Value *source = args.get("source");
  const char *path = source != nullptr ? source->string_of("path") : nullptr;
  if (path == nullptr) return fail(s, request, "setBreakpoints needs a source with a path");
  std::vector<LineBreakpoint> asked;
  if (const Value *list = args.get("breakpoints"); list != nullptr && list->is(json::Kind::Array)) {
    for (const Value &b : list->items) {
      LineBreakpoint l;
      l.line = (int)b.number_of("line", 0);
      l.condition = b.string_of("condition", "");
      l.hit_condition = b.string_of("hitCondition", "");
      l.log_message = b.string_of("logMessage", "");
      asked.push_back(l);
    }
  }
  // Numbers are not used again for a later request: three breakpoints get 1 to 3, and two sent
  // afterwards get 4 and 5.
  for (LineBreakpoint &l : asked) l.id = s->next_breakpoint++;
  std::string resolved = source_path(path);
  Value list = json::array();
  // The path as the client gave it serves when it cannot be resolved. The response is built from
  // what the engine returns, whose lines and ids are the ones in force.
  for (const LineBreakpoint &l : set_line_breakpoints(s->engine, resolved.empty() ? path : resolved, asked)) {
    Value j = json::object();
    j.set("id", json::number(l.id));
    j.set("verified", json::boolean(l.verified));
    j.set("line", json::number(l.line));
    if (!l.verified) j.set("message", json::string(l.message));
    list.push(j);
  }
  Value body = json::object();
  body.set("breakpoints", list);
  respond(s, request, true, body);
}

void set_function_breakpoints_request(Session *s, const Value &request, const Value &args) {
  std::vector<FunctionBreakpoint> asked;
  Value list = json::array();
  // Starts over with every request, unlike the line breakpoints' count: the first function
  // breakpoint asked for is 1000000 each time.
  int id = 1000000; // apart from the line breakpoints' numbers
  if (const Value *given = args.get("breakpoints"); given != nullptr && given->is(json::Kind::Array)) {
    for (const Value &b : given->items) {
      FunctionBreakpoint f;
      f.id = id++;
      f.name = b.string_of("name", "");
      f.condition = b.string_of("condition", "");
      f.hit_condition = b.string_of("hitCondition", "");
      Value j = json::object();
      j.set("id", json::number(f.id));
      // One without a name is answered as unverified and not passed to the engine, but it keeps
      // its place, so that the response has one entry for each one asked for.
      j.set("verified", json::boolean(!f.name.empty()));
      list.push(j);
      if (!f.name.empty()) asked.push_back(f);
    }
  }
  set_function_breakpoints(s->engine, asked);
  Value body = json::object();
  body.set("breakpoints", list);
  respond(s, request, true, body);
}

void set_exception_breakpoints(Session *s, const Value &request, const Value &args) {
  // Both start as off, so a request without filters clears them; names other than these two are
  // ignored.
  bool all = false, uncaught = false;
  if (const Value *filters = args.get("filters"); filters != nullptr && filters->is(json::Kind::Array))
    for (const Value &f : filters->items) {
      all = all || (f.is(json::Kind::String) && f.text == "all");
      uncaught = uncaught || (f.is(json::Kind::String) && f.text == "uncaught");
    }
  set_error_breaks(s->engine, all, uncaught);
  respond(s, request, true, json::object());
}

// A script that runs a host function that does not return (a command
// that never ends, say) sees no event that could end it: after a while the
// process ends without it, once the client is told.  The watch shares only
// the flag that the run's end sets, so it outlives the session safely.
constexpr int END_GRACE_SECONDS = 3;

void watch_the_end(Session *s, Value disconnect) {
  std::shared_ptr<std::atomic<bool>> ended = s->ended;
  int out = s->out;
  // Everything is captured by value. Reading s from this thread could touch a session that
  // close_session has already freed.
  std::thread([ended, out, disconnect] {
    std::this_thread::sleep_for(std::chrono::seconds(END_GRACE_SECONDS));
    if (ended->load()) return;
    Value e = json::object();
    e.set("type", json::string("event")).set("event", json::string("terminated")).set("seq", json::number(0));
    write_message(out, json::write(e));
    // A terminate was answered when it came, but a disconnect waits for the end of the run, so its
    // response has to go out here.
    if (disconnect.is(json::Kind::Object)) {
      Value r = json::object();
      r.set("type", json::string("response")).set("request_seq", json::number(disconnect.number_of("seq", 0)));
      r.set("success", json::boolean(true)).set("command", json::string("disconnect")).set("seq", json::number(0));
      write_message(out, json::write(r));
    }
    // Leaves without exit handlers or flushing, since the state's thread may still be in the
    // middle of a host function.
    _exit(1);
  }).detach();
}

// Pushes under the lock that on_stop waits with, so a request cannot slip in between its test of
// the queue and its sleep.
void hand_over(Session *s, Value request) {
  std::lock_guard<std::mutex> guard(s->lock);
  s->queue.push_back(std::move(request));
  s->changed.notify_all();
}

// The commands that the state's thread answers at a stop.
bool at_stop(const char *command) {
  // Each name needs its branch in on_stop: one listed only here would be taken off the queue and
  // get no response.
  const char *list[] = {"stackTrace", "scopes", "variables", "evaluate", "setVariable", "exceptionInfo",
                        "continue", "next", "stepIn", "stepOut"};
  for (const char *c : list)
    if (strcmp(command, c) == 0) return true;
  return false;
}

bool resumes(const char *command) {
  return strcmp(command, "continue") == 0 || strcmp(command, "next") == 0 || strcmp(command, "stepIn") == 0 ||
         strcmp(command, "stepOut") == 0;
}

// A launch's arguments are checked when it comes; they take effect when the
// configuration is done.
std::string check_launch(const Value &args) {
  // Returns the reason for refusing, or an empty string. apply_launch relies on these checks when
  // it reads texts and converts numbers without testing them again.
  if (args.string_of("program") == nullptr) return "launch needs the program to run (\"program\")";
  if (const Value *a = args.get("args")) {
    if (!a->is(json::Kind::Array)) return "\"args\" must be a list of strings";
    for (const Value &w : a->items)
      if (!w.is(json::Kind::String)) return "\"args\" must be a list of strings";
  }
  if (const Value *m = args.get("maxMemory")) {
    unsigned long long n;
    // A number below 1 is refused because apply_launch drops the fraction: 0.5 would become a
    // limit of 0.
    bool ok = (m->is(json::Kind::Number) && m->number >= 1) || (m->is(json::Kind::String) && kelI_readsize(m->text.c_str(), &n) && n > 0);
    if (!ok) return "\"maxMemory\" must be a size in bytes (K, M and G allowed)";
  }
  if (const Value *m = args.get("maxSteps"); m != nullptr && !(m->is(json::Kind::Number) && m->number >= 0))
    return "\"maxSteps\" must be a number of instructions";
  if (const Value *m = args.get("timeout"); m != nullptr && !(m->is(json::Kind::Number) && m->number > 0))
    return "\"timeout\" must be a number of seconds";
  if (const Value *c = args.get("cwd"); c != nullptr && !c->is(json::Kind::String)) return "\"cwd\" must be a folder";
  return "";
}

// Runs on the reader's thread, so nothing here may look into the state. What needs it goes through
// hand_over, and the engine calls made here are those that set breakpoints, pause or end.
void dispatch(Session *s, Value request) {
  const char *command = request.string_of("command", "");
  static const Value no_arguments = json::object();
  const Value *found = request.get("arguments");
  const Value &args = found != nullptr && found->is(json::Kind::Object) ? *found : no_arguments;
  if (strcmp(command, "initialize") == 0) {
    respond(s, request, true, capabilities());
    // Follows the response: it tells the client that breakpoints may now be sent, to be closed by
    // configurationDone.
    event(s, "initialized");
  } else if (strcmp(command, "launch") == 0 || strcmp(command, "attach") == 0) {
    if (s->launching && strcmp(command, "attach") == 0) return fail(s, request, "kel --dap launches its program: use launch");
    if (s->launching) {
      std::string wrong = check_launch(args);
      if (!wrong.empty()) return fail(s, request, wrong);
    }
    {
      // fail takes write_lock while this lock is held. That order must stay the only one: send
      // takes no other lock, so the two threads cannot block each other.
      std::lock_guard<std::mutex> guard(s->lock);
      if (s->launched) return fail(s, request, "the session has its program already");
      s->launch = args;
      s->launched = true;
      s->changed.notify_all();
    }
    respond(s, request, true);
  } else if (strcmp(command, "setBreakpoints") == 0) {
    set_breakpoints(s, request, args);
  } else if (strcmp(command, "setFunctionBreakpoints") == 0) {
    set_function_breakpoints_request(s, request, args);
  } else if (strcmp(command, "setExceptionBreakpoints") == 0) {
    set_exception_breakpoints(s, request, args);
  } else if (strcmp(command, "configurationDone") == 0) {
    // Answered before configured is set, because the state's thread may start the script as soon
    // as it is, and its events should come after this response.
    respond(s, request, true);
    std::lock_guard<std::mutex> guard(s->lock);
    s->configured = true;
    s->changed.notify_all();
  } else if (strcmp(command, "threads") == 0) {
    Value thread = json::object();
    thread.set("id", json::number(1));
    thread.set("name", json::string("main"));
    respond(s, request, true, json::object().set("threads", json::array().push(thread)));
  } else if (strcmp(command, "pause") == 0) {
    // The response goes first, ahead of the stopped event that the pause brings. When already
    // stopped nothing is asked of the engine.
    respond(s, request, true);
    if (!s->stopped) request_pause(s->engine);
  } else if (strcmp(command, "terminate") == 0 || strcmp(command, "disconnect") == 0) {
    bool disconnect = command[0] == 'd';
    if (!s->launching) { // a host's scripts go on without the debugger
      // Breakpoints go first, then the flag wakes an on_stop that may be waiting; with its queue
      // empty it lets the host's script continue.
      clear_breakpoints(s->engine);
      std::lock_guard<std::mutex> guard(s->lock);
      s->disconnecting = true;
      s->changed.notify_all();
    }
    if (s->launching && s->stopped) {
      Value end = request;
      end.set("command", json::string("terminate"));
      s->stopped = false;
      hand_over(s, end);
    } else if (s->launching) {
      request_end(s->engine);
      watch_the_end(s, disconnect ? request : Value());
    }
    if (!disconnect || !s->launching) {
      respond(s, request, true);
    } else {
      // The request is kept for dap_serve_launch, which answers it once the run is over; the
      // wake-up also cuts short its wait for the client.
      std::lock_guard<std::mutex> guard(s->lock);
      s->disconnect = request;
      s->disconnecting = true;
      s->changed.notify_all();
    }
  } else if (at_stop(command)) {
    if (!s->stopped) {
      // A second step or continue sent before the next stop is answered as done instead of
      // failing.
      if (resumes(command)) return respond(s, request, true); // it runs already
      return fail(s, request, "the script is running: pause it first");
    }
    // Cleared by the reader, not by on_stop. A request that arrives before the state's thread has
    // taken this one would otherwise be queued and left over for the next stop.
    if (resumes(command)) s->stopped = false;
    hand_over(s, std::move(request));
  } else {
    fail(s, request, std::string("unknown request `") + command + "'");
  }
}

// Whether input is there to read, or the session is to end.
bool wait_for_input(Session *s, MessageReader &reader) {
  // Input already read into the reader's buffer does not show in poll, so a complete header there
  // must be noticed first, or its message would wait for the next one.
  if (reader.pending.find("\r\n\r\n") != std::string::npos) return true;
  pollfd fds[2] = {{s->in, POLLIN, 0}, {s->wake[0], POLLIN, 0}};
  while (poll(fds, 2, -1) < 0)
    if (errno != EINTR) return false;
  // A wake-up wins over input that is also there. Anything else, a closed input included, is left
  // to read_message.
  return (fds[1].revents & POLLIN) == 0;
}

// Body of the reader's thread. A bad message, text that is not JSON or an object that is no
// request gets a failed response and the loop goes on; only the end of the input or a wake-up ends
// it.
void read_requests(Session *s) {
  MessageReader reader{s->in, {}};
  for (;;) {
    std::string body, error;
    ReadStatus status = wait_for_input(s, reader) ? read_message(reader, &body, &error) : ReadStatus::End;
    if (status == ReadStatus::End) break;
    if (status == ReadStatus::Bad) {
      fail(s, json::object(), "bad message: " + error);
      continue;
    }
    Value request;
    if (!json::parse(body.data(), body.size(), &request, &error)) {
      fail(s, json::object(), "not JSON: " + error);
      continue;
    }
    if (!request.is(json::Kind::Object) || strcmp(request.string_of("type", ""), "request") != 0 ||
        request.string_of("command") == nullptr) {
      fail(s, request.is(json::Kind::Object) ? request : json::object(), "not a request");
      continue;
    }
    dispatch(s, std::move(request));
  }
  // The client has gone: a launched script ends; a host's goes on.
  if (s->launching) request_end(s->engine);
  else clear_breakpoints(s->engine);
  // Set after the engine has been told, and it releases whoever waits on changed: a stop,
  // wait_configured or the last wait before the session closes.
  std::lock_guard<std::mutex> guard(s->lock);
  s->input_ended = true;
  s->changed.notify_all();
}

void on_closing(void *context);

// Makes a session attached to the current state, without starting its reader. Null means that
// nothing is left attached; otherwise close_session must free it.
Session *open_session(int in, int out, bool launching) {
  Session *s = new Session;
  s->in = in;
  s->out = out;
  s->launching = launching;
  Frontend frontend;
  frontend.context = s;
  frontend.stopped = on_stop;
  frontend.log = on_log;
  frontend.exiting = on_exiting;
  frontend.closing = on_closing;
  s->engine = attach(frontend, Options());
  // The engine has s as its context, so it is detached before s is freed.
  if (s->engine == nullptr || pipe(s->wake) != 0) {
    if (s->engine != nullptr) detach(s->engine);
    delete s;
    return nullptr;
  }
  return s;
}

// Ends the reader and frees the session; the engine goes with it unless
// it goes with its state.
void close_session(Session *s, bool detaching = true) {
  // The byte wakes a reader that sits in poll; without it the join below would wait for the
  // client's next message.
  if (write(s->wake[1], "x", 1) != 1) {
  }
  // The reader uses the wake pipe, the engine and the session until it ends, so all three are
  // released only after it.
  if (s->reader.joinable()) s->reader.join();
  close(s->wake[0]);
  close(s->wake[1]);
  if (detaching && s->engine != nullptr) detach(s->engine);
  delete s;
}

// The state is closing and takes the engine with it, hence no detach. The order matters: the last
// events and output need the session that the final call frees.
void on_closing(void *context) {
  Session *s = (Session *)context;
  finish_run(s, 0);
  end_capture(s);
  close_session(s, false);
}

// Waits until the configuration is done and (launching) the program
// named, or the client has gone; false then.
bool wait_configured(Session *s) {
  std::unique_lock<std::mutex> guard(s->lock);
  // A host's session needs no launch or attach request, only configurationDone.
  s->changed.wait(guard, [s] {
    return (s->configured && (s->launched || !s->launching)) || s->input_ended || s->disconnecting;
  });
  // A client that configured and then left before this thread woke counts as gone.
  return !s->input_ended && !s->disconnecting;
}

// The launch's folder, words, limits and options; what fails is said as kel says it.
std::string apply_launch(Session *s, Options *options) {
  const Value &l = s->launch;
  // Comes before the program is run, so a relative program path is looked up in this folder. A
  // missing or empty cwd leaves the folder as it is.
  if (const char *cwd = l.string_of("cwd"); cwd != nullptr && cwd[0] != '\0' && chdir(cwd) != 0)
    return std::string("cannot change to the folder `") + cwd + "' - " + strerror(errno);
  std::vector<std::string> words;
  if (const Value *a = l.get("args"))
    for (const Value &w : a->items) words.push_back(w.text);
  // Taken only when words is complete: growing the vector could move the strings and leave earlier
  // pointers dangling.
  std::vector<char *> pointers;
  for (std::string &w : words) pointers.push_back(w.data());
  kelI_storearg(pointers.data(), (int)pointers.size());
  if (const Value *m = l.get("maxMemory")) {
    unsigned long long n = m->is(json::Kind::Number) ? (unsigned long long)m->number : 0;
    if (m->is(json::Kind::String)) kelI_readsize(m->text.c_str(), &n);
    kel_setmemorylimit((size_t)n);
  }
  if (const Value *m = l.get("maxSteps")) kel_setsteplimit((long long)m->number);
  // 0 stands for no timeout given, since check_launch refuses a timeout of 0.
  options->timeout = l.number_of("timeout", 0);
  options->stop_on_entry = l.bool_of("stopOnEntry", false);
  return "";
}

} // namespace

// Runs one launched program from first message to last and returns the process's status: 0 when
// the script ran without error, otherwise 1.
int dap_serve_launch(void) {
  // Duplicated first, because capture_output puts the program's input and output on 0 and 1.
  int in = dup(0), out = dup(1);
  if (in < 0 || out < 0) return 1;
  Session *s = open_session(in, out, true);
  if (s == nullptr) return 1;
  bool captured = capture_output(s);
  s->reader = std::thread(read_requests, s);
  int status = 1;
  if (wait_configured(s)) {
    Options options;
    std::string wrong = apply_launch(s, &options);
    const char *program = s->launch.string_of("program", "");
    if (!captured) output_event(s, "important", "kel: the program's output could not be captured\n");
    if (s->launch.bool_of("noDebug", false)) clear_breakpoints(s->engine); // run, and stop nowhere
    if (!wrong.empty()) {
      output_event(s, "stderr", "kel: " + wrong + "\n");
    } else {
      configure(s->engine, options);
      int result = run_file(s->engine, program);
      // Written to standard error, which reaches the client through the captured pipe; the drain
      // in finish_run sends it before the exited event.
      if (result == 2) fprintf(stderr, "kel: cannot execute file `%s' - %s\n", program, strerror(errno));
      status = result == 0 ? 0 : 1;
    }
    finish_run(s, status);
  }
  // The client says when the session ends (or goes away).
  {
    std::unique_lock<std::mutex> guard(s->lock);
    // Without a word from the client the process still ends after ten seconds.
    s->changed.wait_for(guard, std::chrono::seconds(10), [s] { return s->input_ended || s->disconnecting; });
    if (s->disconnect.is(json::Kind::Object)) respond(s, s->disconnect, true);
  }
  // The forwarder sends through the session, so it is ended and joined before the session is
  // freed.
  end_capture(s);
  close_session(s);
  return status;
}

} // namespace kel

using namespace kel;

// Blocks until the client is configured, then returns 0 and leaves the session running beside the
// host's scripts; it ends with kel_debugend or the state's close. It gives -1 when it cannot
// attach or the client leaves first. The descriptors are not closed here and remain the host's.
extern "C" int kel_debugserve(int in, int out) {
  Session *s = open_session(in, out, false);
  if (s == nullptr) return -1;
  s->reader = std::thread(read_requests, s);
  if (!wait_configured(s)) {
    close_session(s);
    return -1;
  }
  return 0;
}

extern "C" void kel_debugend(void) {
  Engine *e = debug::current();
  if (e == nullptr) return;
  Session *s = (Session *)context_of(e);
  // A launched session belongs to dap_serve_launch, which still uses it and frees it itself.
  if (s->launching) return;
  finish_run(s, 0);
  { // a moment for the client to say goodbye, which the reader answers
    std::unique_lock<std::mutex> guard(s->lock);
    s->changed.wait_for(guard, std::chrono::seconds(1), [s] { return s->input_ended || s->disconnecting; });
  }
  close_session(s);
}
