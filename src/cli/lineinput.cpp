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

static bool on_terminal; // standard input is a terminal
static char *line;       // the line read last, without its newline
static size_t line_length, line_capacity;

// The line is kept terminated as it grows.
static void add_to_line(int c) {
  if (line_length + 2 > line_capacity) {
    line_capacity = line_capacity == 0 ? 256 : 2 * line_capacity;
    line = (char *)kel::kelI_realloc(line, (unsigned long)line_capacity);
  }
  if (c != '\0') line[line_length++] = (char)c;
  line[line_length] = '\0';
}

static void start_line(void) {
  line_length = 0;
  add_to_line('\0');
}

static const char *read_plain(const char *prompt) {
  if (on_terminal) {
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
  return c == EOF && line_length == 0 ? nullptr : line;
}

#if KEL_HAVE_LIBEDIT
static EditLine *editor; // null: plain lines
static History *history_list;
static char *history_file; // null: no history is kept
static const char *shown_prompt = "";

static const char *prompt_text(EditLine *) { return shown_prompt; }

static void open_editor(void) {
  editor = el_init("kel", stdin, stdout, stderr);
  if (editor == nullptr) return;
  HistEvent event;
  history_list = history_init();
  history(history_list, &event, H_SETSIZE, 1000);
  history(history_list, &event, H_SETUNIQUE, 1);
  el_set(editor, EL_EDITOR, "emacs");
  // A signal that ends kel while a line is edited leaves the terminal sane.
  el_set(editor, EL_SIGNAL, 1);
  el_set(editor, EL_PROMPT, prompt_text);
  el_set(editor, EL_HIST, history, history_list);
  const char *home = getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    size_t size = strlen(home) + sizeof "/.kel_history";
    history_file = (char *)kel::kelI_realloc(nullptr, (unsigned long)size);
    snprintf(history_file, size, "%s/.kel_history", home);
    history(history_list, &event, H_LOAD, history_file); // none yet: fine
  }
}

static const char *read_edited(const char *prompt) {
  shown_prompt = prompt;
  int count;
  const char *text;
  // A signal that libedit handles (a resized window) interrupts the read
  // and it goes on; Ctrl-C drops the line.
  while ((text = el_gets(editor, &count)) == nullptr && count < 0 && errno == EINTR && !stop_interrupted()) {
  }
  if (stop_interrupted()) {
    el_reset(editor);
    return nullptr;
  }
  if (text == nullptr || count <= 0) return nullptr;
  start_line();
  for (int i = 0; i < count && text[i] != '\n'; i++) add_to_line((unsigned char)text[i]);
  if (line_length > 0) {
    HistEvent event;
    history(history_list, &event, H_ENTER, line);
    // Saved at every line, so that a session cut short keeps its lines; a
    // file that cannot be written just keeps no history.
    if (history_file != nullptr) history(history_list, &event, H_SAVE, history_file);
  }
  return line;
}
#endif

void lineinput_open(void) {
  clearerr(stdin); // a script read from standard input left it at its end
  on_terminal = isatty(0);
#if KEL_HAVE_LIBEDIT
  if (on_terminal && isatty(1)) open_editor();
#endif
}

const char *lineinput_read(const char *prompt) {
  const char *got;
#if KEL_HAVE_LIBEDIT
  if (editor != nullptr)
    got = read_edited(prompt);
  else
#endif
    got = read_plain(prompt);
  // The end of input typed at a prompt: the shell's prompt gets a line of its own.
  if (got == nullptr && on_terminal) {
    fputc('\n', stdout);
    fflush(stdout);
  }
  return got;
}

void lineinput_close(void) {
#if KEL_HAVE_LIBEDIT
  if (editor != nullptr) {
    el_end(editor);
    history_end(history_list);
    editor = nullptr;
  }
  kel::kelI_free(history_file);
  history_file = nullptr;
#endif
  kel::kelI_free(line);
  line = nullptr;
  line_length = line_capacity = 0;
}
