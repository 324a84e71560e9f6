// The lexer: tokens for the parser, line counting and pragmas.
#ifndef KEL_COMPILER_LEXER_H
#define KEL_COMPILER_LEXER_H

namespace kel {

extern int kel_debug; // debug information on (1) or off (0)

// From now on every source starts with debug information on, as if it
// began with $debug (kel -d).  kel_setinput marks where a source starts.
void kelI_forcedebug(void);
void kelI_sourcestart(void);

int kelY_lex(void);
void kelI_addReserved(void);

} // namespace kel

#endif
