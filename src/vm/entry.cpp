// Script entry: kel_dofile and kel_dostring choose between the compiler and
// the chunk loader, run the resulting main function under an error target
// and return a status: 0 success, 1 error (already reported), 2 no file.
#include <stdio.h>
#include "vm/entry.h"
#include "vm/errors.h"
#include "vm/calls.h"
#include "compiler/input.h"
#include "compiler/parser.h"
#include "chunk/format.h"
#include "chunk/undump.h"
#include "runtime/collector.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/fallbacks.h"
#include "runtime/values.h"
#include "runtime/state.h"

namespace kel {

static void report_nothing(void) {}

bool kelI_quietcall(void (*run)(void *), void *context, std::string *message) {
  KelState *S = kel_current;
  Object *handler = &S->fallbacks.kelI_fallBacks[FB_ERROR].handler;
  int saved = kelI_ref(handler, 1);
  set_cfunction(handler, report_nothing);
  std::string kept;
  std::string *outer = S->errors.kept_message;
  S->errors.kept_message = &kept;
  bool done = kelI_protectcall(run, context) == 0;
  S->errors.kept_message = outer;
  *handler = *kelI_getref(saved);
  kel_unref(saved);
  if (message != nullptr) *message = kept;
  return done;
}

bool kelI_compilequietly(TFunc *main, std::string *message) {
  return kelI_quietly([&] { kelI_compilemain(main); }, message);
}

// Created outside any host function, the table stays in the bottom slot of
// the stack, below the outermost frame, for the whole run.
void kelI_storearg(char *const *words, int count) {
  ObjectHandle arg = kel_createtable();
  for (int i = 0; i < count; i++) {
    kel_pushobject(arg);
    kel_pushnumber((Number)(i + 1));
    kel_pushstring(words[i]);
    kel_storesubscript();
  }
  kel_pushobject(arg);
  kel_storeglobal("arg");
}

int kelI_dorun(TFunc *function) {
  KelState *S = kel_current;
  if (S->errors.tools.run != nullptr) S->errors.tools.run(S, function);
  StackState &st = S->stack;
  adjust_top(st.CLS_current.base + 1);
  set_function(st.stack + st.CLS_current.base, function);
  return do_protectedrun(ALL_RESULTS);
}

void kelI_compilemain(TFunc *main) {
  KelState *S = kel_current;
  main->file_name = S->input.kel_parsedfile;
  {
    CollectionsDeferred deferred(S->gc);
    kel_parse(main);
  }
  main->file_name = S->input.kel_parsedfile;
}

StreamHolds kelI_sniffstream(FILE *f) {
  int c = getc(f);
  if (c == CHUNK_ID) {
    // Text and binary modes are the same stream on this system, so the
    // loader reads the open stream as it is, first byte included.
    ungetc(c, f);
    return StreamHolds::CHUNK;
  }
  if (c == '#') {
    while ((c = getc(f)) != EOF && c != '\n') {
    }
  } else if (c != EOF) {
    ungetc(c, f);
  }
  return StreamHolds::SOURCE;
}

// Compiles the open input and runs it as a main function.
int do_protectedmain(void) {
  MainFunction main;
  int status = 0;
  if (kelI_protect([&] {
        kelI_compilemain(&main.record);
        status = kelI_dorun(&main.record);
      }) != 0)
    status = 1;
  return status;
}

// The input just opened on f, a file or a buffer: a chunk when its first
// byte says so, else source text, whose first line is skipped when it
// begins with `#'.  The input is closed on every path.
static int run_input(FILE *f) {
  struct Input {
    ~Input() { kel_closefile(); }
  } input;
  if (kelI_sniffstream(f) == StreamHolds::CHUNK) return kelI_undump(f);
  return do_protectedmain();
}

} // namespace kel

using namespace kel;

// Errors of the chunk loader are not caught here: they unwind through this
// frame, which closes the file, to the caller's protected call.
extern "C" int kel_dofile(const char *filename) {
  api_state();
  FILE *f = kel_openfile(filename);
  if (f == nullptr) return 2;
  return run_input(f);
}

// A buffer is read as a file would be: through a stream over it.  A chunk's
// loader runs under a protected call of its own, so that a host holding a
// malformed chunk gets status 1 as for any other failure.
extern "C" int kel_dobuffer(const char *buff, size_t size, const char *name) {
  api_state();
  if (buff == nullptr && size > 0) return 1;
  if (name == nullptr) name = "(buffer)";
  if (size == 0) { // an empty buffer is an empty source, which no stream can be opened on
    kelI_opentext("");
    kelI_setsourcename(name);
    return do_protectedmain();
  }
  FILE *f = fmemopen(const_cast<char *>(buff), size, "r");
  if (f == nullptr) return 2;
  kelI_openstream(f, name);
  int status = 1;
  if (kelI_protect([&] { status = run_input(f); }) != 0) status = 1;
  return status;
}

extern "C" int kel_dostring(const char *text) {
  api_state();
  if (text == nullptr) return 1;
  kel_openstring(text);
  int status = do_protectedmain();
  kel_closestring();
  return status;
}
