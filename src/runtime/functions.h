// Function records, their local-variable scopes, and the process-wide table
// that the 4-byte function operand of the bytecode indexes.
#ifndef KEL_RUNTIME_FUNCTIONS_H
#define KEL_RUNTIME_FUNCTIONS_H

#include <stdint.h>
#include "kel.h"

namespace kel {

struct InternedString;
struct Ins;

struct LocalVarRecord {
  InternedString *name; // null: the innermost active local ends here
  int line;
};

struct TFunc {
  TFunc *next_function;
  int mark;
  int code_size;
  unsigned char *code;
  int line_defined;       // 0 for a main function
  const char *file_name;  // shared, never freed with the record
  LocalVarRecord *local_vars;
  uint32_t ref_index;     // its entry in the function-reference table
  int inserted;           // on function_root already: a second insertion is ignored
  // The records a chunk brought that its code has not pushed yet, listed from
  // the chunk's main function; a record leaves the list when it is inserted.
  TFunc *chunk_prev, *chunk_next;
  // Set once the record holds the names its code and debug information
  // refer to (kelI_holdnames); the source name it holds.
  int names_held;
  InternedString *held_file;
  const Ins *ins;         // the interpreter's form of the code, made when it first runs
  const Ins *counted_ins; // the same threaded for the counted form, made when it first runs counted
  int ins_count;          // entries of either form
  // Counters by line that a tool watching the run (coverage, the profiler)
  // attached, which the loop adds to at each line instruction: counted_lines
  // of them, from line counted_first on; none while line_counts is null.
  uint64_t *line_counts;
  int counted_first, counted_lines;
  // What the lookups of missing keys know of the form (vm/lookup.h): whether
  // it only reads (READS_*), and for the usual handler of a chain of classes
  // the constants of its stop key and its link field.
  uint8_t reads;
  uint16_t chain_stop, chain_link;
};

struct FuncRefEntry;

// The function records' part of the interpreter state.
struct FunctionState {
  TFunc *function_root; // every record the collector owns
  // The scopes of the function being compiled, until kelI_closelocalvars.
  LocalVarRecord *currvars;
  int numcurrvars, maxcurrvars;
  // The table of function references (functions.cpp).
  FuncRefEntry *refs;
  uint32_t refs_used, refs_size;
  uint32_t free_ref;
};
// Frees every record (the state's close).
void kelI_closefunctions(FunctionState &fs);

void kelI_initTFunc(TFunc *f);
// Once a record's code, source name and scopes are complete: it holds the
// globals and constants its code names and the strings of its source name
// and locals, until its body is freed.
void kelI_holdnames(TFunc *f);
void kelI_insertfunction(TFunc *f);
void kelI_freefunc(TFunc *f);
// Frees what a record owns (code, scopes, the interpreter's form) but not
// the record: for main functions, which their runner holds.
void kelI_freebody(TFunc *f);
// Lists f among the records that the chunk of main brought.
void kelI_addtochunk(TFunc *main, TFunc *f);
// After a chunk's main function has run (or failed to compile): frees the
// records it brought that its code never pushed, which nothing else can
// reach.  The caller frees main itself.
void kelI_releasechunk(TFunc *main);
int kelI_funccollector(void);
void kelI_registerlocalvar(InternedString *name, int line);
void kelI_unregisterlocalvar(int line);
// Moves the pending records from number `first' on into f's scopes (a
// function's come after those of the main code around it).
void kelI_closelocalvars(TFunc *f, int first = 0);
const char *kelI_getlocalname(TFunc *f, int n, int line);

// Function references: the value the bytecode's 4-byte operand holds for f.
// A record gets its reference when created and releases it when freed.
uint32_t kelI_funcref(TFunc *f);
TFunc *kelI_funcfromref(uint32_t ref); // null for a reference that names none
void kelI_releasefuncref(TFunc *f); // kelI_freefunc calls it

} // namespace kel

#endif
