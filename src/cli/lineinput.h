// The lines of the interactive mode: edited, with history kept in
// ~/.kel_history, when built with libedit and both standard input and output
// are terminals; plain lines from standard input otherwise.
#ifndef KEL_CLI_LINEINPUT_H
#define KEL_CLI_LINEINPUT_H

void lineinput_open(void);
// Shows the prompt (on a terminal) and reads one line; returns it without
// its newline, valid until the next call, or null at the end of the input.
const char *lineinput_read(const char *prompt);
void lineinput_close(void);

#endif
