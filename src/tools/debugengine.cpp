// The debugging engine.  Its events are the line hook, the call hook (on
// only while a function breakpoint or a step needs it), and the state's
// tool points.  The line hook is called only at the line numbers that have
// a breakpoint in some file (the state's line filter), or at every line
// while a step is under way; what a front end asks while the script runs
// (a pause, new breakpoints, the end) is seen at the next look of the
// polls, which comes within POLL_INTERVAL backward jumps and calls.  At a
// line the hook first makes a few tests: only past them does it look for
// the running function on the stack.
//
// A frame is told apart by the stack index of its function's slot: calls
// nest upwards on the value stack, so a caller's slot lies below its
// callee's, and an error that unwinds leaves the stack cut below every
// call it ended.  Stepping over stops at the next line whose frame's slot
// is at or below the one it started in; stepping out, below it.
//
// At a stop the engine runs the front end inside a hook frame: what it
// pushes (the values it looks at, evaluations) is dropped afterwards, the
// tables it shows are locked against the collector until the run goes on,
// and the limits are put back as they were, so that evaluating costs the
// script none of its budget.
#include "tools/debugengine.h"
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "lib/builtins.h"
#include "lib/iolib.h"
#include "runtime/state.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/values.h"
#include "tools/debuginfo.h"
#include "vm/api.h"
#include "vm/entry.h"

namespace kel::debug {

namespace {

enum Attention { PAUSE = 1, END = 2, CHANGED = 4 };

struct Placed { // a line breakpoint where the engine looks for it
  LineBreakpoint asked;
  std::string path;
  uint64_t hits = 0;
};

struct Placedfunction {
  FunctionBreakpoint asked;
  uint64_t hits = 0;
};

// Breakpoints as a front end sets them; the hooks work on a copy, taken
// when `attention' says they changed.
struct Settings {
  std::map<std::string, std::vector<LineBreakpoint>> lines; // by source path
  std::vector<FunctionBreakpoint> functions;
  bool all_errors = false, uncaught_errors = true;
};

struct Known { // what the engine read of a function's code
  std::string path;
  std::vector<int> lines; // that hold code
};

enum class Step { None, In, Over, Out, Entry, Next };

} // namespace

struct Engine {
  KelState *S;
  Frontend frontend;
  Options options;
  std::atomic<int> attention{0};
  std::mutex lock; // over `settings'
  Settings settings;
  // The hooks' copies.
  // Whether a breakpoint is at each line number, in any file: the state's
  // line filter while no step is under way (never empty, so never null).
  std::vector<uint8_t> marks = std::vector<uint8_t>(1, 0);
  std::vector<Placed> placed;
  std::vector<Placedfunction> functions;
  bool all_errors = false, uncaught_errors = true;
  bool ending = false;
  std::unordered_map<const TFunc *, Known> known;
  // Stepping: what to stop at next.
  Step step = Step::None;
  int step_slot = 0;
  StopReason step_reason = StopReason::Step;
  int step_breakpoint = 0;
  // At a stop.
  bool stopped = false;
  int evaluating = 0;
  std::vector<Frame> frames;
  bool frames_read = false;
  std::vector<Object> tables; // shown, by reference - 1
  std::vector<int> locks;     // their references, released when the run goes on
  // The time limit, with the time stopped left out.
  double deadline = 0;
};

namespace {

Engine *engine_of(KelState *S) {
  return S != nullptr && S->errors.tools.record != nullptr && S->errors.tools.exit != nullptr &&
                 S->errors.tools.poll != nullptr
             ? (Engine *)S->errors.tools.record
             : nullptr;
}

double now(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void take_settings(Engine *e);
void update_hooks(Engine *e);

// ---- what the engine knows of functions -------------------------------

Known &know(Engine *e, const TFunc *f) {
  auto found = e->known.find(f);
  if (found != e->known.end()) return found->second;
  Known &k = e->known[f];
  k.path = source_path(f->file_name);
  k.lines = code_lines(f);
  return k;
}

// Breakpoints set since the settings were last taken take effect now.
void take_changed_settings(Engine *e) {
  if (e->attention.fetch_and(~CHANGED) & CHANGED) take_settings(e);
  update_hooks(e);
}

// A main function's records are new, or reuse the addresses of others.
// (Breakpoints set since the last event take effect here at the latest:
// code without line records may make no event before a call.)
void on_run(KelState *S, TFunc *main) {
  Engine *e = (Engine *)S->errors.tools.record;
  each_function(main, [e](TFunc *f) { e->known.erase(f); });
  take_changed_settings(e);
}

bool holds_code(const Known &k, int line) { return std::binary_search(k.lines.begin(), k.lines.end(), line); }

// ---- breakpoints ----------------------------------------------------------

void take_settings(Engine *e) {
  std::lock_guard<std::mutex> guard(e->lock);
  std::map<int, uint64_t> hits; // kept for the breakpoints that stay
  for (const Placed &p : e->placed) hits[p.asked.id] = p.hits;
  e->placed.clear();
  e->marks.assign(e->marks.size(), 0);
  for (const auto &[path, list] : e->settings.lines)
    for (const LineBreakpoint &b : list) {
      if (!b.verified) continue;
      e->placed.push_back(Placed{b, path, hits[b.id]});
      if ((size_t)b.line >= e->marks.size()) e->marks.resize((size_t)b.line + 1, 0);
      e->marks[(size_t)b.line] = 1;
    }
  std::map<int, uint64_t> function_hits;
  for (const Placedfunction &p : e->functions) function_hits[p.asked.id] = p.hits;
  e->functions.clear();
  for (const FunctionBreakpoint &b : e->settings.functions)
    e->functions.push_back(Placedfunction{b, function_hits[b.id]});
  e->all_errors = e->settings.all_errors;
  e->uncaught_errors = e->settings.uncaught_errors;
}

// A hit condition: "N" or "==N" stops at the Nth hit, ">N", ">=N", "<N",
// "<=N" as they say, "%N" at every Nth.  Anything else stops at every hit.
bool hit_matches(const std::string &condition, uint64_t hits) {
  const char *p = condition.c_str();
  while (*p == ' ') p++;
  std::string op;
  while (*p == '=' || *p == '>' || *p == '<' || *p == '%') op += *p++;
  char *end;
  double n = strtod(p, &end);
  if (end == p) return true;
  double h = (double)hits;
  if (op.empty() || op == "==" || op == "=") return h == n;
  if (op == ">") return h > n;
  if (op == ">=") return h >= n;
  if (op == "<") return h < n;
  if (op == "<=") return h <= n;
  if (op == "%") return n > 0 && fmod(h, n) == 0;
  return true;
}

// ---- the stop -----------------------------------------------------------

// What a stop puts back: the limits' counts, which evaluations use.
struct SavedLimits {
  int64_t steps_left;
  bool steps_exhausted;
  int32_t poll_countdown;
  explicit SavedLimits(const LimitState &l)
      : steps_left(l.steps_left), steps_exhausted(l.steps_exhausted), poll_countdown(l.poll_countdown) {}
  void restore(LimitState &l) const {
    l.steps_left = steps_left;
    l.steps_exhausted = steps_exhausted;
    l.poll_countdown = poll_countdown;
  }
};

void update_hooks(Engine *e);

Stop stop_of(StopReason reason, int breakpoint) {
  Stop stop;
  stop.reason = reason;
  stop.breakpoint = breakpoint;
  return stop;
}

void stop_here(Engine *e, const Stop &stop) {
  KelState *S = e->S;
  HookFrame frame(S);
  SavedLimits limits(S->limits);
  double stopped_at = now();
  e->stopped = true;
  e->frames_read = false;
  e->step = Step::None;
  Action action = e->frontend.stopped(e->frontend.context, e, stop);
  for (int ref : e->locks) kel_unref(ref);
  e->locks.clear();
  e->tables.clear();
  e->stopped = false;
  e->frames_read = false;
  limits.restore(S->limits);
  if (e->deadline > 0) e->deadline += now() - stopped_at;
  e->step = Step::None;
  if (action == Action::Terminate) {
    e->ending = true;
  } else if (action != Action::Continue) {
    const Object *slot = innermost_function(S->stack);
    e->step_slot = slot == nullptr ? 0 : stack_index(S->stack, slot);
    e->step = action == Action::StepIn ? Step::In : action == Action::StepOver ? Step::Over : Step::Out;
    e->step_reason = StopReason::Step;
  }
  take_changed_settings(e); // (a front end may set breakpoints at a stop)
  if (e->ending) kel_error(nullptr);
}

// Whether the frames at a stop are all the engine's to look at: not while
// it evaluates, nor inside a collection (a "gc" fallback's code runs there,
// and an evaluation could not collect).
bool may_stop(Engine *e) { return e->evaluating == 0 && !e->S->gc.gc_running && !e->stopped; }

// Looks at what the front end asked since the last event.
void attend(Engine *e) {
  int asked = e->attention.exchange(0);
  if (asked & CHANGED) take_settings(e);
  if (asked & END) e->ending = true;
  if (asked & PAUSE) {
    e->step = Step::Next;
    e->step_reason = StopReason::Pause;
  }
  if (e->options.interrupt_pauses && e->S->limits.interrupt_pending.load(std::memory_order_relaxed)) {
    e->S->limits.interrupt_pending.store(0, std::memory_order_relaxed);
    e->step = Step::Next;
    e->step_reason = StopReason::Pause;
  }
  update_hooks(e);
  if (e->ending) kel_error(nullptr);
}

bool wants_attention(Engine *e) {
  return e->attention.load(std::memory_order_relaxed) != 0 ||
         (e->options.interrupt_pauses && e->S->limits.interrupt_pending.load(std::memory_order_relaxed) != 0);
}

bool condition_holds(Engine *e, const std::string &condition) {
  if (condition.empty()) return true;
  e->frames_read = false; // the frames of this event
  std::vector<Variable> results;
  std::string error;
  // A condition that fails stops, so that its author sees why.
  if (!evaluate(e, 0, condition, false, &results, &error)) return true;
  return !results.empty() && results[0].type != "nil";
}

// A log point's message with each {expression} replaced by its value.
std::string log_text(Engine *e, const std::string &message) {
  std::string text;
  e->frames_read = false;
  for (size_t i = 0; i < message.size(); i++) {
    size_t close;
    if (message[i] == '{' && (close = message.find('}', i)) != std::string::npos) {
      std::vector<Variable> results;
      std::string error;
      if (evaluate(e, 0, message.substr(i + 1, close - i - 1), false, &results, &error))
        for (size_t r = 0; r < results.size(); r++) text += (r > 0 ? ", " : "") + results[r].value;
      else
        text += "<" + error + ">";
      i = close;
    } else {
      text += message[i];
    }
  }
  return text;
}

// A breakpoint at this line of the running function, hit: its id, or 0.
int line_breakpoint(Engine *e, const Known &k, int line) {
  for (Placed &p : e->placed) {
    if (p.asked.line != line || p.path != k.path) continue;
    if (!condition_holds(e, p.asked.condition)) continue;
    p.hits++;
    if (!p.asked.hit_condition.empty() && !hit_matches(p.asked.hit_condition, p.hits)) continue;
    if (!p.asked.log_message.empty()) {
      if (e->frontend.log) e->frontend.log(e->frontend.context, log_text(e, p.asked.log_message));
      continue;
    }
    return p.asked.id;
  }
  return 0;
}

// Whether the step under way ends at an event in the frame whose
// function's slot is at `index'.
bool step_ends(const Engine *e, int index) {
  switch (e->step) {
  case Step::None: return false;
  case Step::Over: return index <= e->step_slot;
  case Step::Out: return index < e->step_slot;
  default: return true; // into anything, or the first event
  }
}

void on_line(int line) {
  KelState *S = kel_current;
  Engine *e = (Engine *)S->errors.tools.record;
  if (e->evaluating > 0) return;
  bool marked = (size_t)line < e->marks.size() && e->marks[(size_t)line] > 0;
  if (!marked && e->step == Step::None && !wants_attention(e)) return;
  // Past the common path: conditions, log messages and stops run code.
  HookFrame frame(S);
  attend(e);
  if (!may_stop(e)) return;
  const Object *slot = innermost_function(S->stack);
  if (slot == nullptr || slot->tag != TAG_FRAME) return;
  const Known &k = know(e, fvalue(slot));
  if (!holds_code(k, line)) return; // a line instruction of no code (see code_lines)
  int index = stack_index(S->stack, slot);
  // A function's first record is of the line that defines it, and holds
  // only the adjustment of its arguments: a step goes on to its body.
  const TFunc *f = fvalue(slot);
  bool header = line == f->line_defined && f->line_defined > 0 && k.lines.size() > 1;
  bool stepped = !header && step_ends(e, index);
  if (stepped) {
    stop_here(e, stop_of(e->step == Step::Entry ? StopReason::Entry : e->step_reason, e->step_breakpoint));
    return;
  }
  if (marked)
    if (int id = line_breakpoint(e, k, line)) stop_here(e, stop_of(StopReason::Breakpoint, id));
}

bool same_function(const Object &global, const Object &active) {
  if (global.tag == TAG_FUNCTION && active.tag == TAG_FRAME) return fvalue(&global) == fvalue(&active);
  if (global.tag == TAG_CFUNCTION && active.tag == TAG_CFRAME) return global.value.f == active.value.f;
  return false;
}

// A function starts (the call hook is on only when needed): a function
// breakpoint, or a step into code without line records, stops here;
// a function with line records stops at its first line instead.
void on_call(ObjectHandle h, const char *, int) {
  KelState *S = kel_current;
  Engine *e = (Engine *)S->errors.tools.record;
  if (h == NOOBJECT || e->evaluating > 0) return;
  HookFrame frame(S); // conditions and stops run code
  if (wants_attention(e)) attend(e);
  if (!may_stop(e)) return;
  int index = h - 1;
  const Object entered = S->stack.stack[index];
  bool lines = entered.tag == TAG_FRAME && !know(e, fvalue(&entered)).lines.empty();
  for (Placedfunction &p : e->functions) {
    const Object &global = S->symbols.kel_table[kelI_findsymbolbyname(p.asked.name.c_str())].value;
    if (!same_function(global, S->stack.stack[index])) continue;
    if (!p.asked.condition.empty() && !condition_holds(e, p.asked.condition)) continue;
    p.hits++;
    if (!p.asked.hit_condition.empty() && !hit_matches(p.asked.hit_condition, p.hits)) continue;
    if (lines) { // its first line, in this frame
      e->step = Step::Over;
      e->step_slot = index;
      e->step_reason = StopReason::FunctionBreakpoint;
      e->step_breakpoint = p.asked.id;
      update_hooks(e);
      return;
    }
    stop_here(e, stop_of(StopReason::FunctionBreakpoint, p.asked.id));
    return;
  }
  if (lines || entered.tag != TAG_FRAME) return;
  bool stepped = step_ends(e, index);
  if (stepped) stop_here(e, stop_of(e->step == Step::Entry ? StopReason::Entry : e->step_reason, e->step_breakpoint));
}

// The call hook while a function breakpoint or a step needs it; the line
// hook at every line while a step is under way, else at the lines marked.
void update_hooks(Engine *e) {
  bool stepping = e->step != Step::None;
  e->S->errors.callhook = !e->functions.empty() || stepping ? on_call : nullptr;
  ToolHooks &t = e->S->errors.tools;
  t.line_filter = stepping ? nullptr : e->marks.data();
  t.line_filter_size = stepping ? 0 : (uint32_t)e->marks.size();
}

// An error raised inside dofile or dostring is reported there, and the
// script goes on: "caught".  Any other ends the run.
bool caught(KelState *S) {
  for (const Object *o = S->stack.top - 1; o >= S->stack.stack; o--)
    if (o->tag == TAG_CFRAME && (o->value.f == kel_internaldofile || o->value.f == kel_internaldostring))
      return true;
  return false;
}

void on_error(KelState *S, const char *message) {
  Engine *e = (Engine *)S->errors.tools.record;
  if (e->evaluating > 0) return;
  if (e->ending) kel_error(nullptr); // the end: silently
  if (wants_attention(e)) attend(e);
  if (!may_stop(e)) return;
  bool uncaught = !caught(S);
  if (e->all_errors || (e->uncaught_errors && uncaught)) {
    Stop stop = stop_of(StopReason::Error, 0);
    stop.message = message;
    stop.uncaught = uncaught;
    stop_here(e, stop);
  }
}

// A look of the polls: a pause asked for stops at the next line, which
// the line hook now sees; here when a script function without line records
// runs, or one that has run no line since the look before (a loop of one
// line's condition).  A library function's own polls come in the middle of
// its work: the stop waits for the next event.
void on_poll(KelState *S) {
  Engine *e = (Engine *)S->errors.tools.record;
  if (e->evaluating > 0 || e->stopped) return;
  bool waited = e->step == Step::Next;
  attend(e);
  if (e->step != Step::Next || !may_stop(e)) return;
  const Object *slot = innermost_function(S->stack);
  if (slot != nullptr && slot->tag == TAG_FRAME && (waited || know(e, fvalue(slot)).lines.empty()))
    stop_here(e, stop_of(e->step_reason, 0));
}

void check_time(void) {
  Engine *e = engine_of(kel_current);
  if (e == nullptr || e->deadline <= 0 || e->stopped || e->evaluating > 0) return;
  if (now() >= e->deadline) {
    kel_interruptstate(e->S); // every later poll comes back here, and raises
    e->options.interrupt_pauses = false;
    kel_error("time limit exceeded");
  }
}

void on_exit(KelState *S, int status) {
  Engine *e = (Engine *)S->errors.tools.record;
  if (e->frontend.exiting) e->frontend.exiting(e->frontend.context, status);
}

void release(KelState *S) {
  Engine *e = (Engine *)S->errors.tools.record;
  S->errors.tools = ToolHooks{};
  S->errors.linehook = nullptr;
  S->errors.callhook = nullptr;
  delete e;
}

void on_close(KelState *S) {
  Engine *e = (Engine *)S->errors.tools.record;
  if (e->frontend.closing) e->frontend.closing(e->frontend.context);
  release(S);
}

// ---- values as a front end shows them ------------------------------------

const char *type_name(int tag) {
  switch (tag) {
  case TAG_NIL: return "nil";
  case TAG_NUMBER: return "number";
  case TAG_STRING: return "string";
  case TAG_TABLE: return "table";
  case TAG_FUNCTION:
  case TAG_CFUNCTION:
  case TAG_FRAME:
  case TAG_CFRAME: return "function";
  default: return "userdata";
  }
}

std::string quoted(const char *s, size_t length) {
  std::string text = "\"";
  for (size_t i = 0; i < length; i++) {
    char c = s[i];
    switch (c) {
    case '\n': text += "\\n"; break;
    case '\t': text += "\\t"; break;
    case '\r': text += "\\r"; break;
    case '"': text += "\\\""; break;
    case '\\': text += "\\\\"; break;
    default:
      if ((unsigned char)c < 0x20) {
        char escape[8];
        snprintf(escape, sizeof escape, "\\%03o", (unsigned char)c);
        text += escape;
      } else {
        text += c;
      }
    }
  }
  return text + "\"";
}

int table_size(Table *t) {
  int n = 0;
  Object key;
  set_nil(&key);
  for (const Node *node; (node = kelI_nextentry(t, &key)) != nullptr; key = node->key) n++;
  return n;
}

std::string describe(const Object &o, int depth);

// A key as the name of an entry: a name as it is, anything else in brackets.
std::string key_name(const Object &key) {
  if (key.tag == TAG_STRING) {
    const char *s = svalue(&key)->text;
    bool plain = (isalpha((unsigned char)s[0]) || s[0] == '_');
    for (const char *p = s; *p && plain; p++) plain = isalnum((unsigned char)*p) || *p == '_';
    if (plain && kel_createstring(s)->mark <= 2) return s; // (a reserved word is no name)
  }
  return "[" + describe(key, 0) + "]";
}

constexpr int PREVIEW_ENTRIES = 8;

std::string describe(const Object &o, int depth) {
  char text[64];
  switch (o.tag) {
  case TAG_NIL: return "nil";
  case TAG_NUMBER: number_to_text(nvalue(&o), text); return text;
  case TAG_STRING: return quoted(svalue(&o)->text, svalue(&o)->length);
  case TAG_TABLE: {
    if (depth > 0) return "{...}";
    std::string preview = "{";
    Object key;
    set_nil(&key);
    int n = 0;
    Number next_index = 1;
    for (const Node *node; (node = kelI_nextentry(avalue(&o), &key)) != nullptr; key = node->key, n++) {
      if (n == PREVIEW_ENTRIES) {
        preview += ", ...";
        break;
      }
      if (n > 0) preview += ", ";
      // A list shows its items alone.
      if (!(node->key.tag == TAG_NUMBER && nvalue(&node->key) == next_index)) preview += key_name(node->key) + " = ";
      if (node->key.tag == TAG_NUMBER && nvalue(&node->key) == next_index) next_index++;
      preview += describe(node->value, depth + 1);
    }
    return preview + "}";
  }
  case TAG_FUNCTION:
  case TAG_CFUNCTION:
  case TAG_FRAME:
  case TAG_CFRAME: {
    StackState &st = kel_current->stack;
    *st.top = o;
    incr_top(st);
    std::string name = kelI_functionname(stack_index(st, st.top - 1) + 1);
    st.top--;
    return name;
  }
  default:
    snprintf(text, sizeof text, "userdata: %p, tag = %d", o.value.p, o.tag);
    return text;
  }
}

Variable variable(Engine *e, const std::string &name, const Object &o) {
  Variable v;
  v.name = name;
  v.value = describe(o, 0);
  v.type = type_name(o.tag);
  if (o.tag == TAG_TABLE) {
    e->tables.push_back(o);
    v.reference = (int)e->tables.size();
    v.entries = table_size(avalue(&o));
    // Locked while the run waits: an evaluation's result is on no stack.
    kelI_pushobject(&o);
    e->locks.push_back(kel_ref(1));
  }
  return v;
}

// The locals of the script function f that are visible at its line, the
// last of each name (an inner block's may hide an outer one's), with
// their numbers for kel_setlocal.
std::vector<std::pair<std::string, int>> visible_locals(ObjectHandle f) {
  std::vector<std::pair<std::string, int>> found;
  const char *name;
  for (int n = 1; kel_getlocal(f, n, &name) != NOOBJECT; n++) {
    for (auto it = found.begin(); it != found.end(); ++it)
      if (it->first == name) {
        found.erase(it);
        break;
      }
    found.push_back({name, n});
  }
  return found;
}

} // namespace

// ---- attaching, running ---------------------------------------------------

Engine *attach(const Frontend &frontend, const Options &options) {
  KelState *S = api_state();
  if (S->errors.tools.record != nullptr) return nullptr;
  Engine *e = new Engine;
  e->S = S;
  e->frontend = frontend;
  e->options = options;
  S->errors.tools.record = e;
  S->errors.tools.error = on_error;
  S->errors.tools.run = on_run;
  S->errors.tools.poll = on_poll;
  S->errors.tools.exit = on_exit;
  S->errors.tools.close = on_close;
  S->errors.tools.hooks_unframed = true; // the common path of a line looks at nothing on the stack
  S->errors.linehook = on_line;
  kelI_toolrecords();
  if (options.stop_on_entry || options.timeout > 0) configure(e, options);
  update_hooks(e);
  return e;
}

void detach(Engine *e) {
  if (e->deadline > 0) kel_setinterrupt(nullptr);
  release(e->S);
}

Engine *current(void) { return engine_of(kel_current); }

void configure(Engine *e, const Options &options) {
  e->options = options;
  e->step = options.stop_on_entry ? Step::Entry : Step::None;
  update_hooks(e);
  e->deadline = options.timeout > 0 ? now() + options.timeout : 0;
  kel_setinterrupt(options.timeout > 0 ? check_time : nullptr);
}

int run_file(Engine *e, const char *path) {
  if (e->deadline > 0) e->deadline = now() + e->options.timeout;
  return kel_dofile(path);
}

void *context_of(Engine *e) { return e->frontend.context; }

std::vector<LineBreakpoint> set_line_breakpoints(Engine *e, const std::string &path,
                                                 std::vector<LineBreakpoint> breakpoints) {
  std::vector<int> lines;
  std::string why = "no such file";
  // Only a file is compiled for its lines: a name of a device or a pipe
  // could be read without end.
  bool compiled = breakpoints.empty() || (!source_path(path.c_str()).empty() && file_code_lines(path.c_str(), &lines, &why));
  for (LineBreakpoint &b : breakpoints) {
    auto at = std::lower_bound(lines.begin(), lines.end(), b.line);
    b.verified = compiled && at != lines.end();
    if (b.verified) b.line = *at;
    b.message = !compiled ? why : b.verified ? "" : "no code at or after this line";
  }
  std::lock_guard<std::mutex> guard(e->lock);
  e->settings.lines[path] = breakpoints;
  e->attention.fetch_or(CHANGED);
  return breakpoints;
}

void set_function_breakpoints(Engine *e, std::vector<FunctionBreakpoint> breakpoints) {
  std::lock_guard<std::mutex> guard(e->lock);
  e->settings.functions = std::move(breakpoints);
  e->attention.fetch_or(CHANGED);
}

void set_error_breaks(Engine *e, bool all, bool uncaught) {
  std::lock_guard<std::mutex> guard(e->lock);
  e->settings.all_errors = all;
  e->settings.uncaught_errors = uncaught;
  e->attention.fetch_or(CHANGED);
}

void clear_breakpoints(Engine *e) {
  std::lock_guard<std::mutex> guard(e->lock);
  e->settings = Settings();
  e->settings.uncaught_errors = false;
  e->attention.fetch_or(CHANGED);
}

void request_pause(Engine *e) { e->attention.fetch_or(PAUSE); }
void request_end(Engine *e) { e->attention.fetch_or(END); }

// ---- at a stop --------------------------------------------------------------

std::vector<Frame> frames(Engine *e) {
  if (e->frames_read) return e->frames;
  e->frames.clear();
  ObjectHandle f;
  for (int level = 0; (f = kel_stackedfunction(level)) != NOOBJECT; level++) {
    Frame frame;
    frame.function = f;
    frame.name = kelI_functionname(f);
    const Object *slot = kelI_slot(e->S->stack, f);
    frame.script = slot->tag == TAG_FRAME;
    if (frame.script) {
      frame.file = fvalue(slot)->file_name;
      frame.path = know(e, fvalue(slot)).path;
    }
    int line = kel_currentline(f);
    frame.line = line > 0 ? line : 0;
    e->frames.push_back(frame);
  }
  e->frames_read = true;
  return e->frames;
}

std::vector<Variable> locals(Engine *e, int level) {
  std::vector<Variable> found;
  std::vector<Frame> all = frames(e);
  if (level < 0 || (size_t)level >= all.size()) return found;
  ObjectHandle f = all[(size_t)level].function;
  std::vector<std::pair<std::string, int>> named = visible_locals(f);
  StackState &st = e->S->stack;
  if (!named.empty()) {
    for (const auto &[name, n] : named) {
      const char *ignored;
      found.push_back(variable(e, name, *kelI_Address(st, kel_getlocal(f, n, &ignored))));
    }
    return found;
  }
  // Code without line records (or a host function): its slots as they lie,
  // up to the next frame's function or the top.
  int from = f + 1; // the handle after the function's slot
  if (from <= stack_index(st, st.top) && st.stack[from - 1].tag == TAG_LINE) from++;
  int to = level == 0 ? stack_index(st, st.top) : all[(size_t)level - 1].function - 1;
  for (int h = from; h <= to; h++) {
    char name[24];
    snprintf(name, sizeof name, "(%d)", h - from + 1);
    found.push_back(variable(e, name, st.stack[h - 1]));
  }
  return found;
}

std::vector<Variable> globals(Engine *e) {
  std::vector<Variable> found;
  const SymbolState &sy = e->S->symbols;
  for (int i = kelI_nextglobal(-1); i >= 0; i = kelI_nextglobal(i))
    found.push_back(variable(e, sy.kel_table[i].name->text, sy.kel_table[i].value));
  return found;
}

std::vector<Variable> entries(Engine *e, int reference, int start, int count) {
  std::vector<Variable> found;
  if (reference < 1 || (size_t)reference > e->tables.size()) return found;
  Object t = e->tables[(size_t)reference - 1];
  Object key;
  set_nil(&key);
  int n = 0;
  for (const Node *node; (node = kelI_nextentry(avalue(&t), &key)) != nullptr; key = node->key, n++) {
    if (n < start) continue;
    if (count > 0 && n >= start + count) break;
    Object k = node->key, v = node->value; // a variable's lock may grow the stack, never the table
    found.push_back(variable(e, key_name(k), v));
  }
  return found;
}

// Runs the text as the body of a function made for it, whose parameters
// are the frame's locals; as statements, it returns them, so that what it
// assigned stays.  The values it gives are copied to *values before
// anything else can run (tables among them are the caller's to keep).
static bool run_text(Engine *e, int level, const std::string &text, bool statements, std::vector<Object> *values,
                     std::string *error) {
  KelState *S = e->S;
  std::vector<Frame> all = frames(e);
  bool in_frame = level >= 0 && (size_t)level < all.size() && all[(size_t)level].script;
  ObjectHandle f = in_frame ? all[(size_t)level].function : NOOBJECT;
  std::vector<std::pair<std::string, int>> named;
  if (in_frame) named = visible_locals(f);
  std::string parameters;
  for (const auto &local : named) parameters += (parameters.empty() ? "" : ", ") + local.first;
  std::string forms[2] = {"function debug_evaluate(" + parameters + ") return " + text + "\nend",
                          "function debug_evaluate(" + parameters + ") " + text + "\nreturn " + parameters + "\nend"};
  e->evaluating++;
  TFunc main;
  kelI_initTFunc(&main);
  bool compiled = false, as_statements = false;
  for (int form = 0; form < (statements ? 2 : 1) && !compiled; form++) {
    if (form == 1) { // the expression did not compile
      kelI_releasechunk(&main);
      kelI_freebody(&main);
      kelI_initTFunc(&main);
      as_statements = true;
    }
    kelI_opentext(forms[form].c_str());
    kelI_setsourcename("(evaluate)");
    main.file_name = S->input.kel_parsedfile;
    compiled = kelI_compilequietly(&main, error);
    kel_closestring();
  }
  TFunc *function = nullptr;
  if (compiled) each_defined_function(&main, [](TFunc *g, void *out) { *(TFunc **)out = g; }, &function);
  bool ran = false;
  if (function != nullptr) {
    SavedLimits limits(S->limits);
    kel_beginblock();
    ran = kelI_quietly([&] {
      // Fixed below the arguments, as a fetch fixes a value.
      Object callee;
      set_function(&callee, function);
      kelI_pushobject(&callee);
      int ref = kel_ref(0);
      ObjectHandle fh = kel_getref(ref);
      kel_unref(ref);
      kel_beginblock();
      for (const auto &local : named) {
        const char *ignored;
        kel_pushobject(kel_getlocal(f, local.second, &ignored));
      }
      if (kel_callfunction(fh) != 0) kel_error(nullptr);
      std::vector<Object> got;
      for (ObjectHandle r; (r = kel_getparam((int)got.size() + 1)) != NOOBJECT;)
        got.push_back(*kelI_Address(S->stack, r));
      for (size_t i = 0; as_statements && i < named.size() && i < got.size(); i++) {
        kelI_pushobject(&got[i]);
        kel_setlocal(f, named[i].second);
      }
      if (!as_statements) *values = got;
      kel_endblock();
    }, error);
    kel_endblock();
    // An interrupt asked for while it ran (to stop it) is spent.
    kel_clearinterrupt();
    limits.restore(S->limits);
  }
  kelI_releasechunk(&main);
  kelI_freebody(&main);
  e->evaluating--;
  if (ran && as_statements) e->frames_read = false;
  return ran;
}

bool evaluate(Engine *e, int level, const std::string &text, bool statements, std::vector<Variable> *results,
              std::string *error) {
  std::vector<Object> values;
  if (!run_text(e, level, text, statements, &values, error)) return false;
  for (const Object &o : values) results->push_back(variable(e, "", o));
  return true;
}

bool set_variable(Engine *e, int level, int reference, const std::string &name, const std::string &expression,
                  Variable *value, std::string *error) {
  std::vector<Object> values;
  if (reference <= 0) {
    // A local of that frame, or (reference -1) a global: an assignment in
    // the frame, or outside any.
    int frame = reference == 0 ? level : -1;
    if (reference == 0) {
      std::vector<Frame> all = frames(e);
      bool local = false;
      if (level >= 0 && (size_t)level < all.size() && all[(size_t)level].script)
        for (const auto &named : visible_locals(all[(size_t)level].function)) local = local || named.first == name;
      if (!local) {
        *error = "no local `" + name + "' in this frame";
        return false;
      }
    }
    if (!run_text(e, frame, name + " = " + expression, true, &values, error)) return false;
    if (!run_text(e, frame, name, false, &values, error)) return false;
  } else {
    if ((size_t)reference > e->tables.size()) {
      *error = "no such table";
      return false;
    }
    Object t = e->tables[(size_t)reference - 1], key;
    set_nil(&key);
    bool found = false;
    for (const Node *node; !found && (node = kelI_nextentry(avalue(&t), &key)) != nullptr;) {
      key = node->key;
      found = key_name(key) == name;
    }
    if (!found) {
      *error = "no entry `" + name + "' in this table";
      return false;
    }
    if (!run_text(e, level, expression, false, &values, error)) return false;
    if (values.empty()) {
      *error = "the expression has no value";
      return false;
    }
    // Stored as the table's own assignment stores: a table takes any key.
    kel_beginblock();
    kelI_pushobject(&t);
    kelI_pushobject(&key);
    kelI_pushobject(&values[0]);
    kel_storesubscript();
    kel_endblock();
  }
  if (values.empty()) set_nil(&values.emplace_back());
  *value = variable(e, name, values[0]);
  return true;
}

} // namespace kel::debug
