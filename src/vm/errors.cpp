// Errors, protected calls and the debugging interface.  kel_error reports
// through the "error" fallback, then unwinds with KelUnwind to the innermost
// protected call, which restores the frame record and cuts the stack back.
#include <stdio.h>
#include <stdlib.h>
#include "vm/errors.h"
#include "vm/calls.h"
#include "runtime/fallbacks.h"
#include "lib/builtins.h"
#include "runtime/functions.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/values.h"
#include "runtime/state.h"

namespace kel {

// An error raised while the "error" fallback runs is reported by the default
// handler instead of calling the fallback again, which could recurse without end.
static void kel_message(KelState *S, const char *s) {
  ErrorState &es = S->errors;
  if (es.reporting > 0) {
    fprintf(stderr, "kel: %s\n", s);
    return;
  }
  struct Reporting {
    ErrorState &es;
    explicit Reporting(ErrorState &e) : es(e) { es.reporting++; }
    ~Reporting() { es.reporting--; }
  } guard(es);
  InternedString *ts = kel_createstring(s);
  set_string(S->stack.top, ts);
  incr_top(S->stack);
  // The tool reads the interned copy: what it runs may reuse the buffer
  // that the message was made in.
  if (es.kept_message != nullptr) {
    if (es.kept_message->empty()) *es.kept_message = ts->text;
  } else if (es.tools.error != nullptr) {
    es.tools.error(S, ts->text);
  }
  callFB(FB_ERROR);
}

CallState kelI_savestate(void) {
  const StackState &st = kel_current->stack;
  return {st.CLS_current.base, st.CLS_current.count, st.CLS_current.first, st.numCblocks};
}

// Blocks opened inside the call are closed with it: left counted, each error
// in a host function that opened one would bring the limit of ten closer.
// An overflow of the value stack that has unwound leaves the limit as it
// was configured.
void kelI_restorestate(const CallState &state) {
  StackState &st = kel_current->stack;
  st.CLS_current = {state.base, state.count, state.first};
  st.numCblocks = state.blocks;
  st.top = st.stack + st.CLS_current.base;
  kelI_settlestack(st);
  kelI_resetcstack();
}

int kelI_protectcall(void (*run)(void *), void *context) {
  KelState *S = kel_current;
  struct Target {
    ErrorState &es;
    ErrorTarget target{es.errorJmp};
    explicit Target(ErrorState &e) : es(e) { es.errorJmp = &target; }
    ~Target() { es.errorJmp = target.previous; }
  } scope(S->errors);
  CallState saved = kelI_savestate();
  try {
    run(context);
    return 0;
  } catch (KelUnwind &unwind) {
    // A host function may have left another state current.
    kel_current = S;
    if (unwind.state == S) {
      kelI_restorestate(saved);
      return 1;
    }
    // Another state's error passes on.  Leaving this state's last
    // protected call, it abandons whatever host code of the other state
    // did here since it made this state current (blocks opened around the
    // call included): the state is back at that host frame.
    kelI_restorestate(scope.target.previous == nullptr ? S->errors.entry : saved);
    throw;
  } catch (...) {
    // An exception of the host's own, thrown by a host function: the
    // interpreter's frames unwind as for an error, and it goes on to the
    // host's handler.
    kel_current = S;
    kelI_restorestate(saved);
    throw;
  }
}

// Calls the function in slot base with the values above it; afterwards the
// frame reaches its results with kel_getparam.
int do_protectedrun(int wanted) {
  StackState &st = kel_current->stack;
  return kelI_protect([&st, wanted] {
    do_call(st.CLS_current.base + 1, wanted);
    st.CLS_current.count = stack_index(st, st.top) - st.CLS_current.base;
    st.CLS_current.first = st.CLS_current.base;
    st.CLS_current.base += st.CLS_current.count;
  });
}

HookFrame::HookFrame(KelState *state)
    : S(state), saved(state->stack.CLS_current), saved_top(stack_index(state->stack, state->stack.top)) {
  S->stack.CLS_current = {saved_top, 0, saved_top};
}

HookFrame::~HookFrame() {
  kel_current = S;
  S->stack.top = S->stack.stack + saved_top;
  S->stack.CLS_current = saved;
}

void lineHook(int line) {
  KelState *S = kel_current;
  if (S->errors.tools.hooks_unframed) {
    S->errors.linehook(line);
    kel_current = S;
    return;
  }
  HookFrame frame(S);
  S->errors.linehook(line);
}

[[gnu::always_inline]] static inline void run_callhook(KelState *S, int base, int tag, int flag) {
  CallHook hook = S->errors.callhook;
  if (flag == 1) {
    hook(NOOBJECT, "(return)", 0);
  } else if (tag == TAG_FRAME) {
    TFunc *f = fvalue(S->stack.stack + base - 1);
    hook(base, f->file_name, f->line_defined);
  } else {
    hook(base, "(C)", -1);
  }
}

void callHook(int base, int tag, int flag) {
  KelState *S = kel_current;
  if (S->errors.tools.hooks_unframed) {
    run_callhook(S, base, tag, flag);
    kel_current = S;
    return;
  }
  HookFrame frame(S);
  run_callhook(S, base, tag, flag);
}

static void no_line_hook(int) {}

void kelI_countinglines(KelState *S, ToolHooks::Counting counting) {
  S->errors.tools.counting = counting;
  S->errors.linehook = no_line_hook;
}

// The slot of an active script function, or null: the debugging calls take
// any handle and must not read through one that names no such slot.
static Object *script_frame(const StackState &st, ObjectHandle f) {
  Object *o = kelI_slot(st, f);
  return o != nullptr && o->tag == TAG_FRAME ? o : nullptr;
}

} // namespace kel

using namespace kel;

extern "C" void kel_error(const char *message) {
  KelState *S = api_state();
  if (message != nullptr) kel_message(S, message);
  if (S->errors.errorJmp != nullptr) throw KelUnwind{S};
  fprintf(stderr, "kel: exit(1). Unable to recover\n");
  exit(1);
}

extern "C" int kel_callfunction(ObjectHandle f) {
  StackState &st = api_state()->stack;
  if (kelI_slot(st, f) == nullptr) return 1; // NOOBJECT, or a handle that names no slot
  open_stack(stack_index(st, st.top) - st.CLS_current.base);
  st.stack[st.CLS_current.base] = *kelI_Address(st, f); // looked up again: opening may move the stack
  return do_protectedrun(ALL_RESULTS);
}

extern "C" int kel_call(const char *name) {
  KelState *S = api_state();
  StackState &st = S->stack;
  Word n = kelI_findsymbolbyname(name);
  open_stack(stack_index(st, st.top) - st.CLS_current.base);
  st.stack[st.CLS_current.base] = S->symbols.kel_table[n].value;
  return do_protectedrun(ALL_RESULTS);
}

extern "C" ObjectHandle kel_setfallback(const char *name, HostFunction f) {
  StackState &st = api_state()->stack;
  adjust_top(st.CLS_current.base + 1);
  set_cfunction(st.stack + st.CLS_current.base, kelI_setfallback);
  kel_pushstring(name);
  kel_pushcfunction(f);
  if (do_protectedrun(1) != 0) return NOOBJECT;
  return kel_getparam(1);
}

extern "C" ObjectHandle kel_stackedfunction(int level) {
  StackState &st = api_state()->stack;
  for (Object *o = st.top - 1; o >= st.stack; o--) {
    if (o->tag == TAG_FRAME || o->tag == TAG_CFRAME) {
      if (level-- == 0) return stack_index(st, o) + 1;
    }
  }
  return NOOBJECT;
}

extern "C" int kel_currentline(ObjectHandle f) {
  StackState &st = api_state()->stack;
  Object *func = kelI_slot(st, f), *line = kelI_slot(st, f + 1);
  return func != nullptr && line != nullptr && line->tag == TAG_LINE ? line->value.line : -1;
}

extern "C" ObjectHandle kel_getlocal(ObjectHandle f, int n, const char **name) {
  *name = nullptr;
  StackState &st = api_state()->stack;
  Object *frame = script_frame(st, f);
  if (frame == nullptr) return NOOBJECT;
  *name = kelI_getlocalname(fvalue(frame), n, kel_currentline(f));
  if (*name == nullptr) return NOOBJECT;
  ObjectHandle local = f + n + 1; // local 1 lies just above the line slot
  if (local > stack_index(st, st.top)) {
    *name = nullptr;
    return NOOBJECT;
  }
  return local;
}

extern "C" int kel_setlocal(ObjectHandle f, int n) {
  StackState &st = api_state()->stack;
  const char *name;
  ObjectHandle local = kel_getlocal(f, n, &name);
  adjust_top(st.CLS_current.base + 1);
  Object value = *--st.top;
  if (local == NOOBJECT) return 0;
  *kelI_Address(st, local) = value;
  return 1;
}

// How a reader finds the function: by the fallback or the global that
// holds it (the one the search looks for is the debug record's).
static int checkfunc(Object *o) {
  const Object *functofind = kel_current->errors.functofind;
  if (o->tag == TAG_FUNCTION)
    return (functofind->tag == TAG_FUNCTION || functofind->tag == TAG_FRAME) &&
           fvalue(functofind) == fvalue(o);
  if (o->tag == TAG_CFUNCTION)
    return (functofind->tag == TAG_CFUNCTION || functofind->tag == TAG_CFRAME) &&
           functofind->value.f == o->value.f;
  return 0;
}

extern "C" const char *kel_getobjname(ObjectHandle h, const char **name) {
  *name = nullptr;
  KelState *S = api_state();
  Object *slot = kelI_slot(S->stack, h);
  if (slot == nullptr) return "";
  Object o = *slot;
  S->errors.functofind = &o;
  if ((*name = kelI_travfallbacks(checkfunc)) != nullptr) return "fallback";
  if ((*name = kel_travsymbol(checkfunc)) != nullptr) return "global";
  return "";
}

extern "C" void kel_funcinfo(ObjectHandle h, const char **filename, int *linedefined) {
  Object *o = kelI_slot(api_state()->stack, h);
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

extern "C" LineHook *kel_linehookref(void) { return &api_state()->errors.linehook; }
extern "C" CallHook *kel_callhookref(void) { return &api_state()->errors.callhook; }
