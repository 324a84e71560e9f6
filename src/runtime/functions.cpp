// Function records: the collector's list of them, their local-variable
// scopes for the debugger, and the table that turns the 4-byte function
// operand of the bytecode into a record on hosts with wider pointers.
#include <string.h>
#include "runtime/functions.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/values.h"
#include "runtime/stack.h"
#include "runtime/state.h"

namespace kel {

void kelI_initTFunc(TFunc *f) {
  memset(f, 0, sizeof *f);
}

void kelI_insertfunction(TFunc *f) {
  // Functions are defined only in code that runs once, but a record pushed
  // again must not be linked twice into the list.
  if (f->inserted) return;
  kel_pack(); // f is not listed yet, so the collection this may run cannot free it
  if (f->chunk_prev != nullptr) { // the collector owns it from now on
    f->chunk_prev->chunk_next = f->chunk_next;
    if (f->chunk_next != nullptr) f->chunk_next->chunk_prev = f->chunk_prev;
    f->chunk_prev = f->chunk_next = nullptr;
  }
  KelState *S = kel_current;
  f->next_function = S->functions.function_root;
  S->functions.function_root = f;
  f->inserted = 1;
  // Inserted by code a gc fallback runs: the running sweep must keep it.
  f->mark = S->gc.gc_running ? 1 : 0;
}

// The strings of the scopes' names, each counted once per record.
template <class Each> static void each_local_name(const TFunc *f, Each each) {
  if (f->local_vars == nullptr) return;
  for (const LocalVarRecord *v = f->local_vars; !(v->name == nullptr && v->line == -1); v++)
    if (v->name != nullptr) each(v->name);
}

void kelI_holdnames(TFunc *f) {
  if (f->names_held) return;
  kelI_countnames(f->code, f->code_size, 1);
  if (f->file_name != nullptr) {
    f->held_file = kelI_stringoftext(f->file_name);
    kelI_holdstring(f->held_file);
  }
  each_local_name(f, kelI_holdstring);
  f->names_held = 1;
}

static void release_names(TFunc *f) {
  if (!f->names_held) return;
  kelI_countnames(f->code, f->code_size, -1);
  if (f->held_file != nullptr) kelI_releasestring(f->held_file);
  each_local_name(f, kelI_releasestring);
  f->held_file = nullptr;
  f->names_held = 0;
}

void kelI_freebody(TFunc *f) {
  kel_current->tables.watched_changes++; // a kept lookup may name it as its handler
  release_names(f);
  kelI_free(f->code);
  kelI_free(f->local_vars);
  kelI_free((void *)f->ins);
  kelI_free((void *)f->counted_ins);
  f->code = nullptr;
  f->local_vars = nullptr;
  f->ins = nullptr;
  f->counted_ins = nullptr;
  f->reads = 0;
}

void kelI_freefunc(TFunc *f) {
  kelI_releasefuncref(f);
  kelI_freebody(f);
  kelI_free(f);
}

void kelI_addtochunk(TFunc *main, TFunc *f) {
  f->chunk_prev = main;
  f->chunk_next = main->chunk_next;
  if (main->chunk_next != nullptr) main->chunk_next->chunk_prev = f;
  main->chunk_next = f;
}

void kelI_releasechunk(TFunc *main) {
  for (TFunc *f = main->chunk_next, *next; f != nullptr; f = next) {
    next = f->chunk_next;
    kelI_freefunc(f);
  }
  main->chunk_next = nullptr;
}

int kelI_funccollector(void) {
  TFunc *&function_root = kel_current->functions.function_root;
  int freed = 0;
  TFunc *prev = nullptr, *f = function_root;
  while (f != nullptr) {
    TFunc *next = f->next_function;
    if (f->mark != 0) {
      f->mark = 0;
      prev = f;
    } else {
      if (prev == nullptr)
        function_root = next;
      else
        prev->next_function = next;
      kelI_freefunc(f);
      freed++;
    }
    f = next;
  }
  return freed;
}

void kelI_registerlocalvar(InternedString *name, int line) {
  FunctionState &fs = kel_current->functions;
  if (fs.numcurrvars >= fs.maxcurrvars)
    fs.maxcurrvars = (int)growvector(&fs.currvars, (unsigned long)fs.maxcurrvars, "", 65533);
  fs.currvars[fs.numcurrvars].name = name;
  fs.currvars[fs.numcurrvars].line = line;
  fs.numcurrvars++;
}

void kelI_unregisterlocalvar(int line) {
  kelI_registerlocalvar(nullptr, line);
}

void kelI_closelocalvars(TFunc *f, int first) {
  FunctionState &fs = kel_current->functions;
  int n = fs.numcurrvars - first;
  LocalVarRecord *v = (LocalVarRecord *)kelI_realloc(nullptr, (unsigned long)(n + 1) * sizeof(LocalVarRecord));
  for (int i = 0; i < n; i++) v[i] = fs.currvars[first + i];
  v[n].name = nullptr;
  v[n].line = -1;
  f->local_vars = v;
  fs.numcurrvars = first;
}

const char *kelI_getlocalname(TFunc *f, int n, int line) {
  if (f->local_vars == nullptr) return nullptr;
  int count = 0;
  const char *result = nullptr;
  for (LocalVarRecord *v = f->local_vars; !(v->name == nullptr && v->line == -1) && v->line < line;
       v++) {
    if (v->name != nullptr) {
      if (++count == n) result = v->name->text;
    } else if (--count < n) {
      result = nullptr;
    }
  }
  return result;
}

// ---- function references ----------------------------------------------------
// Entry r - 1 holds the record of reference r; freed entries are chained
// through next_free (a reference, 0 ending the chain) for reuse.
struct FuncRefEntry {
  TFunc *func;
  uint32_t next_free;
};

static const uint32_t REFS_LIMIT = 1u << 24;

uint32_t kelI_funcref(TFunc *f) {
  if (f->ref_index != 0) return f->ref_index;
  FunctionState &fs = kel_current->functions;
  uint32_t r;
  if (fs.free_ref != 0) {
    r = fs.free_ref;
    fs.free_ref = fs.refs[r - 1].next_free;
  } else {
    if (fs.refs_used == fs.refs_size) {
      if (fs.refs_size >= REFS_LIMIT) kel_error("function table overflow");
      uint32_t size = fs.refs_size == 0 ? 64 : 2 * fs.refs_size;
      fs.refs = (FuncRefEntry *)kelI_realloc(fs.refs, (unsigned long)size * sizeof(FuncRefEntry));
      fs.refs_size = size; // only now: the allocation may be refused
    }
    r = ++fs.refs_used;
  }
  fs.refs[r - 1].func = f;
  fs.refs[r - 1].next_free = 0;
  f->ref_index = r;
  return r;
}

TFunc *kelI_funcfromref(uint32_t ref) {
  const FunctionState &fs = kel_current->functions;
  if (ref == 0 || ref > fs.refs_used) return nullptr;
  return fs.refs[ref - 1].func;
}

void kelI_releasefuncref(TFunc *f) {
  FunctionState &fs = kel_current->functions;
  uint32_t r = f->ref_index;
  if (r == 0 || r > fs.refs_used || fs.refs[r - 1].func != f) return;
  fs.refs[r - 1].func = nullptr;
  fs.refs[r - 1].next_free = fs.free_ref;
  fs.free_ref = r;
  f->ref_index = 0;
}

void kelI_closefunctions(FunctionState &fs) {
  for (TFunc *f = fs.function_root, *next; f != nullptr; f = next) {
    next = f->next_function;
    kelI_freefunc(f);
  }
  fs.function_root = nullptr;
  kelI_free(fs.currvars);
  kelI_free(fs.refs);
}

} // namespace kel
