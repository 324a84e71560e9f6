// The fourteen built-in functions and the default fallback handlers.  Each is
// a host function: it reads its arguments by handle from the current frame
// and pushes its results.  next, nextvar and setfallback walk the runtime's
// tables, globals and fallbacks through the runtime's own calls.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "lib/builtins.h"
#include "runtime/fallbacks.h"
#include "runtime/memory.h"
#include "runtime/state.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "vm/api.h"
#include "vm/calls.h"

namespace kel {

const LibraryEntry int_funcs[14] = {
    {"assert", kelI_assert},       {"call", kelI_call},
    {"dofile", kel_internaldofile}, {"dostring", kel_internaldostring},
    {"error", kelI_error},         {"getglobal", kelI_getglobal},
    {"next", kel_next},            {"nextvar", kel_nextvar},
    {"print", kelI_print},         {"setfallback", kelI_setfallback},
    {"setglobal", kelI_setglobal}, {"tonumber", kel_obj2number},
    {"tostring", kelI_tostring},   {"type", kelI_type},
};

// ---- the default fallback handlers -------------------------------------------

void errorFB(void) {
  ObjectHandle m = kel_getparam(1);
  if (kel_isstring(m))
    fprintf(stderr, "kel: %s\n", kel_getstring(m));
  else
    fprintf(stderr, "kel: unknown error\n");
}

void indexFB(void) {
  kel_pushnil();
}

void gettableFB(void) {
  kel_error("indexed expression not a table");
}

void arithFB(void) {
  kel_error("unexpected type at conversion to number");
}

void concatFB(void) {
  kel_error("unexpected type at conversion to string");
}

void orderFB(void) {
  kel_error("unexpected type at comparison");
}

void GDFB(void) {}

void funcFB(void) {
  kel_error("call expression not a function");
}

// ---- the built-ins ------------------------------------------------------------

static void check_arg(int condition, const char *name) {
  if (!condition) {
    char message[100];
    snprintf(message, sizeof message, "incorrect argument to function `%s'", name);
    kel_error(message);
  }
}

// Pushes the results of the chunk or function just run; returns their number.
static int passresults(void) {
  int n = 0;
  ObjectHandle h;
  while ((h = kel_getparam(n + 1)) != NOOBJECT) {
    kel_pushobject(h);
    n++;
  }
  return n;
}

// The text of a value as tostring and print show it; the scratch buffer
// holds it until its next use.
static const char *tostring(ObjectHandle h) {
  if (kel_isstring(h)) return kel_getstring(h);
  char *buffer = kelI_buffer(100);
  switch (kel_type(h)) {
  case TAG_FUNCTION:
    snprintf(buffer, 100, "function: %p", kelI_Address(kel_current->stack, h)->value.p);
    break;
  case TAG_CFUNCTION:
    snprintf(buffer, 100, "cfunction: %p", (void *)kel_getcfunction(h));
    break;
  case TAG_TABLE:
    snprintf(buffer, 100, "table: %p", kelI_Address(kel_current->stack, h)->value.p);
    break;
  case TAG_NIL:
    return "nil";
  default:
    snprintf(buffer, 100, "userdata: %p, tag = %d", kel_getuserdata(h), kel_type(h));
    break;
  }
  return buffer;
}

// Runs a chunk for dofile/dostring: on success its results, or the success
// marker when there are none; on failure (already reported) nothing.  A
// limit that ran out stays so, and is raised again as the chunk returns,
// as the next poll would: the script that ran it cannot end as if it had
// not, even where no poll comes after.
static void pass_chunk_results(int status) {
  if (status != 0 && kelI_limitrunout(kel_current->limits)) kelI_pollnow();
  if (status == 0 && passresults() == 0) kel_pushusertag(nullptr, 0);
}

void kelI_assert(void) {
  ObjectHandle v = kel_getparam(1);
  if (v == NOOBJECT || kel_type(v) == TAG_NIL) kel_error("assertion failed!");
}

// call(f, args): the arguments are args[1..n] when args.n is a number (up to
// 256 of them), else the elements before the first nil.
void kelI_call(void) {
  constexpr int MAX_ARGS = 256;
  constexpr int NO_COUNT = MAX_ARGS + 1;
  ObjectHandle f = kel_getparam(1);
  ObjectHandle args = kel_getparam(2);
  check_arg(kel_type(args) == TAG_TABLE, "call");
  check_arg(kel_isfunction(f), "call");
  kel_pushobject(args);
  kel_pushstring("n");
  ObjectHandle n = kel_getsubscript();
  int count = NO_COUNT;
  if (kel_isnumber(n)) {
    double d = kel_getnumber(n);
    count = isnan(d) || d < 0 ? 0 : d > 1e6 ? 1000000 : (int)d;
  }
  ObjectHandle values[MAX_ARGS];
  for (int i = 0; i < count; i++) {
    if (i >= MAX_ARGS) kel_error("argument list too long in function `call'");
    kel_pushobject(args);
    kel_pushnumber((Number)(i + 1));
    values[i] = kel_getsubscript();
    if (count == NO_COUNT && kel_type(values[i]) == TAG_NIL) count = i;
  }
  for (int i = 0; i < count; i++) kel_pushobject(values[i]);
  if (kel_callfunction(f) != 0) kel_error(nullptr); // reported inside already
  passresults();
}

void kel_internaldofile(void) {
  ObjectHandle name = kel_getparam(1);
  if (name != NOOBJECT && !kel_isstring(name)) kel_error("invalid argument to function `dofile'");
  pass_chunk_results(kel_dofile(name == NOOBJECT ? nullptr : kel_getstring(name)));
}

void kel_internaldostring(void) {
  ObjectHandle text = kel_getparam(1);
  if (!kel_isstring(text)) return;
  pass_chunk_results(kel_dostring(kel_getstring(text)));
}

void kelI_error(void) {
  const char *message = kel_getstring(kel_getparam(1));
  kel_error(message ? message : "(no message)");
}

void kelI_getglobal(void) {
  ObjectHandle name = kel_getparam(1);
  check_arg(kel_isstring(name), "getglobal");
  kel_pushobject(kel_getglobal(kel_getstring(name)));
}

void kelI_print(void) {
  ObjectHandle h;
  for (int i = 1; (h = kel_getparam(i)) != NOOBJECT; i++) {
    fputs(tostring(h), stdout);
    fputc('\n', stdout);
  }
}

// Copies of the entry first: a push may grow the stack, never the table.
void kel_next(void) {
  ObjectHandle table = kel_getparam(1), key = kel_getparam(2);
  if (table == NOOBJECT || key == NOOBJECT) kel_error("too few arguments to function `next'");
  if (kel_getparam(3) != NOOBJECT) kel_error("too many arguments to function `next'");
  if (kel_type(table) != TAG_TABLE) kel_error("first argument of function `next' is not a table");
  const StackState &st = kel_current->stack;
  const Node *n = kelI_nextentry(avalue(kelI_Address(st, table)), kelI_Address(st, key));
  if (n == nullptr) return;
  Object k = n->key, v = n->value;
  kelI_pushobject(&k);
  kelI_pushobject(&v);
}

void kel_nextvar(void) {
  ObjectHandle arg = kel_getparam(1);
  if (arg == NOOBJECT) kel_error("too few arguments to function `nextvar'");
  if (kel_getparam(2) != NOOBJECT) kel_error("too many arguments to function `nextvar'");
  int after;
  if (kel_type(arg) == TAG_NIL)
    after = -1;
  else if (kel_isstring(arg))
    after = kelI_findsymbolbyname(kel_getstring(arg)); // may enter a new global, the last
  else {
    kel_error("incorrect argument to function `nextvar'");
    return;
  }
  int i = kelI_nextglobal(after);
  if (i < 0) return;
  const SymbolState &sy = kel_current->symbols;
  Object name, value = sy.kel_table[i].value;
  set_string(&name, sy.kel_table[i].name);
  kelI_pushobject(&name);
  kelI_pushobject(&value);
}

void kelI_setfallback(void) {
  ObjectHandle name = kel_getparam(1), func = kel_getparam(2);
  const char *text = kel_isstring(name) ? kel_getstring(name) : nullptr;
  if (text == nullptr || !kel_isfunction(func))
    kel_error("incorrect argument to function `setfallback'");
  int i = kelI_findfallback(text);
  if (i < 0) kel_error("incorrect argument to function `setfallback'");
  FallbackEntry &entry = kel_current->fallbacks.kelI_fallBacks[i];
  Object previous = entry.handler;
  kelI_pushobject(&previous);
  // Read through the handle after the push: the push may move the stack.
  entry.handler = *kelI_Address(kel_current->stack, func);
}

void kelI_setglobal(void) {
  ObjectHandle name = kel_getparam(1);
  ObjectHandle value = kel_getparam(2);
  check_arg(kel_isstring(name), "setglobal");
  kel_pushobject(value);
  kel_storeglobal(kel_getstring(name));
  kel_pushobject(value);
}

void kel_obj2number(void) {
  ObjectHandle v = kel_getparam(1);
  if (kel_isnumber(v)) kel_pushnumber(kel_getnumber(v));
}

void kelI_tostring(void) {
  kel_pushstring(tostring(kel_getparam(1)));
}

void kelI_type(void) {
  ObjectHandle v = kel_getparam(1);
  if (v == NOOBJECT) kel_error("no parameter to function 'type'");
  int tag = kel_type(v);
  const char *name;
  switch (tag) {
  case TAG_NIL: name = "nil"; break;
  case TAG_NUMBER: name = "number"; break;
  case TAG_STRING: name = "string"; break;
  case TAG_TABLE: name = "table"; break;
  case TAG_FUNCTION:
  case TAG_CFUNCTION: name = "function"; break;
  default: name = "userdata"; break;
  }
  kel_pushstring(name);
  kel_pushnumber((Number)tag);
}

} // namespace kel
