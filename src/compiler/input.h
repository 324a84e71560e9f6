// Source input: the reader in use, the lexer's lookahead character, the line
// counter and the name of the source being compiled.  One compilation at a time.
#ifndef KEL_COMPILER_INPUT_H
#define KEL_COMPILER_INPUT_H

#include <stdio.h>
#include "kel.h"

namespace kel {

typedef int (*InputFunction)(void); // next byte 1..255, or 0 at the end

extern InputFunction input;
extern int current;             // the character the lexer examines next
extern Word kel_linenumber;     // wraps from 65535 to 0
extern const char *kel_parsedfile; // text of a fixed interned string

void kel_setinput(InputFunction reader);
FILE *kel_openfile(const char *name); // null name: standard input; null on failure
void kel_closefile(void);
void kel_openstring(const char *text);
// kel_openstring without the naming: the caller sets kel_parsedfile.
void kelI_opentext(const char *text);
void kel_closestring(void);
[[noreturn]] void kelI_syntaxerror(const char *message);

} // namespace kel

#endif
