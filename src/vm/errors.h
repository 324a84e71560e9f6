// Errors, protected calls and the debugging interface.  kel_error reports
// through the "error" fallback and unwinds with KelUnwind to the innermost
// protected call; nothing but protected calls catches it.
#ifndef KEL_VM_ERRORS_H
#define KEL_VM_ERRORS_H

#include <string>
#include <type_traits>
#include "kel.h"
#include "runtime/stack.h"

namespace kel {

// The one exception type of an error unwind.  It names the state whose
// error it is: a protected call of another state (one that a host function
// of this state entered) lets it pass on to this state's own.
struct KelUnwind {
  KelState *state;
};

// The innermost protected call; null when there is none.
struct ErrorTarget {
  ErrorTarget *previous;
};

// What an error unwinding to a protected call puts back: the frame record,
// the open host blocks, and the stack top at the frame's base.
struct CallState {
  int base, count, first, blocks;
};

struct TFunc;

// What a tool that runs scripts for a person (the debugger, the profiler,
// coverage: src/tools/) keeps in a state, and the points where the
// interpreter tells it what the two debug hooks do not show.  All null
// while no tool is attached; each point is one test, on no hot path.
struct ToolHooks {
  void *record; // the attached tool's own
  // An error is about to be reported: its message is interned and pushed,
  // the "error" fallback not yet called.  Not for an error raised while
  // one is reported.
  void (*error)(KelState *S, const char *message);
  // A main function is about to run: a source just compiled, or a chunk
  // just loaded (its functions are all in place, none has run).
  void (*run)(KelState *S, TFunc *main);
  // One poll in POLL_INTERVAL looks at the limits: this comes before the
  // interrupt request is read, so that a debugger may take it for a pause.
  // Not while a limit's report runs.
  void (*poll)(KelState *S);
  // The io library's exit is about to end the process with this status.
  void (*exit)(KelState *S, int status);
  // The state is being closed: the tool lets go of its record.
  void (*close)(KelState *S);
  // The tool's line and call hooks make their own hook frame where they
  // need one (most events they only count, or find nothing asked): they are
  // called as they are, which saves the frame at every line and call.
  bool hooks_unframed;
  // The lines the line hook is called at: those whose byte is set in
  // line_filter (line_filter_size of them), or every line while it is null.
  // A debugger with no breakpoint near and nothing asked makes no call.
  const uint8_t *line_filter;
  uint32_t line_filter_size;
  // Set while line_filter holds no line at all: the line hook, though set,
  // is called nowhere, so code whose only trace would be its line
  // instructions may run unseen (the "index" handlers the loop evaluates).
  bool no_line_wanted;
  // What the loop counts itself at each line instruction, in the running
  // function's line_counts (see TFunc), so that a tool need not be called
  // (it sets kelI_countinglines, which the line instructions look at):
  // LINES_RUN adds 1 to the line's counter; LINES_COST gives the
  // instructions counted against the budget since cost_mark to *cost_line,
  // and makes the line's counter (or cost_nowhere) the one that the next
  // instructions go to.
  enum Counting : uint8_t { LINES_UNCOUNTED, LINES_RUN, LINES_COST } counting;
  uint64_t *cost_line;
  int64_t cost_mark;
  uint64_t cost_nowhere;
};

// A tool that only counts lines (ToolHooks::counting) starts it: the line
// hook it sets, for the line instructions to look at, is never called.
void kelI_countinglines(KelState *S, ToolHooks::Counting counting);

// Whether the line hook is called at this line (see ToolHooks::line_filter).
inline bool kelI_linewanted(const ToolHooks &t, int line) {
  return t.line_filter == nullptr || ((uint32_t)line < t.line_filter_size && t.line_filter[line] != 0);
}

// The errors' and debug hooks' part of the interpreter state.
struct ErrorState {
  ErrorTarget *errorJmp;
  // Above 0 while the "error" fallback reports an error.
  int reporting;
  LineHook linehook; // kel_linehook: called at each line instruction, or null
  CallHook callhook; // kel_callhook: called at each call and return, or null
  const Object *functofind; // the function kel_getobjname looks for
  // The host frame when the state was last made current outside a run of
  // its own: where an error of another state that unwinds through this
  // state's outermost protected call leaves it (see kelI_protectcall).
  CallState entry;
  ToolHooks tools;
  // While a quiet call runs (kelI_quietcall): the first error's text goes
  // here, and no tool hears of its errors.
  std::string *kept_message;
};
CallState kelI_savestate(void);
void kelI_restorestate(const CallState &state);

// A protected call: runs body under its own error target.  0 when body
// returned; 1 when an error of this state unwound to it, with the state of
// the call's start restored.  The previous target comes back, and the state
// that made the call is current again, on every path.
int kelI_protectcall(void (*run)(void *), void *context);
template <class Body>
int kelI_protect(Body &&body) {
  using B = std::remove_reference_t<Body>;
  return kelI_protectcall([](void *context) { (*(B *)context)(); }, (void *)&body);
}

int do_protectedrun(int wanted);

// Runs a hook as if it were a host function with no arguments: whatever it
// pushes is dropped, and its state is current again afterwards.  Tools
// stopped at a point of their own (a poll, an error) use it too.
struct HookFrame {
  KelState *S;
  CallFrame saved;
  int saved_top;
  explicit HookFrame(KelState *state);
  ~HookFrame();
  HookFrame(const HookFrame &) = delete;
  HookFrame &operator=(const HookFrame &) = delete;
};
void lineHook(int line);
void callHook(int base, int tag, int flag);

} // namespace kel

#endif
