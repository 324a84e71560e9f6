// The interactive mode.  Every entry runs as a chunk of its own, so globals
// persist between entries.  An entry is first tried as `return ENTRY', so
// that an expression list prints its values as print would; otherwise it
// runs as statements.  An entry the compiler rejects at the end of its text
// (after `function f(a)', say) is unfinished: the next line continues it.
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include "kel.h"
#include "cli/lineinput.h"
#include "cli/repl.h"
#include "cli/stop.h"
#include "compiler/input.h"
#include "lib/builtins.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/values.h"
#include "vm/entry.h"
#include "vm/errors.h"
#include "vm/calls.h"
#include "runtime/state.h"

using namespace kel;

enum class Outcome { RAN, UNFINISHED, WRONG };

// Compiles text quietly under the given source name and, when it compiles,
// runs it; errors while it runs are reported as usual.  With show_results
// the values it returns are printed.
static Outcome try_text(const char *text, const char *name, bool show_results) {
  InputState &in = kel_current->input;
  kelI_opentext(text);
  kelI_setsourcename(name);
  MainFunction main;
  Outcome outcome = Outcome::RAN;
  if (!kelI_compilequietly(&main.record, nullptr)) {
    // The compiler was still asking for more when the text ran out.
    outcome = in.current == 0 ? Outcome::UNFINISHED : Outcome::WRONG;
  } else {
    kelI_protect([&] {
      // The results are the arguments print finds.
      if (kelI_dorun(&main.record) == 0 && show_results) kelI_print();
    });
  }
  kel_closestring();
  return outcome;
}

// The entry: "return " and the lines typed so far, each with its newline,
// so that only what runs out with the text (a missing `end', a long
// string) counts as unfinished.  Past "return " it is the statement form.
// The session owns it and frees it at its end.
struct Entry {
  char *text = nullptr;
  size_t length = 0; // 0: nothing typed yet
  size_t capacity = 0;
  ~Entry() { kelI_free(text); }
};
static const char RETURN[] = "return ";
static const size_t RETURN_LENGTH = sizeof RETURN - 1;

static void add_line(Entry &e, const char *line) {
  size_t length = strlen(line);
  if (e.length == 0) e.length = RETURN_LENGTH;
  size_t needed = e.length + length + 2;
  if (needed > e.capacity) {
    e.capacity = needed > 2 * e.capacity ? needed : 2 * e.capacity;
    e.text = (char *)kelI_realloc(e.text, (unsigned long)e.capacity);
  }
  memcpy(e.text, RETURN, RETURN_LENGTH);
  memcpy(e.text + e.length, line, length);
  e.length += length;
  e.text[e.length++] = '\n';
  e.text[e.length] = '\0';
}

// The lines as typed, without the last newline: what a user would give
// dostring.  add_line or restore_newline puts the newline back.
static const char *typed_lines(Entry &e) {
  e.text[e.length - 1] = '\0';
  return e.text + RETURN_LENGTH;
}
static void restore_newline(Entry &e) { e.text[e.length - 1] = '\n'; }

// Runs the entry; false when it is unfinished.
static bool run_entry(Entry &e) {
  // The entry's source name is the one kel_dostring would give the lines.
  kel_openstring(typed_lines(e));
  struct Name { // held for both tries, whatever names a try's pragmas give
    InternedString *s = kelI_stringoftext(kel_current->input.kel_parsedfile);
    Name() { kelI_holdstring(s); }
    ~Name() { kelI_releasestring(s); }
  } held;
  const char *name = held.s->text;
  restore_newline(e);
  bool finished = true;
  kel_beginblock(); // what the entry leaves on the stack goes with it
  if (try_text(e.text, name, true) != Outcome::RAN) {
    switch (try_text(e.text + RETURN_LENGTH, name, false)) {
    case Outcome::RAN:
      break;
    case Outcome::UNFINISHED:
      finished = false;
      break;
    case Outcome::WRONG:
      kel_dostring(typed_lines(e)); // compiled once more, to report the error as usual
      restore_newline(e);
      break;
    }
  }
  kel_endblock();
  return finished;
}

int run_interactive(const char *version) {
  lineinput_open();
  if (isatty(0)) puts(version);
  // Ctrl-C stops the entry that runs ("interrupted", reported as any error)
  // or drops the one being typed, and the prompt comes back.
  stop_on_interrupt();
  Entry entry;
  bool continued = false; // the entry so far is unfinished
  const char *line;
  for (;;) {
    line = lineinput_read(continued ? ">> " : "> ");
    if (stop_interrupted()) {
      stop_forget();
      continued = false;
      entry.length = 0;
      continue;
    }
    if (line == nullptr) break;
    add_line(entry, line);
    continued = !run_entry(entry);
    stop_forget(); // a Ctrl-C stopped this entry; the next one runs
    if (!continued) entry.length = 0;
  }
  // An entry still unfinished at the end of the input is reported as wrong.
  if (continued) kel_dostring(typed_lines(entry));
  lineinput_close();
  return 0;
}
