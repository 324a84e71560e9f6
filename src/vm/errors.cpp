// Errors, protected calls and the debugging interface.  kel_error reports
// through the "error" fallback, then unwinds with KelUnwind to the innermost
// protected call, which restores the frame record and cuts the stack back.
#include <stdio.h>
#include <stdlib.h>
#include "vm/errors.h"
#include "vm/stack.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/values.h"

extern "C" {
LineHook kel_linehook = nullptr;
CallHook kel_callhook = nullptr;
}

namespace kel {

ErrorTarget *errorJmp = nullptr;

// An error raised while the "error" fallback runs is reported by the default
// handler instead of calling the fallback again, which could recurse without end.
int reporting = 0;

static void kel_message(const char *s) {
  if (reporting > 0) {
    fprintf(stderr, "kel: %s\n", s);
    return;
  }
  struct Reporting {
    Reporting() { reporting++; }
    ~Reporting() { reporting--; }
  } guard;
  InternedString *ts = kel_createstring(s);
  set_string(top, ts);
  incr_top();
  callFB(FB_ERROR);
}

CallState kelI_savestate(void) {
  return {CLS_current.base, CLS_current.count, CLS_current.first, numCblocks};
}

// Blocks opened inside the call are closed with it: left counted, each error
// in a host function that opened one would bring the limit of ten closer.
void kelI_restorestate(const CallState &state) {
  CLS_current = {state.base, state.count, state.first};
  numCblocks = state.blocks;
  top = stack + CLS_current.base;
  kelI_resetcstack();
}

// Calls the function in slot base with the values above it; afterwards the
// frame reaches its results with kel_getparam.
int do_protectedrun(int wanted) {
  return kelI_protect([wanted] {
    do_call(CLS_current.base + 1, wanted);
    CLS_current.count = stack_index(top) - CLS_current.base;
    CLS_current.first = CLS_current.base;
    CLS_current.base += CLS_current.count;
  });
}

// Runs a hook as if it were a host function with no arguments; whatever it
// pushes is dropped.
struct HookFrame {
  CallFrame saved = CLS_current;
  int saved_top = stack_index(top);
  HookFrame() { CLS_current = {saved_top, 0, saved_top}; }
  ~HookFrame() {
    top = stack + saved_top;
    CLS_current = saved;
  }
};

void lineHook(int line) {
  HookFrame frame;
  kel_linehook(line);
}

void callHook(int base, int tag, int flag) {
  HookFrame frame;
  if (flag == 1) {
    kel_callhook(NOOBJECT, "(return)", 0);
  } else if (tag == TAG_FRAME) {
    TFunc *f = fvalue(stack + base - 1);
    kel_callhook(base, f->file_name, f->line_defined);
  } else {
    kel_callhook(base, "(C)", -1);
  }
}

void kel_travstack(int (*visit)(Object *)) {
  for (Object *o = top - 1; o >= stack; o--) visit(o);
}

// The slot of an active script function, or null: the debugging calls take
// any handle and must not read through one that names no such slot.
static Object *script_frame(ObjectHandle f) {
  Object *o = kelI_slot(f);
  return o != nullptr && o->tag == TAG_FRAME ? o : nullptr;
}

} // namespace kel

using namespace kel;

extern "C" void kel_error(const char *message) {
  if (message != nullptr) kel_message(message);
  if (errorJmp != nullptr) throw KelUnwind{};
  fprintf(stderr, "kel: exit(1). Unable to recover\n");
  exit(1);
}

extern "C" int kel_callfunction(ObjectHandle f) {
  if (kelI_slot(f) == nullptr) return 1; // NOOBJECT, or a handle that names no slot
  open_stack(stack_index(top) - CLS_current.base);
  stack[CLS_current.base] = *kelI_Address(f); // looked up again: opening may move the stack
  return do_protectedrun(ALL_RESULTS);
}

extern "C" int kel_call(const char *name) {
  Word n = kelI_findsymbolbyname(name);
  open_stack(stack_index(top) - CLS_current.base);
  stack[CLS_current.base] = kel_table[n].value;
  return do_protectedrun(ALL_RESULTS);
}

extern "C" ObjectHandle kel_setfallback(const char *name, HostFunction f) {
  adjust_top(CLS_current.base + 1);
  set_cfunction(stack + CLS_current.base, kelI_setfallback);
  kel_pushstring(name);
  kel_pushcfunction(f);
  if (do_protectedrun(1) != 0) return NOOBJECT;
  return kel_getparam(1);
}

extern "C" ObjectHandle kel_stackedfunction(int level) {
  for (Object *o = top - 1; o >= stack; o--) {
    if (o->tag == TAG_FRAME || o->tag == TAG_CFRAME) {
      if (level-- == 0) return stack_index(o) + 1;
    }
  }
  return NOOBJECT;
}

extern "C" int kel_currentline(ObjectHandle f) {
  Object *func = kelI_slot(f), *line = kelI_slot(f + 1);
  return func != nullptr && line != nullptr && line->tag == TAG_LINE ? line->value.line : -1;
}

extern "C" ObjectHandle kel_getlocal(ObjectHandle f, int n, const char **name) {
  *name = nullptr;
  Object *frame = script_frame(f);
  if (frame == nullptr) return NOOBJECT;
  *name = kelI_getlocalname(fvalue(frame), n, kel_currentline(f));
  if (*name == nullptr) return NOOBJECT;
  ObjectHandle local = f + n + 1; // local 1 lies just above the line slot
  if (local > stack_index(top)) {
    *name = nullptr;
    return NOOBJECT;
  }
  return local;
}

extern "C" int kel_setlocal(ObjectHandle f, int n) {
  const char *name;
  ObjectHandle local = kel_getlocal(f, n, &name);
  adjust_top(CLS_current.base + 1);
  Object value = *--top;
  if (local == NOOBJECT) return 0;
  *kelI_Address(local) = value;
  return 1;
}
