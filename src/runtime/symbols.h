// Global symbols and constants: compiled code names globals and string
// literals by 16-bit indices into these two tables.  An entry that nothing
// needs any more is reclaimed by a collection and its index used again.
#ifndef KEL_RUNTIME_SYMBOLS_H
#define KEL_RUNTIME_SYMBOLS_H

#include <stdint.h>
#include "kel.h"

namespace kel {

struct InternedString;

struct Symbol {
  Object value;
  InternedString *name; // its symbol_index is this entry; null for a free entry
};

// Beside each global: the references to it in the code of live functions,
// and its neighbours in the order of creation (NO_INDEX at either end), the
// order nextvar walks.  A free entry's `next' chains the free ones.
struct SymbolInfo {
  uint32_t refs;
  Word prev, next;
};

// The globals' and constants' part of the interpreter state.
struct SymbolState {
  Symbol *kel_table;
  Word kel_ntable; // entries made so far, free ones included
  int kel_maxsymbol;
  SymbolInfo *symbol_info;
  int info_size;
  Word first_symbol, last_symbol, free_symbol;
  InternedString **kel_constant; // null for a free entry
  Word kel_nconstant;
  int kel_maxconstant;
  // References to each constant in the code of live functions; a free
  // entry's chains the free ones.
  uint32_t *constant_refs;
  int refs_size;
  Word free_constant;
  // What the collector's sweeps of the entries look at: the globals found
  // nil while marking, and whether a constant was made, or code that names
  // constants made or freed, since the last sweep of the constants.
  int nil_globals;
  bool constants_changed;
};
void kelI_closesymbols(SymbolState &sy);

Word kelI_findsymbol(InternedString *s);
Word kelI_findsymbolbyname(const char *name);
Word kelI_findconstant(InternedString *s);
Word kelI_findconstantbyname(const char *name);
void kelI_initsymbol(void);
void kelI_initconstant(void);
// The text of the first global, in the order of creation, whose value
// passes the test, or null.
const char *kel_travsymbol(int (*test)(Object *));
// Marks every global's value (roots of the collector).
void kelI_markglobals(void);
// The first global after the one of index `after' (before every global for
// -1), in the order of creation, whose value is not nil; or -1.
int kelI_nextglobal(int after);

// The code of a function record names globals and constants: `delta' 1
// counts those references when the record is made, -1 drops them when it is
// freed.  The code must decode to its end.
void kelI_countnames(const unsigned char *code, int size, int delta);
// Within a collection, after the marking: frees the globals whose value is
// nil, whose name no live value holds and no live code names (nor pinned by
// a compilation or a load).
void kelI_sweepsymbols(void);
// Within a collection, after the function records' sweep: frees the
// constants no live code names (nor pinned).
void kelI_sweepconstants(void);

} // namespace kel

#endif
