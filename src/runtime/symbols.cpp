// Global symbols and constants.  Compiled code names a global or a string
// literal by its 16-bit index here; both tables only grow, and their names
// are fixed strings, so the collector visits only the symbol values.
// Also `nextvar' and the search that names a function for the debugger.
#include "runtime/symbols.h"
#include "lib/builtins.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/values.h"
#include "runtime/fallbacks.h"
#include "runtime/stack.h"
#include "runtime/state.h"

namespace kel {

static const unsigned long TABLE_LIMIT = 65533;

void kelI_initsymbol(void) {
  SymbolState &sy = kel_current->symbols;
  sy.kel_maxsymbol = 256;
  sy.kel_table = (Symbol *)kelI_realloc(sy.kel_table, 256 * sizeof(Symbol));
  for (const LibraryEntry &e : int_funcs) {
    Word i = kelI_findsymbolbyname(e.name);
    set_cfunction(&sy.kel_table[i].value, e.func);
  }
  Word v = kelI_findsymbolbyname("_VERSION_");
  InternedString *version = kel_createstring("Kel 2.5.1");
  set_string(&sy.kel_table[v].value, version);
}

void kelI_initconstant(void) {
  SymbolState &sy = kel_current->symbols;
  sy.kel_maxconstant = 256;
  sy.kel_constant = (InternedString **)kelI_realloc(sy.kel_constant, 256 * sizeof(InternedString *));
  kelI_findconstantbyname("table overflow");
  kelI_findconstantbyname("not enough memory");
}

void kelI_closesymbols(SymbolState &sy) {
  kelI_free(sy.kel_table);
  kelI_free(sy.kel_constant);
}

Word kelI_findsymbol(InternedString *s) {
  if (s->symbol_index != NO_INDEX) return s->symbol_index;
  SymbolState &sy = kel_current->symbols;
  if (sy.kel_ntable == sy.kel_maxsymbol)
    sy.kel_maxsymbol = (int)growvector(&sy.kel_table, (unsigned long)sy.kel_maxsymbol,
                                       "symbol table overflow", TABLE_LIMIT);
  Word i = sy.kel_ntable++;
  s->symbol_index = i;
  sy.kel_table[i].name = s;
  set_nil(&sy.kel_table[i].value);
  return i;
}

Word kelI_findsymbolbyname(const char *name) {
  return kelI_findsymbol(kelI_createfixedstring(name));
}

Word kelI_findconstant(InternedString *s) {
  if (s->constant_index != NO_INDEX) return s->constant_index;
  SymbolState &sy = kel_current->symbols;
  if (sy.kel_nconstant == sy.kel_maxconstant)
    sy.kel_maxconstant = (int)growvector(&sy.kel_constant, (unsigned long)sy.kel_maxconstant,
                                         "constant table overflow", TABLE_LIMIT);
  Word i = sy.kel_nconstant++;
  s->constant_index = i;
  sy.kel_constant[i] = s;
  return i;
}

Word kelI_findconstantbyname(const char *name) {
  return kelI_findconstant(kelI_createfixedstring(name));
}

const char *kel_travsymbol(int (*test)(Object *)) {
  SymbolState &sy = kel_current->symbols;
  for (int i = 0; i < sy.kel_ntable; i++)
    if (test(&sy.kel_table[i].value)) return sy.kel_table[i].name->text;
  return nullptr;
}

int kelI_nextglobal(int from) {
  SymbolState &sy = kel_current->symbols;
  while (from < sy.kel_ntable && sy.kel_table[from].value.tag == TAG_NIL) from++;
  return from < sy.kel_ntable ? from : -1;
}

} // namespace kel
