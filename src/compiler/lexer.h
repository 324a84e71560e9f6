// The lexer: tokens for the parser, line counting and pragmas.
#ifndef KEL_COMPILER_LEXER_H
#define KEL_COMPILER_LEXER_H

#include <stddef.h>

union KELY_STYPE; // the parser's semantic value (grammar.hpp)

namespace kel {

// The lexer's part of the interpreter state.
struct LexerState {
  int kel_debug;        // debug information on (1) or off (0)
  int linelasttoken;    // line of the token returned last, across calls
  bool debug_forced;    // every source starts with debug information on
  // A tool (a debugger, the profiler, coverage) reads the records: each
  // source's and each function's line records and local names are its own
  // (see codegen), where the language's own rule lets a record or a
  // pending local carry over from one to the next.
  bool tool_records;
  bool at_source_start; // the next line counted is a new source's first
  // The token text: the shared buffer, which error messages show.
  char *text;
  unsigned long capacity;
  unsigned long textsize;
  // A private copy of a text being interned (see private_copy).
  char *copy;
  size_t copy_size;
};

// From now on every source starts with debug information on, as if it
// began with $debug (kel -d).  kel_setinput marks where a source starts.
void kelI_forcedebug(void);
// kelI_forcedebug, with records as a tool reads them (tool_records).
void kelI_toolrecords(void);
void kelI_sourcestart(void);

int kelY_lex(KELY_STYPE *lval);
void kelI_addReserved(void);

} // namespace kel

#endif
