// Global symbols and constants: compiled code names globals and string
// literals by 16-bit indices into these two tables, which only grow.
#ifndef KEL_RUNTIME_SYMBOLS_H
#define KEL_RUNTIME_SYMBOLS_H

#include "kel.h"

namespace kel {

struct InternedString;

struct Symbol {
  Object value;
  InternedString *name; // fixed string whose symbol_index is this entry
};

// The globals' and constants' part of the interpreter state.
struct SymbolState {
  Symbol *kel_table;
  Word kel_ntable;
  int kel_maxsymbol;
  InternedString **kel_constant;
  Word kel_nconstant;
  int kel_maxconstant;
};
void kelI_closesymbols(SymbolState &sy);

Word kelI_findsymbol(InternedString *s);
Word kelI_findsymbolbyname(const char *name);
Word kelI_findconstant(InternedString *s);
Word kelI_findconstantbyname(const char *name);
void kelI_initsymbol(void);
void kelI_initconstant(void);
const char *kel_travsymbol(int (*test)(Object *));
// The first global from index `from' on whose value is not nil, or -1:
// `nextvar''s walk.
int kelI_nextglobal(int from);

} // namespace kel

#endif
