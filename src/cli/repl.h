// The interactive mode (kel -i).
#ifndef KEL_CLI_REPL_H
#define KEL_CLI_REPL_H

// Reads entries until the end of the input and runs each as a chunk of its
// own; errors are reported and the session goes on.  On a terminal it starts
// by showing the version.  Returns the exit status.
int run_interactive(const char *version);

#endif
