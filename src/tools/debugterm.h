// The terminal debugger (kel -g SCRIPT ARGS): the debugging engine behind
// commands with the names and habits of gdb, read from the terminal.
#ifndef KEL_TOOLS_DEBUGTERM_H
#define KEL_TOOLS_DEBUGTERM_H

namespace kel {

// Shows the prompt and reads a line (without its newline, valid until the
// next call), or null at the end of the input.
typedef const char *(*ReadLine)(const char *prompt);

// Debugs the script (its `arg' already stored) in the current state,
// reading commands with read_line; the script runs at `run'.  A timeout
// in seconds counts only the time the script runs.  Returns the exit
// status: the script's, or 1 when it never ran or was ended.
int debug_terminal(const char *script, ReadLine read_line, double timeout);

} // namespace kel

#endif
