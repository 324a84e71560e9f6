// Library support: registration of a library's host functions as globals,
// argument checks with the one "incorrect argument" message, and the library
// string buffer in which string results are assembled before being interned.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "kel.h"
#include "runtime/state.h"
#include "lib/libsupport.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/values.h"
#include "vm/calls.h"

namespace kel {

static const char *const BUFFER_FILE = "src/lib/libsupport.cpp";

// Grows only when asked for more than it holds, and then to exactly the
// size asked: callers that know their need (openspace) get no slack.  It
// never holds more than the longest string and its NUL.  Kept out of
// kelI_addchar, whose every call would otherwise pay for its frame.
[[gnu::noinline]] static char *grow_strbuffer(unsigned long size) {
  LBuffer &lb = kel_current->lbuffer;
  kelI_checklength(size - 1);
  lb.text = (char *)kelI_reallocat(lb.text, size, BUFFER_FILE, __LINE__);
  lb.capacity = size;
  return lb.text;
}

char *kel_strbuffer(unsigned long size) {
  LBuffer &lb = kel_current->lbuffer;
  if (size > lb.capacity) return grow_strbuffer(size);
  return lb.text;
}

// Room for n bytes after the text being built; length is left unchanged, so
// the room also serves as scratch space that the build then ignores.
static inline char *open_room(LBuffer &lb, unsigned long n) {
  unsigned long long needed = (unsigned long long)lb.length + n;
  if (needed > MAX_STRING_LENGTH) kelI_checklength(needed); // raises
  if (needed > lb.capacity) grow_strbuffer((unsigned long)needed);
  return lb.text + lb.length;
}

char *openspace(unsigned long n) { return open_room(kel_current->lbuffer, n); }

// Appending the zero byte both terminates the text and empties the buffer:
// that one call opens a build (discarding an interrupted one) and ends it.
// A full buffer grows out of line (and adds the byte there too), so that the
// common call needs no frame.
static char *put_char(LBuffer &lb, int c) {
  lb.text[lb.length++] = (char)c;
  if (c == 0) lb.length = 0;
  return lb.text;
}

[[gnu::noinline]] static char *add_to_full(int c) {
  LBuffer &lb = kel_current->lbuffer;
  size_t grown = lb.capacity == 0 ? 100 : 2 * lb.capacity;
  if (grown > MAX_STRING_LENGTH + 1) grown = MAX_STRING_LENGTH + 1; // the last doubling stops there
  grow_strbuffer(grown > lb.length ? grown : lb.length + 1);
  return put_char(lb, c);
}

char *kelI_addchar(int c) {
  LBuffer &lb = kel_current->lbuffer;
  if (lb.length >= lb.capacity) return add_to_full(c);
  return put_char(lb, c);
}

void addnchar(const char *s, unsigned long n) {
  LBuffer &lb = kel_current->lbuffer;
  if (n == 0) return;
  kelI_pollfor(kel_current->limits, n / POLL_BYTES); // a long copy counts as the polls it would take
  memcpy(open_room(lb, n), s, n);
  lb.length += n;
}

void addstr(const char *s) { addnchar(s, strlen(s)); }

int to_int32_outside(Number n) {
  if (isnan(n)) return 0;
  return n > 0 ? INT32_MAX : INT32_MIN;
}

void kelI_closelbuffer(LBuffer &lb) { kelI_free(lb.text); }

} // namespace kel

using namespace kel;

extern "C" void kelI_openlib(const LibraryEntry *entries, int count) {
  for (int i = 0; i < count; i++) {
    kel_pushcfunction(entries[i].func);
    kel_storeglobal(entries[i].name);
  }
}

extern "C" void kel_arg_check(int condition, const char *fname) {
  if (!condition) {
    char message[100];
    snprintf(message, sizeof message, "incorrect argument to function `%s'", fname);
    kel_error(message);
  }
}

// The argument checks first look at the parameter's slot itself: a value
// that already has the wanted type needs no handle, test or conversion.  The
// other cases are out of line, so that the common one needs no frame.
[[gnu::noinline]] static const char *check_string_slow(int n, const char *fname) {
  ObjectHandle h = kel_getparam(n);
  kel_arg_check(kel_isstring(h), fname);
  return kel_getstring(h);
}

extern "C" const char *kel_check_string(int n, const char *fname) {
  KEL_API_STATE(S, kel_check_string, n, fname);
  if (const Object *o = kelI_param(S->stack, n); o != nullptr && o->tag == TAG_STRING) return svalue(o)->text;
  return check_string_slow(n, fname);
}

extern "C" const char *kel_opt_string(int n, const char *deflt, const char *fname) {
  KEL_API_STATE(S, kel_opt_string, n, deflt, fname);
  if (kelI_param(S->stack, n) == nullptr) return deflt;
  return kel_check_string(n, fname);
}

[[gnu::noinline]] static Number check_number_slow(int n, const char *fname) {
  ObjectHandle h = kel_getparam(n);
  kel_arg_check(kel_isnumber(h), fname);
  return kel_getnumber(h);
}

extern "C" Number kel_check_number(int n, const char *fname) {
  KEL_API_STATE(S, kel_check_number, n, fname);
  if (const Object *o = kelI_param(S->stack, n); o != nullptr && o->tag == TAG_NUMBER) return nvalue(o);
  return check_number_slow(n, fname);
}

[[gnu::noinline]] static int opt_number_slow(int n, const char *fname) {
  return to_int32(check_number_slow(n, fname));
}

extern "C" int kel_opt_number(int n, int deflt, const char *fname) {
  KEL_API_STATE(S, kel_opt_number, n, deflt, fname);
  const Object *o = kelI_param(S->stack, n);
  if (o == nullptr) return deflt;
  if (o->tag == TAG_NUMBER) return to_int32(nvalue(o));
  return opt_number_slow(n, fname);
}
