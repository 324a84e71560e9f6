// Global symbols and constants.  Compiled code names a global or a string
// literal by its 16-bit index here.  Each entry holds its string; the code
// of every function record counts its references to the entries, and a
// collection frees an entry nothing needs any more: a constant no live code
// names, a global whose value is nil and whose name neither live code nor a
// live value holds.  A freed index is used again only for a new entry, which
// no code made before can name.  Globals keep the order of their creation
// for nextvar, whatever their indices.  Also `nextvar' and the search that
// names a function for the debugger.
#include "runtime/symbols.h"
#include "bytecode/opcodes.h"
#include "lib/builtins.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/values.h"
#include "runtime/fallbacks.h"
#include "runtime/stack.h"
#include "runtime/state.h"

namespace kel {

// Keeps the counts within a 16-bit Word, so that `kel_ntable++` and `kel_nconstant++` cannot wrap
// to 0 and reuse an index.
static const unsigned long TABLE_LIMIT = 65533;

void kelI_initsymbol(void) {
  SymbolState &sy = kel_current->symbols;
  sy.kel_maxsymbol = 256;
  sy.kel_table = (Symbol *)kelI_realloc(sy.kel_table, 256 * sizeof(Symbol));
  sy.first_symbol = sy.last_symbol = sy.free_symbol = NO_INDEX;
  for (const LibraryEntry &e : int_funcs) {
    Word i = kelI_findsymbolbyname(e.name);
    set_cfunction(&sy.kel_table[i].value, e.func);
  }
  // A global whose value is nil may go at any collection, and entering the
  // name may collect: the text comes first, pinned until it is stored.
  PinScope pins;
  InternedString *version = kel_createstring("Kel 2.5.1");
  kelI_pinstring(version);
  Word v = kelI_findsymbolbyname("_VERSION_");
  set_string(&sy.kel_table[v].value, version);
}

void kelI_initconstant(void) {
  SymbolState &sy = kel_current->symbols;
  sy.kel_maxconstant = 256;
  sy.kel_constant = (InternedString **)kelI_realloc(sy.kel_constant, 256 * sizeof(InternedString *));
  sy.free_constant = NO_INDEX;
  // The two messages the runtime raises where it cannot allocate stay for
  // good: an extra reference that no code drops.
  Word overflow = kelI_findconstantbyname("table overflow");
  Word memory = kelI_findconstantbyname("not enough memory");
  sy.constant_refs[overflow]++;
  sy.constant_refs[memory]++;
}

void kelI_closesymbols(SymbolState &sy) {
  kelI_free(sy.kel_table);
  kelI_free(sy.symbol_info);
  kelI_free(sy.kel_constant);
  kelI_free(sy.constant_refs);
}

// The side array follows its table's capacity; a refused growth is made
// again at the next entry.
template <class T> static void follow_capacity(T **side, int *size, int capacity) {
  if (*size >= capacity) return;
  *side = (T *)kelI_realloc(*side, (unsigned long)capacity * sizeof(T));
  *size = capacity;
}

// A full table may hold entries that only dropped code needs: collections
// free that code and then the entries (two, for globals, whose entries go
// by the marks of the collection after the one that freed the code).  The
// string being entered is pinned meanwhile, since nothing else may hold it.
static void collect_for_entry(InternedString *s) {
  PinScope pins;
  kelI_pinstring(s);
  for (int i = 0; i < 2; i++)
    if (!kelI_collectnow()) return;
}

// The index of a new entry for s: a free one, or the next one, the table
// and its side array grown as needed (at the limit, the message is raised).
template <class Entry, class Side, class NextFree>
static Word take_entry(InternedString *s, Word &free, Word &count, int &capacity, Entry **table, Side **side,
                       int &side_size, const char *message, NextFree next_free) {
  if (free == NO_INDEX && count == TABLE_LIMIT) collect_for_entry(s);
  if (free != NO_INDEX) {
    Word i = free;
    free = next_free(i);
    return i;
  }
  if (count == capacity) capacity = (int)growvector(table, (unsigned long)capacity, message, TABLE_LIMIT);
  follow_capacity(side, &side_size, capacity);
  return count++;
}

Word kelI_findsymbol(InternedString *s) {
  if (s->symbol_index != NO_INDEX) return s->symbol_index;
  SymbolState &sy = kel_current->symbols;
  Word i = take_entry(s, sy.free_symbol, sy.kel_ntable, sy.kel_maxsymbol, &sy.kel_table, &sy.symbol_info,
                      sy.info_size, "symbol table overflow", [&sy](Word f) { return sy.symbol_info[f].next; });
  s->symbol_index = i;
  kelI_holdstring(s);
  sy.kel_table[i].name = s;
  set_nil(&sy.kel_table[i].value);
  SymbolInfo &info = sy.symbol_info[i];
  info.refs = 0;
  info.prev = sy.last_symbol;
  info.next = NO_INDEX;
  if (sy.last_symbol == NO_INDEX) sy.first_symbol = i;
  else sy.symbol_info[sy.last_symbol].next = i;
  sy.last_symbol = i;
  return i;
}

Word kelI_findsymbolbyname(const char *name) { return kelI_findsymbol(kel_createstring(name)); }

Word kelI_findconstant(InternedString *s) {
  if (s->constant_index != NO_INDEX) return s->constant_index;
  SymbolState &sy = kel_current->symbols;
  Word i = take_entry(s, sy.free_constant, sy.kel_nconstant, sy.kel_maxconstant, &sy.kel_constant,
                      &sy.constant_refs, sy.refs_size, "constant table overflow",
                      [&sy](Word f) { return (Word)sy.constant_refs[f]; });
  s->constant_index = i;
  kelI_holdstring(s);
  sy.kel_constant[i] = s;
  sy.constant_refs[i] = 0;
  sy.constants_changed = true;
  return i;
}

Word kelI_findconstantbyname(const char *name) { return kelI_findconstant(kel_createstring(name)); }

const char *kel_travsymbol(int (*test)(Object *)) {
  SymbolState &sy = kel_current->symbols;
  for (Word i = sy.first_symbol; i != NO_INDEX; i = sy.symbol_info[i].next)
    if (test(&sy.kel_table[i].value)) return sy.kel_table[i].name->text;
  return nullptr;
}

void kelI_markglobals(void) {
  SymbolState &sy = kel_current->symbols;
  int nils = 0;
  for (int i = 0; i < sy.kel_ntable; i++) {
    Object *value = &sy.kel_table[i].value;
    if (value->tag == TAG_NIL) nils++;
    else kel_markobject(value);
  }
  sy.nil_globals = nils;
}

int kelI_nextglobal(int after) {
  SymbolState &sy = kel_current->symbols;
  Word i = after < 0 ? sy.first_symbol : sy.symbol_info[after].next;
  while (i != NO_INDEX && sy.kel_table[i].value.tag == TAG_NIL) i = sy.symbol_info[i].next;
  return i == NO_INDEX ? -1 : i;
}

// The operands that name a global or a constant, found through the opcode
// table's layout of each instruction (the code decodes to its end).
static void count_names(SymbolState &sy, const unsigned char *code, int from, int to, int delta) {
  for (int pc = from; pc < to && code[pc] < NUM_OPCODES;) {
    const OpLayout &l = op_layout[code[pc]];
    if (l.index_kind == 'G') sy.symbol_info[read_word(code + pc + l.index_at)].refs += (uint32_t)delta;
    else if (l.index_kind == 'K') sy.constant_refs[read_word(code + pc + l.index_at)] += (uint32_t)delta;
    if (l.records_at)
      for (int j = 0, n = code[pc + l.records_at]; j < n; j++)
        sy.constant_refs[read_word(code + pc + l.length + 2 * j)] += (uint32_t)delta;
    pc += l.length_of(code + pc);
  }
}

// Counting the names of long code polls as it goes, in pieces that end at
// instructions; an error from a poll takes back what was counted.  Dropping
// them never polls: it runs where records are freed, unwinding included.
void kelI_countnames(const unsigned char *code, int size, int delta) {
  SymbolState &sy = kel_current->symbols;
  sy.constants_changed = true;
  if (delta < 0 || size <= (int)POLL_STEPS) {
    count_names(sy, code, 0, size, delta);
    return;
  }
  struct Counting {
    SymbolState &sy;
    const unsigned char *code;
    int counted = 0, delta;
    ~Counting() {
      if (counted >= 0) count_names(sy, code, 0, counted, -delta);
    }
  } counting{sy, code, 0, delta};
  for (int pc = 0, length; pc < size && (length = instruction_length(code + pc)) != 0; pc += length) {
    if (pc - counting.counted >= (int)POLL_STEPS) {
      count_names(sy, code, counting.counted, pc, delta);
      counting.counted = pc;
      kelI_poll(kel_current->limits);
    }
  }
  count_names(sy, code, counting.counted, size, delta);
  counting.counted = -1;
}

static void free_symbol(SymbolState &sy, Word i) {
  SymbolInfo &info = sy.symbol_info[i];
  if (info.prev == NO_INDEX) sy.first_symbol = info.next;
  else sy.symbol_info[info.prev].next = info.next;
  if (info.next == NO_INDEX) sy.last_symbol = info.prev;
  else sy.symbol_info[info.next].prev = info.prev;
  InternedString *name = sy.kel_table[i].name;
  name->symbol_index = NO_INDEX;
  kelI_releasestring(name);
  sy.kel_table[i].name = nullptr;
  info.next = sy.free_symbol;
  sy.free_symbol = i;
}

static void free_constant(SymbolState &sy, Word i) {
  InternedString *s = sy.kel_constant[i];
  s->constant_index = NO_INDEX;
  kelI_releasestring(s);
  sy.kel_constant[i] = nullptr;
  sy.constant_refs[i] = sy.free_constant;
  sy.free_constant = i;
}

// The names are held, so most are off the string sweep's list, which would
// reset their marks: the mark of a nil global's name is reset here, where
// it is read.  A name marked in an earlier cycle, while its global had a
// value, is taken as marked once more, so such a global goes a cycle later.
void kelI_sweepsymbols(void) {
  SymbolState &sy = kel_current->symbols;
  if (sy.nil_globals == 0) return; // free entries included: no global has a nil value
  for (Word i = 0; i < sy.kel_ntable; i++) {
    const Symbol &e = sy.kel_table[i];
    if (e.value.tag != TAG_NIL || e.name == nullptr) continue;
    InternedString *name = e.name;
    if (name->mark == 1) {
      if (!name->listed) name->mark = 0;
    } else if (name->mark == 0 && sy.symbol_info[i].refs == 0 && !name->pinned) {
      free_symbol(sy, i);
    }
  }
}

void kelI_sweepconstants(void) {
  SymbolState &sy = kel_current->symbols;
  if (!sy.constants_changed) return;
  bool pinned = false; // a pinned one is looked at again next time
  for (Word i = 0; i < sy.kel_nconstant; i++) {
    InternedString *s = sy.kel_constant[i];
    if (s == nullptr || sy.constant_refs[i] != 0) continue;
    if (s->pinned) pinned = true;
    else free_constant(sy, i);
  }
  sy.constants_changed = pinned;
}


} // namespace kel
