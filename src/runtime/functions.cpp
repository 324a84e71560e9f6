// Function records: the collector's list of them, their local-variable
// scopes for the debugger, and the table that turns the 4-byte function
// operand of the bytecode into a record on hosts with wider pointers.
#include <string.h>
#include "runtime/functions.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/values.h"
#include "vm/stack.h"

namespace kel {

TFunc *function_root = nullptr;

static LocalVarRecord *currvars = nullptr;
static int numcurrvars = 0;
static int maxcurrvars = 0;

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
  f->next_function = function_root;
  function_root = f;
  f->inserted = 1;
  // Inserted by code a gc fallback runs: the running sweep must keep it.
  f->mark = gc_running ? 1 : 0;
}

void kelI_freebody(TFunc *f) {
  kelI_free(f->code);
  kelI_free(f->local_vars);
  kelI_free((void *)f->ins);
  f->code = nullptr;
  f->local_vars = nullptr;
  f->ins = nullptr;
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
  if (numcurrvars >= maxcurrvars)
    maxcurrvars = (int)growvector(&currvars, (unsigned long)maxcurrvars, "", 65533);
  currvars[numcurrvars].name = name;
  currvars[numcurrvars].line = line;
  numcurrvars++;
}

void kelI_unregisterlocalvar(int line) {
  kelI_registerlocalvar(nullptr, line);
}

void kelI_closelocalvars(TFunc *f) {
  LocalVarRecord *v =
      (LocalVarRecord *)kelI_realloc(nullptr, (unsigned long)(numcurrvars + 1) * sizeof(LocalVarRecord));
  for (int i = 0; i < numcurrvars; i++) v[i] = currvars[i];
  v[numcurrvars].name = nullptr;
  v[numcurrvars].line = -1;
  f->local_vars = v;
  numcurrvars = 0;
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

static FuncRefEntry *refs = nullptr;
static uint32_t refs_used = 0, refs_size = 0;
static uint32_t free_ref = 0;
static const uint32_t REFS_LIMIT = 1u << 24;

uint32_t kelI_funcref(TFunc *f) {
  if (f->ref_index != 0) return f->ref_index;
  uint32_t r;
  if (free_ref != 0) {
    r = free_ref;
    free_ref = refs[r - 1].next_free;
  } else {
    if (refs_used == refs_size) {
      if (refs_size >= REFS_LIMIT) kel_error("function table overflow");
      uint32_t size = refs_size == 0 ? 64 : 2 * refs_size;
      refs = (FuncRefEntry *)kelI_realloc(refs, (unsigned long)size * sizeof(FuncRefEntry));
      refs_size = size; // only now: the allocation may be refused
    }
    r = ++refs_used;
  }
  refs[r - 1].func = f;
  refs[r - 1].next_free = 0;
  f->ref_index = r;
  return r;
}

TFunc *kelI_funcfromref(uint32_t ref) {
  if (ref == 0 || ref > refs_used) return nullptr;
  return refs[ref - 1].func;
}

void kelI_releasefuncref(TFunc *f) {
  uint32_t r = f->ref_index;
  if (r == 0 || r > refs_used || refs[r - 1].func != f) return;
  refs[r - 1].func = nullptr;
  refs[r - 1].next_free = free_ref;
  free_ref = r;
  f->ref_index = 0;
}

} // namespace kel

using namespace kel;

extern "C" void kel_funcinfo(ObjectHandle h, const char **filename, int *linedefined) {
  Object *o = kelI_slot(h);
  if (o == nullptr) return;
  switch (o->tag) {
    case TAG_FUNCTION:
    case TAG_FRAME:
      *filename = fvalue(o)->file_name;
      *linedefined = fvalue(o)->line_defined;
      break;
    case TAG_CFUNCTION:
    case TAG_CFRAME:
      *filename = "(C)";
      *linedefined = -1;
      break;
    default:
      break;
  }
}
