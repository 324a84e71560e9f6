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
#include "vm/api.h"
#include "vm/stack.h"

namespace kel {

// Indices are handed out in order of first use. Growth can move either array, so code keeps an
// index and forms an entry's address only when it needs it.
Symbol *kel_table = nullptr;
Word kel_ntable = 0;
int kel_maxsymbol = 0;
InternedString **kel_constant = nullptr;
Word kel_nconstant = 0;
int kel_maxconstant = 0;

// Keeps the counts within a 16-bit Word, so that `kel_ntable++` and `kel_nconstant++` cannot wrap
// to 0 and reuse an index.
static const unsigned long TABLE_LIMIT = 65533;

void kelI_initsymbol(void) {
  kel_maxsymbol = 256;
  kel_table = (Symbol *)kelI_realloc(kel_table, 256 * sizeof(Symbol));
  for (const LibraryEntry &e : int_funcs) {
    // The index is taken first: entering a name may reallocate kel_table, which would leave an
    // address formed earlier dangling.
    Word i = kelI_findsymbolbyname(e.name);
    set_cfunction(&kel_table[i].value, e.func);
  }
  Word v = kelI_findsymbolbyname("_VERSION_");
  InternedString *version = kel_createstring("Kel 2.5.1");
  set_string(&kel_table[v].value, version);
}

void kelI_initconstant(void) {
  kel_maxconstant = 256;
  kel_constant = (InternedString **)kelI_realloc(kel_constant, 256 * sizeof(InternedString *));
  kelI_findconstantbyname("table overflow");
  kelI_findconstantbyname("not enough memory");
}

Word kelI_findsymbol(InternedString *s) {
  // The string records its own index, so a repeated lookup needs no search and a name never gets
  // two entries.
  if (s->symbol_index != NO_INDEX) return s->symbol_index;
  if (kel_ntable == kel_maxsymbol)
    kel_maxsymbol = (int)growvector(&kel_table, (unsigned long)kel_maxsymbol,
                                    "symbol table overflow", TABLE_LIMIT);
  Word i = kel_ntable++;
  s->symbol_index = i;
  kel_table[i].name = s;
  // A new global reads as nil, and `nextvar' passes over it until something is assigned.
  set_nil(&kel_table[i].value);
  return i;
}

Word kelI_findsymbolbyname(const char *name) {
  return kelI_findsymbol(kelI_createfixedstring(name));
}

Word kelI_findconstant(InternedString *s) {
  if (s->constant_index != NO_INDEX) return s->constant_index;
  if (kel_nconstant == kel_maxconstant)
    kel_maxconstant = (int)growvector(&kel_constant, (unsigned long)kel_maxconstant,
                                      "constant table overflow", TABLE_LIMIT);
  Word i = kel_nconstant++;
  s->constant_index = i;
  kel_constant[i] = s;
  return i;
}

Word kelI_findconstantbyname(const char *name) {
  return kelI_findconstant(kelI_createfixedstring(name));
}

// Gives the name of the first symbol, in index order, whose value passes the test, or nullptr if
// none does.
const char *kel_travsymbol(int (*test)(Object *)) {
  for (int i = 0; i < kel_ntable; i++)
    if (test(&kel_table[i].value)) return kel_table[i].name->text;
  return nullptr;
}

// Nil starts the scan at entry 0, a name just after its own entry; the next non-nil global is
// pushed as name, then value, and nothing is pushed at the end. With 10 globals, an unknown name
// is entered at index 10, the scan starts at 11, equal to the new count, and nothing is pushed.
void kel_nextvar(void) {
  ObjectHandle arg = kel_getparam(1);
  if (arg == NOOBJECT) kel_error("too few arguments to function `nextvar'");
  if (kel_getparam(2) != NOOBJECT) kel_error("too many arguments to function `nextvar'");
  int i;
  if (kel_type(arg) == TAG_NIL)
    i = 0;
  else if (kel_isstring(arg))
    i = kelI_findsymbolbyname(kel_getstring(arg)) + 1; // may enter a new global
  else {
    kel_error("incorrect argument to function `nextvar'");
    return;
  }
  while (i < kel_ntable && kel_table[i].value.tag == TAG_NIL) i++;
  if (i < kel_ntable) {
    Object name, value = kel_table[i].value;
    set_string(&name, kel_table[i].name);
    kelI_pushobject(&name);
    kelI_pushobject(&value);
  }
}

// Carries the sought function to checkfunc, whose signature has room only for the candidate; it
// must be set before each search.
static const Object *functofind;

// A function in a stack slot may carry a frame tag, so either tag of the same kind matches if the
// pointers agree.
static int checkfunc(Object *o) {
  if (o->tag == TAG_FUNCTION)
    return (functofind->tag == TAG_FUNCTION || functofind->tag == TAG_FRAME) &&
           fvalue(functofind) == fvalue(o);
  if (o->tag == TAG_CFUNCTION)
    return (functofind->tag == TAG_CFUNCTION || functofind->tag == TAG_CFRAME) &&
           functofind->value.f == o->value.f;
  return 0;
}

} // namespace kel

using namespace kel;

// Fallbacks are searched first, so a function that is both is reported as "fallback". With no
// match the result is "" and *name is nullptr.
extern "C" const char *kel_getobjname(ObjectHandle h, const char **name) {
  *name = nullptr;
  Object *slot = kelI_slot(h);
  if (slot == nullptr) return "";
  Object o = *slot;
  functofind = &o;
  if ((*name = kelI_travfallbacks(checkfunc)) != nullptr) return "fallback";
  if ((*name = kel_travsymbol(checkfunc)) != nullptr) return "global";
  return "";
}
