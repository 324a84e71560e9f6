// What the tools that run scripts for a person (the debugging engine, the
// profiler, coverage) read of the code: the functions a main function
// brings, the lines that hold code, the function running at a hook, and
// the lines of a source file compiled apart, before it runs.
#ifndef KEL_TOOLS_DEBUGINFO_H
#define KEL_TOOLS_DEBUGINFO_H

#include <string>
#include <vector>
#include "kel.h"
#include "runtime/functions.h"
#include "runtime/stack.h"

namespace kel {

// The lines where f's code starts a line (its line instructions), in
// ascending order, each once; none for code compiled without line records.
std::vector<int> code_lines(const TFunc *f);
// Every line of f's line instructions, those that hold no code included:
// the lines its line hook events may carry.
std::vector<int> line_events(const TFunc *f);

// Calls visit(f) for main and then for each function its code defines,
// in the order of the code.  A source defines functions only at its top
// level, and a chunk's records are all named by its main code.
void each_defined_function(TFunc *main, void (*visit)(TFunc *, void *), void *context);
template <class Visit>
void each_function(TFunc *main, Visit visit) {
  visit(main);
  each_defined_function(main, [](TFunc *f, void *v) { (*(Visit *)v)(f); }, &visit);
}

// The slot of the innermost active function (a script or a host
// function), or null when none is active.  At a line hook it is the
// script function that runs the line.
inline Object *innermost_function(const StackState &st) {
  for (Object *o = st.top - 1; o >= st.stack; o--)
    if (o->tag == TAG_FRAME || o->tag == TAG_CFRAME) return o;
  return nullptr;
}

// Gives f counters by line that the loop adds to (see TFunc::line_counts
// and ToolHooks::counting): `lines' of them, from line `first' on.
inline void attach_line_counts(TFunc *f, uint64_t *counters, int first, int lines) {
  f->line_counts = counters;
  f->counted_first = first;
  f->counted_lines = lines;
}
// The loop counts no more lines, and no record keeps counters: a tool's go
// with it when it detaches.  (A main function's record, on its runner's
// frame, starts without any at its next run.)
void release_line_counts(KelState *S);

// A file name as an absolute path, or "" when it names no file that
// exists (sources run from a string, standard input, a $file name).
std::string source_path(const char *file_name);

// Compiles the file named path (source or chunk) in a state of its own
// with line records on, as a debugger runs it, and gives the lines that
// hold code in it; nothing runs.  False, with the reason in *message, when
// it cannot be read or does not compile.
bool file_code_lines(const char *path, std::vector<int> *lines, std::string *message);

} // namespace kel

#endif
