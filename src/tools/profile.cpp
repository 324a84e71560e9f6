// The profiler.  The call hook is its event.  Between two events the
// instructions counted against the budget are those of the function on top
// of a shadow of the call stack; time is sampled by a thread that counts
// milliseconds, credited to that function at the next event.  The lines'
// instructions the loop counts itself (ToolHooks::LINES_COST) into each
// function record's counters by line, which the call events attach; a call
// event gives the instructions since the last line to that line, and the
// shadow keeps the line of each caller to go back to.  The shadow holds each active call's
// node of the call tree and the stack slot of its function: an error that
// unwinds leaves no return events, so a call or return event first drops
// the entries whose slots the stack no longer holds.
#include "tools/profile.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>
#include <map>
#include <unordered_map>
#include <vector>
#include "compiler/lexer.h"
#include "lib/iolib.h"
#include "runtime/state.h"
#include "runtime/values.h"
#include "tools/debuginfo.h"

namespace kel {

namespace {

constexpr long long NO_RUN_EXHAUSTS = 1ll << 62;

struct Function {
  std::string name;
  std::string file; // of a script function, for its lines
  uint64_t own = 0, total = 0, calls = 0, own_ms = 0, total_ms = 0;
  // Instructions by line, from its first line (where it was defined) to
  // its last with code; a host function has none.
  int first_line = 0;
  std::vector<uint64_t> by_line;
};

// What names a function: the record (or host function) with where it was
// defined, since a main function's record is reused by the next one.
struct Key {
  const void *code;
  const char *file;
  int line;
  bool operator==(const Key &k) const { return code == k.code && file == k.file && line == k.line; }
};

struct CallNode {
  uint32_t function = 0, parent = 0;
  uint64_t own = 0, ms = 0, calls = 0;
  // Its function's counters by line, at hand for every event.
  uint64_t *by_line = nullptr;
  int first_line = 0, lines = 0;
  Key key{}; // of its function
  uint32_t id = 0; // its place in the record's list
  // Searched before the table of functions: a call site calls few, and
  // most often the one it called last.
  std::vector<CallNode *> children;
  CallNode *last_child = nullptr;
};

// A call on the shadow stack.
struct Active {
  CallNode *node;
  int slot;             // the stack index of the function's slot
  uint64_t *caller_line; // the counter the caller's instructions went to
};
struct KeyHash {
  size_t operator()(const Key &k) const { return std::hash<const void *>()(k.code) ^ (size_t)k.line * 31; }
};

struct Sampler {
  std::atomic<uint64_t> ms{0};
  std::atomic<bool> stop{false};
  std::thread thread;
};

struct ProfileRecord {
  std::string path;
  std::vector<Function> functions;
  std::unordered_map<Key, uint32_t, KeyHash> ids;
  std::deque<CallNode> nodes; // 0: the root, above every main function (a deque: calls hold their nodes)
  std::vector<Active> stack;
  // An error was raised since the last return: the shadow may hold calls
  // it ended, which the next return finds out from the stack.
  bool unwound = false;
  long long steps;                              // the budget's count at the last event
  uint64_t ms_seen = 0;
  bool own_budget; // set by the profiler, removed at the end
  Sampler sampler;
};

ProfileRecord *record_of(KelState *S) { return (ProfileRecord *)S->errors.tools.record; }

double now_ms(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

void sample(Sampler *s) {
  double start = now_ms();
  timespec tick{0, 1000000};
  while (!s->stop.load(std::memory_order_relaxed)) {
    nanosleep(&tick, nullptr);
    s->ms.store((uint64_t)(now_ms() - start), std::memory_order_relaxed);
  }
}

// The instructions and the milliseconds since the last event go to the
// call on top, and those since the last line to that line.
[[gnu::always_inline]] inline void account(KelState *S, ProfileRecord *p) {
  long long steps = S->limits.steps_left;
  ToolHooks &t = S->errors.tools;
  *t.cost_line += (uint64_t)(t.cost_mark - steps);
  t.cost_mark = steps;
  uint64_t delta = (uint64_t)(p->steps - steps);
  p->steps = steps;
  uint64_t ms = p->sampler.ms.load(std::memory_order_relaxed);
  uint64_t ms_delta = ms - p->ms_seen;
  p->ms_seen = ms;
  CallNode *node = p->stack.empty() ? &p->nodes.front() : p->stack.back().node;
  node->own += delta;
  node->ms += ms_delta;
}

std::string name_of(ObjectHandle h, const Object *slot) {
  const char *name = nullptr;
  const char *kind = kel_getobjname(h, &name);
  if (kind == nullptr || name == nullptr) kind = "";
  std::string text;
  if (strcmp(kind, "fallback") == 0) return std::string("`") + name + "' fallback";
  if (slot->tag == TAG_CFRAME) return *kind ? name : "(C)";
  const TFunc *f = fvalue(slot);
  char where[32];
  snprintf(where, sizeof where, ":%d)", f->line_defined);
  if (f->line_defined == 0) return std::string("main of ") + f->file_name;
  return std::string(*kind ? name : "function") + " (" + f->file_name + where;
}

Key key_of(const Object *slot) {
  if (slot->tag == TAG_FRAME) return Key{fvalue(slot), fvalue(slot)->file_name, fvalue(slot)->line_defined};
  return Key{(const void *)slot->value.f, nullptr, -1};
}

uint32_t function_of(ProfileRecord *p, const Key &key, ObjectHandle h, const Object *slot) {
  auto found = p->ids.find(key);
  if (found != p->ids.end()) return found->second;
  uint32_t id = (uint32_t)p->functions.size();
  Function &f = p->functions.emplace_back();
  f.name = name_of(h, slot);
  if (slot->tag == TAG_FRAME) {
    const TFunc *tf = fvalue(slot);
    f.file = tf->file_name;
    std::vector<int> lines = code_lines(tf);
    f.first_line = tf->line_defined;
    int last = lines.empty() ? f.first_line : std::max(lines.back(), f.first_line);
    if (!lines.empty()) f.first_line = std::min(f.first_line, lines.front());
    f.by_line.assign((size_t)(last - f.first_line + 1), 0);
  }
  p->ids.emplace(key, id);
  return id;
}

// The call on top returns: its caller's line is the one counted again.
void pop_call(KelState *S, ProfileRecord *p) {
  S->errors.tools.cost_line = p->stack.back().caller_line;
  p->stack.pop_back();
}

// Entries from `slot' on belong to calls that an error ended.
void drop_from(KelState *S, ProfileRecord *p, int slot) {
  while (!p->stack.empty() && p->stack.back().slot >= slot) pop_call(S, p);
}

void on_error(KelState *S, const char *) { record_of(S)->unwound = true; }

// The node of the call tree that a call of `key' from `parent' is, or null.
CallNode *child_of(CallNode *parent, const Key &key) {
  if (parent->last_child != nullptr && parent->last_child->key == key) return parent->last_child;
  for (CallNode *child : parent->children)
    if (child->key == key) return parent->last_child = child;
  return nullptr;
}

// A call from `parent' that the tree does not have yet (apart from the
// common path, which then keeps a small frame).
[[gnu::noinline]] CallNode *new_node(ProfileRecord *p, CallNode *parent, const Key &key, ObjectHandle h,
                                     const Object *slot) {
  uint32_t function = function_of(p, key, h, slot);
  Function &f = p->functions[function];
  CallNode &made = p->nodes.emplace_back();
  made.id = (uint32_t)p->nodes.size() - 1;
  made.key = key;
  made.function = function;
  made.parent = parent->id;
  made.by_line = f.by_line.data();
  made.first_line = f.first_line;
  made.lines = (int)f.by_line.size();
  parent->children.push_back(&made);
  parent->last_child = &made;
  return &made;
}

// A return: of the call on top, unless an error ended some.
[[gnu::noinline]] void on_return(KelState *S, ProfileRecord *p) {
  account(S, p);
  // The report's own calls return before the unwinding: the first return
  // after it finds the calls that the error ended.
  if (p->unwound && S->errors.reporting == 0) {
    const Object *slot = innermost_function(S->stack);
    drop_from(S, p, slot == nullptr ? 0 : stack_index(S->stack, slot) + 1);
    p->unwound = false;
  }
  if (!p->stack.empty()) pop_call(S, p);
}

[[gnu::noinline]] void on_enter(KelState *S, ProfileRecord *p, ObjectHandle h, int line_defined) {
  account(S, p);
  int index = h - 1;
  if (!p->stack.empty() && p->stack.back().slot >= index) drop_from(S, p, index);
  const Object *slot = S->stack.stack + index;
  Key key = key_of(slot);
  CallNode *parent = p->stack.empty() ? &p->nodes.front() : p->stack.back().node;
  CallNode *called = child_of(parent, key);
  if (called == nullptr) called = new_node(p, parent, key, h, slot);
  called->calls++;
  ToolHooks &t = S->errors.tools;
  p->stack.push_back(Active{called, index, t.cost_line});
  // Its instructions before its first line go to the line that defines it.
  unsigned at = (unsigned)(line_defined - called->first_line);
  t.cost_line = at < (unsigned)called->lines ? called->by_line + at : &t.cost_nowhere;
  if (slot->tag == TAG_FRAME && fvalue(slot)->line_counts != called->by_line)
    attach_line_counts(fvalue(slot), called->by_line, called->first_line, called->lines);
}

void on_call(ObjectHandle h, const char *, int line_defined) {
  KelState *S = kel_current;
  if (h == NOOBJECT) on_return(S, record_of(S));
  else on_enter(S, record_of(S), h, line_defined);
}

// Totals: a node's own and its descendants'; a function's total counts
// each of its nodes that no node of the same function holds (recursion).
void add_totals(ProfileRecord *p) {
  std::vector<uint64_t> total(p->nodes.size()), ms(p->nodes.size());
  for (size_t i = p->nodes.size(); i-- > 0;) { // children come after their parents
    total[i] += p->nodes[i].own;
    ms[i] += p->nodes[i].ms;
    if (i > 0) {
      total[p->nodes[i].parent] += total[i];
      ms[p->nodes[i].parent] += ms[i];
    }
  }
  for (size_t i = 1; i < p->nodes.size(); i++) {
    Function &f = p->functions[p->nodes[i].function];
    f.own += p->nodes[i].own;
    f.calls += p->nodes[i].calls;
    f.own_ms += p->nodes[i].ms;
    bool nested = false;
    for (uint32_t a = p->nodes[i].parent; a != 0 && !nested; a = p->nodes[a].parent)
      nested = p->nodes[a].function == p->nodes[i].function;
    if (!nested) {
      f.total += total[i];
      f.total_ms += ms[i];
    }
  }
}

std::string stack_text(const ProfileRecord *p, uint32_t node) {
  std::string text;
  for (uint32_t n = node; n != 0; n = p->nodes[n].parent) {
    std::string name = p->functions[p->nodes[n].function].name;
    std::replace(name.begin(), name.end(), ';', ',');
    std::replace(name.begin(), name.end(), '\n', ' ');
    text = text.empty() ? name : name + ";" + text;
  }
  return text;
}

bool write_stacks(const ProfileRecord *p, std::string *error) {
  FILE *out = fopen(p->path.c_str(), "w");
  if (out == nullptr) {
    *error = strerror(errno);
    return false;
  }
  for (uint32_t n = 1; n < p->nodes.size(); n++)
    if (p->nodes[n].own > 0) fprintf(out, "%s %llu\n", stack_text(p, n).c_str(), (unsigned long long)p->nodes[n].own);
  bool written = !ferror(out);
  if (fclose(out) != 0) written = false;
  if (!written) *error = strerror(errno != 0 ? errno : EIO);
  return written;
}

double percent(uint64_t part, uint64_t whole) { return whole == 0 ? 0 : 100.0 * (double)part / (double)whole; }

constexpr size_t SHOWN_FUNCTIONS = 40, SHOWN_LINES = 20;

void write_summary(ProfileRecord *p) {
  uint64_t all = 0, calls = 0;
  for (const CallNode &n : p->nodes) all += n.own;
  for (const Function &f : p->functions) calls += f.calls;
  std::vector<uint32_t> order; // the root's entry left out
  for (uint32_t i = 1; i < p->functions.size(); i++) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [p](uint32_t a, uint32_t b) { return p->functions[a].own > p->functions[b].own; });
  fprintf(stderr, "kel profile: %llu instructions, %llu calls, %llu ms\n", (unsigned long long)all,
          (unsigned long long)calls, (unsigned long long)p->ms_seen);
  fprintf(stderr, "%12s %7s %12s %9s %8s %8s  %s\n", "own", "own %", "total", "calls", "own ms", "total ms",
          "function");
  for (size_t i = 0; i < order.size() && i < SHOWN_FUNCTIONS; i++) {
    const Function &f = p->functions[order[i]];
    fprintf(stderr, "%12llu %6.1f%% %12llu %9llu %8llu %8llu  %s\n", (unsigned long long)f.own,
            percent(f.own, all), (unsigned long long)f.total, (unsigned long long)f.calls,
            (unsigned long long)f.own_ms, (unsigned long long)f.total_ms, f.name.c_str());
  }
  if (order.size() > SHOWN_FUNCTIONS) fprintf(stderr, "  (%zu more)\n", order.size() - SHOWN_FUNCTIONS);
  // A line that several functions hold (a function's first line, the
  // main code's there) is one line of its file.
  std::map<std::pair<std::string, unsigned>, uint64_t> by_line;
  for (const Function &f : p->functions)
    for (size_t i = 0; i < f.by_line.size(); i++)
      if (f.by_line[i] > 0) by_line[{f.file, (unsigned)(f.first_line + (int)i)}] += f.by_line[i];
  std::vector<std::pair<std::pair<std::string, unsigned>, uint64_t>> lines(by_line.begin(), by_line.end());
  std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  fprintf(stderr, "%12s %7s  %s\n", "own", "own %", "line");
  for (size_t i = 0; i < lines.size() && i < SHOWN_LINES; i++)
    fprintf(stderr, "%12llu %6.1f%%  %s:%u\n", (unsigned long long)lines[i].second, percent(lines[i].second, all),
            lines[i].first.first.c_str(), lines[i].first.second);
}

// The budget the profiler set goes with it (not when the state closes).
void detach(KelState *S, bool reset_budget) {
  ProfileRecord *p = record_of(S);
  p->sampler.stop.store(true);
  if (p->sampler.thread.joinable()) p->sampler.thread.join();
  if (p->own_budget && reset_budget) {
    KelState *previous = kel_setstate(S); // kel_setsteplimit acts on the current state
    kel_setsteplimit(-1);
    kel_setstate(previous);
  }
  release_line_counts(S);
  delete p;
  S->errors.tools = ToolHooks{};
  S->errors.linehook = nullptr;
  S->errors.callhook = nullptr;
}

bool finish(KelState *S, std::string *error) {
  ProfileRecord *p = record_of(S);
  account(S, p);
  add_totals(p);
  bool written = write_stacks(p, error);
  write_summary(p);
  detach(S, true);
  return written;
}

void on_exit(KelState *S, int) {
  std::string error;
  std::string path = record_of(S)->path;
  if (!finish(S, &error)) fprintf(stderr, "kel: cannot write the profile `%s' - %s\n", path.c_str(), error.c_str());
}

void on_close(KelState *S) { detach(S, false); }

} // namespace

bool profile_start(const char *path) {
  KelState *S = api_state();
  if (S->errors.tools.record != nullptr) return false;
  ProfileRecord *p = new ProfileRecord;
  p->path = path;
  p->nodes.emplace_back(); // the root: function 0, its own parent
  p->functions.emplace_back().name = "(root)";
  p->own_budget = kel_stepsleft() < 0;
  if (p->own_budget) kel_setsteplimit(NO_RUN_EXHAUSTS);
  p->steps = S->limits.steps_left;
  p->sampler.thread = std::thread(sample, &p->sampler);
  S->errors.tools.record = p;
  S->errors.tools.exit = on_exit;
  S->errors.tools.close = on_close;
  S->errors.tools.error = on_error;
  S->errors.tools.hooks_unframed = true; // it only counts
  kelI_countinglines(S, ToolHooks::LINES_COST);
  S->errors.tools.cost_line = &S->errors.tools.cost_nowhere;
  S->errors.tools.cost_mark = p->steps;
  S->errors.callhook = on_call;
  kelI_toolrecords();
  return true;
}

bool profile_finish(std::string *error) {
  KelState *S = api_state();
  if (S->errors.tools.record == nullptr || S->errors.tools.exit != on_exit) {
    *error = "the profiler is not running";
    return false;
  }
  return finish(S, error);
}

} // namespace kel
