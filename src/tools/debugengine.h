// The debugging engine that the debug adapter (kel --dap, kel_debugserve)
// and the terminal debugger (kel -g) share: breakpoints by source and line
// (with a condition, a hit count or a message to log instead of stopping)
// and by function, breaks on errors, pause, the three kinds of step, and
// at a stop the frames, their locals, the globals, tables expanded in
// `next' order, evaluation with a frame's locals visible by name, and
// assignment.  It sits on the debug interface: the line hook, the call
// hook while a function breakpoint or a step needs it, and the tool points
// of the state (an error about to be reported, a main function about to
// run, the polls' looks, exit).
//
// Threads: the engine runs on the thread of the state it debugs; a front
// end may set breakpoints and ask for a pause or the end from any thread.
#ifndef KEL_TOOLS_DEBUGENGINE_H
#define KEL_TOOLS_DEBUGENGINE_H

#include <string>
#include <vector>
#include "kel.h"

namespace kel::debug {

struct Engine;

enum class StopReason { Entry, Step, Breakpoint, FunctionBreakpoint, Pause, Error };
enum class Action { Continue, StepIn, StepOver, StepOut, Terminate };

struct Stop {
  StopReason reason;
  int breakpoint = 0;  // its id, at a breakpoint
  std::string message; // the error's, at an error
  bool uncaught = false; // no dofile or dostring around it: the error ends the run
};

struct LineBreakpoint {
  int id = 0;
  int line = 0; // as asked; then the first line at or after it that holds code
  std::string condition, hit_condition, log_message;
  bool verified = false;
  std::string message; // why it is not verified
};

struct FunctionBreakpoint {
  int id = 0;
  std::string name; // of a global
  std::string condition, hit_condition;
};

struct Frame {
  ObjectHandle function;
  std::string name; // as the error listing names it
  std::string path; // its source file, absolute; "" for host functions and sources of no file
  std::string file; // its source's name as compiled
  int line;         // the line it runs, or 0
  bool script;      // a script function (else a host function)
};

struct Variable {
  std::string name, value, type;
  int reference = 0; // a table to expand, or 0
  int entries = 0;   // that table's
};

// What a front end gives the engine: the stop, where it inspects the state
// and returns how to go on; a log point's text; the script's exit.
struct Frontend {
  void *context = nullptr;
  Action (*stopped)(void *context, Engine *engine, const Stop &stop) = nullptr;
  void (*log)(void *context, const std::string &text) = nullptr;
  void (*exiting)(void *context, int status) = nullptr;
  // The state is being closed (the engine goes with it): let go of it.
  void (*closing)(void *context) = nullptr;
};

struct Options {
  bool stop_on_entry = false;
  // The interrupt request (Ctrl-C, kel_interruptstate) pauses instead of
  // stopping the run with "interrupted".
  bool interrupt_pauses = false;
  double timeout = 0; // seconds of running, time stopped not counted; 0 none
};

// Attaches an engine to the current state (sources compiled from now on
// get line records); null when another tool is attached.
Engine *attach(const Frontend &frontend, const Options &options);
// Detaches it from its state and frees it.  On the state's thread.
void detach(Engine *e);

// Changes the options before a run, on the state's thread.
void configure(Engine *e, const Options &options);
// Runs a file (null: standard input) under the engine, as kel_dofile does.
int run_file(Engine *e, const char *path);
// The front end's context.
void *context_of(Engine *e);

// ---- from any thread ----------------------------------------------------
// Replaces the breakpoints of one source (an absolute path) and says for
// each where it is, or why it cannot be.
std::vector<LineBreakpoint> set_line_breakpoints(Engine *e, const std::string &path,
                                                 std::vector<LineBreakpoint> breakpoints);
void set_function_breakpoints(Engine *e, std::vector<FunctionBreakpoint> breakpoints);
void set_error_breaks(Engine *e, bool all, bool uncaught);
// No breakpoint and no break on errors from now on.
void clear_breakpoints(Engine *e);
void request_pause(Engine *e);
// Ends the run at its next event (silently, through every protected call).
void request_end(Engine *e);

// ---- at a stop, on the state's thread -----------------------------------
std::vector<Frame> frames(Engine *e);
std::vector<Variable> locals(Engine *e, int level);
std::vector<Variable> globals(Engine *e);
// The entries of a table that a variable's reference names, from `start'
// on (`count' of them, or all for 0), in `next' order.
std::vector<Variable> entries(Engine *e, int reference, int start, int count);
// Evaluates an expression (or, with statements, a chunk of statements) in
// the frame at level, its locals visible by name; assignments to them
// stay.  False with the error's text in *result.
bool evaluate(Engine *e, int level, const std::string &text, bool statements, std::vector<Variable> *results,
              std::string *error);
// Sets a local of the frame at level (reference 0), a global (reference
// -1) or an entry of a table by its name as shown, to the value of an
// expression; the new value as shown in *value.
bool set_variable(Engine *e, int level, int reference, const std::string &name, const std::string &expression,
                  Variable *value, std::string *error);
// The engine of the current state, or null.
Engine *current(void);

} // namespace kel::debug

#endif
