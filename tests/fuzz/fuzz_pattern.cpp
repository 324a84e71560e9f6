// Fuzzes the pattern functions: an input is a subject, a pattern and a
// replacement separated by NUL bytes (missing parts are empty), passed to
// strfind, gsub (with the replacement as a string and as a function), strset
// and format (the pattern as the format string) through the host interface,
// all in the one state of the input.
#include <string.h>
#include "harness.h"
#include "kel.h"

static const char *part(const uint8_t *&p, const uint8_t *end, std::string *out) {
  const uint8_t *nul = (const uint8_t *)memchr(p, 0, (size_t)(end - p));
  const uint8_t *stop = nul ? nul : end;
  out->assign((const char *)p, (size_t)(stop - p));
  p = nul ? nul + 1 : end;
  return out->c_str();
}

// A replacement function that returns its second capture (or nothing).
static void second_capture(void) {
  ObjectHandle c = kel_getparam(2);
  if (c != NOOBJECT) kel_pushobject(c);
}

// Each call protected on its own (kel_call), so that one that fails leaves
// the others to run, in a block of its own that takes its results away.
static void call(const char *name, std::initializer_list<const char *> args, bool function_last = false) {
  kel_beginblock();
  for (const char *a : args) kel_pushstring(a);
  if (function_last) kel_pushcfunction(second_capture);
  kel_call(name);
  kel_endblock();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *p = data, *end = data + size;
  std::string subject, pattern, replacement;
  const char *s = part(p, end, &subject), *pat = part(p, end, &pattern), *r = part(p, end, &replacement);
  fuzz::run_input(data, size, [&] {
    call("strfind", {s, pat});
    call("strfind", {s, pat, "2"});
    call("gsub", {s, pat, r});
    call("gsub", {s, pat}, true);
    call("strset", {pat});
    call("format", {pat, s, "12.5", r, "-3"});
  });
  return 0;
}
