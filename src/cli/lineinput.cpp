// Line input for the interactive mode.  Prompts are shown only when standard
// input is a terminal, so piped entries give just their results; libedit
// edits only when standard output is a terminal as well.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "cli/lineinput.h"
#include "cli/stop.h"
#include "runtime/memory.h"
#if KEL_HAVE_LIBEDIT
#include <histedit.h>
#endif

// The one line reader of the process (standard input is one), open from
// lineinput_open to lineinput_close.
static struct LineInput {
  bool on_terminal; // standard input is a terminal
  char *line;       // the line read last, without its newline
  size_t line_length, line_capacity;
#if KEL_HAVE_LIBEDIT
  EditLine *editor; // null: plain lines
  History *history_list;
  char *history_file; // null: no history is kept
  const char *shown_prompt;
#endif
} input;

// The line is kept terminated as it grows.
static void add_to_line(int c) {
  if (input.line_length + 2 > input.line_capacity) {
    input.line_capacity = input.line_capacity == 0 ? 256 : 2 * input.line_capacity;
    input.line = (char *)kel::kelI_realloc(input.line, (unsigned long)input.line_capacity);
  }
  if (c != '\0') input.line[input.line_length++] = (char)c;
  input.line[input.line_length] = '\0';
}

static void start_line(void) {
  input.line_length = 0;
  add_to_line('\0');
}

static const char *read_plain(const char *prompt) {
  if (input.on_terminal) {
    fputs(prompt, stdout);
    fflush(stdout);
  }
  start_line();
  int c;
  while ((c = getchar()) != EOF && c != '\n') add_to_line(c);
  // A signal (Ctrl-C) cuts the read short: the line is dropped, and the
  // next read starts afresh.
  if (c == EOF && ferror(stdin) && errno == EINTR) {
    clearerr(stdin);
    return nullptr;
  }
  // A last line without its newline is still a line.
  return c == EOF && input.line_length == 0 ? nullptr : input.line;
}

#if KEL_HAVE_LIBEDIT
static const char *prompt_text(EditLine *) { return input.shown_prompt; }

static void open_editor(void) {
  input.shown_prompt = "";
  input.editor = el_init("kel", stdin, stdout, stderr);
  if (input.editor == nullptr) return;
  HistEvent event;
  input.history_list = history_init();
  history(input.history_list, &event, H_SETSIZE, 1000);
  history(input.history_list, &event, H_SETUNIQUE, 1);
  el_set(input.editor, EL_EDITOR, "emacs");
  // A signal that ends kel while a line is edited leaves the terminal sane.
  el_set(input.editor, EL_SIGNAL, 1);
  el_set(input.editor, EL_PROMPT, prompt_text);
  el_set(input.editor, EL_HIST, history, input.history_list);
  const char *home = getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    size_t size = strlen(home) + sizeof "/.kel_history";
    input.history_file = (char *)kel::kelI_realloc(nullptr, (unsigned long)size);
    snprintf(input.history_file, size, "%s/.kel_history", home);
    history(input.history_list, &event, H_LOAD, input.history_file); // none yet: fine
  }
}

static const char *read_edited(const char *prompt) {
  input.shown_prompt = prompt;
  int count;
  const char *text;
  // A signal that libedit handles (a resized window) interrupts the read
  // and it goes on; Ctrl-C drops the line.
  while ((text = el_gets(input.editor, &count)) == nullptr && count < 0 && errno == EINTR && !stop_interrupted()) {
  }
  if (stop_interrupted()) {
    el_reset(input.editor);
    return nullptr;
  }
  if (text == nullptr || count <= 0) return nullptr;
  start_line();
  for (int i = 0; i < count && text[i] != '\n'; i++) add_to_line((unsigned char)text[i]);
  if (input.line_length > 0) {
    HistEvent event;
    history(input.history_list, &event, H_ENTER, input.line);
    // Saved at every line, so that a session cut short keeps its lines; a
    // file that cannot be written just keeps no history.
    if (input.history_file != nullptr) history(input.history_list, &event, H_SAVE, input.history_file);
  }
  return input.line;
}
#endif

void lineinput_open(void) {
  clearerr(stdin); // a script read from standard input left it at its end
  input.on_terminal = isatty(0);
#if KEL_HAVE_LIBEDIT
  if (input.on_terminal && isatty(1)) open_editor();
#endif
}

const char *lineinput_read(const char *prompt) {
  const char *got;
#if KEL_HAVE_LIBEDIT
  if (input.editor != nullptr)
    got = read_edited(prompt);
  else
#endif
    got = read_plain(prompt);
  // The end of input typed at a prompt: the shell's prompt gets a line of its own.
  if (got == nullptr && input.on_terminal) {
    fputc('\n', stdout);
    fflush(stdout);
  }
  return got;
}

void lineinput_close(void) {
#if KEL_HAVE_LIBEDIT
  if (input.editor != nullptr) {
    el_end(input.editor);
    history_end(input.history_list);
    input.editor = nullptr;
  }
  kel::kelI_free(input.history_file);
  input.history_file = nullptr;
#endif
  kel::kelI_free(input.line);
  input.line = nullptr;
  input.line_length = input.line_capacity = 0;
}
