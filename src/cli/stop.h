// Stopping a run from outside it: the time limit of --timeout and Ctrl-C in
// the interactive mode, both through the interpreter's interrupt.
#ifndef KEL_CLI_STOP_H
#define KEL_CLI_STOP_H

// After `seconds' of wall-clock time every poll of the running code raises
// "time limit exceeded", to the end of the run.
void stop_after(double seconds);
// Ctrl-C (SIGINT) from now on stops the running code with "interrupted"
// instead of ending the process; stop_forget() lets the next entry run.
void stop_on_interrupt(void);
// Whether Ctrl-C came since the last stop_forget(), and clearing it.
bool stop_interrupted(void);
void stop_forget(void);

#endif
