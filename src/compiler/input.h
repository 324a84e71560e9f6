// Source input: the reader in use, the lexer's lookahead character, the line
// counter and the name of the source being compiled.  One compilation at a
// time per state.
#ifndef KEL_COMPILER_INPUT_H
#define KEL_COMPILER_INPUT_H

#include <stdio.h>
#include "kel.h"

namespace kel {

typedef int (*InputFunction)(void); // next byte 1..255, or 0 at the end

struct OpenStream;

// The input's part of the interpreter state.
struct InputState {
  InputFunction input;
  int current;                // the character the lexer examines next
  Word kel_linenumber;        // wraps from 65535 to 0
  const char *kel_parsedfile; // text of an interned string the input holds
  // Streams opened by kel_openfile and not yet closed, innermost first.
  OpenStream *open_streams;
  FILE *fp;          // the stream fileinput reads
  bool fp_ended;     // fileinput has returned 0: it keeps doing so
  const char *st;    // read position of stringinput
  // The message of a compile error is built here (kelI_syntaxerror).
  char *error_text;
  size_t error_capacity;
};
// Closes what an abandoned state left open, and frees the buffer.
void kelI_closeinput(InputState &in);

void kel_setinput(InputFunction reader);
// Names the source being read (kel_parsedfile); the name is held until the
// next one replaces it.  Nothing here raises.
void kelI_setsourcename(const char *name);
FILE *kel_openfile(const char *name); // null name: standard input; null on failure
// A stream opened by the caller becomes the input under that name; the
// input's kel_closefile closes it.
void kelI_openstream(FILE *f, const char *name);
void kel_closefile(void);
void kel_openstring(const char *text);
// kel_openstring without the naming: the caller sets kel_parsedfile.
void kelI_opentext(const char *text);
void kel_closestring(void);
[[noreturn]] void kelI_syntaxerror(const char *message);

} // namespace kel

#endif
