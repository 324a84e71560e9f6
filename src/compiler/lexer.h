// The lexer: tokens for the parser, line counting and pragmas.
#ifndef KEL_COMPILER_LEXER_H
#define KEL_COMPILER_LEXER_H

namespace kel {

extern int kel_debug; // debug information on (1) or off (0)

int kelY_lex(void);
void kelI_addReserved(void);

} // namespace kel

#endif
