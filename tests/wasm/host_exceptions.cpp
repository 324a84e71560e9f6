// Errors and exceptions through the WebAssembly build's unwinding, as a host
// program sees them: an error of a host function, reported through the
// error fallback, stopped by a protected call in the script and by the
// host's own; and a
// C++ exception of the host's own, thrown by a host function, passing
// through scripts, dostring and a protected call to the host's handler, which
// may do so for ever (every frame and block unwound each time).  Prints
// what differs and exits 1, or exits 0.
#include <stdio.h>
#include <string.h>
#include <stdexcept>
#include <string>
#include "kel.h"

static int failures = 0;
static void expect(bool ok, const char *what, const char *detail = "") {
  if (ok) return;
  printf("FAILED: %s %s\n", what, detail);
  failures++;
}

static std::string reported;
static void record_error(void) { reported += kel_getstring(kel_getparam(1)); }

static void raise_error(void) { kel_error("from a host function"); }

static void throw_it(void) {
  kel_beginblock();
  kel_pushstring("left in a block");
  throw std::runtime_error("from the host");
}

int main() {
  kel_setfallback("error", record_error);
  kel_pushcfunction(raise_error);
  kel_storeglobal("raise_error");
  kel_pushcfunction(throw_it);
  kel_storeglobal("throw_it");

  // An error, reported once: stopped by the protected call of a dostring
  // inside the script, which goes on, and left to the host's own call.
  expect(kel_dostring("ok = dostring('raise_error()') after = 1") == 0, "the script goes on");
  expect(kel_getnumber(kel_getglobal("after")) == 1 && kel_getstring(kel_getglobal("ok")) == nullptr,
         "dostring's result");
  expect(reported == "from a host function", "the report", reported.c_str());
  reported.clear();
  expect(kel_dostring("local t = {} call(raise_error, {})") == 1, "an error's status");
  expect(reported == "from a host function", "the report", reported.c_str());

  // A host exception, from each depth, many times over.
  const char *sources[] = {"throw_it()", "function f(n) if n == 0 then throw_it() end f(n - 1) end dostring('f(50)')",
                           "call(dostring, {'throw_it()'})"};
  for (const char *source : sources) {
    for (int i = 0; i < 5000; i++) {
      reported.clear();
      std::string caught;
      kel_beginblock();
      try {
        kel_dostring(source);
      } catch (const std::runtime_error &e) {
        caught = e.what();
      }
      kel_endblock();
      if (caught != "from the host" || !reported.empty()) {
        expect(false, source, caught.c_str());
        break;
      }
    }
  }
  expect(kel_dostring("x = 1 + 1") == 0 && kel_getnumber(kel_getglobal("x")) == 2, "the interpreter goes on");
  return failures == 0 ? 0 : 1;
}
