// A host program in C that carries its script compiled in: `kelc -c greet
// greet.kel' writes greet.c, the bytes of the chunk as an array, and the
// program runs them with kel_dobuffer, as it runs source text held in
// memory.  It keeps Kel's type names to themselves (KEL_NO_SHORT_NAMES), as
// a host whose own names would collide with them does.
#define KEL_NO_SHORT_NAMES
#include <stdio.h>
#include <string.h>
#include "kel.h"

typedef double Number; // the host's own, beside Kel's KelNumber

extern const unsigned char greet[];
extern const size_t greet_size;

static void twice(void) {
  KelNumber n = kel_check_number(1, "twice");
  kel_pushnumber(2 * n);
}

int main(void) {
  iolib_open();
  strlib_open();
  mathlib_open();
  kel_pushcfunction(twice);
  kel_storeglobal("twice");
  if (kel_dobuffer((const char *)greet, greet_size, "greet") != 0) return 1;
  KelObjectHandle greeting = kel_getglobal("greeting");
  printf("%s\n", kel_type(greeting) == KEL_TAG_STRING ? kel_getstring(greeting) : "?");

  const char source[] = "return shout(greeting)";
  if (kel_dobuffer(source, strlen(source), "shout") != 0) return 1;
  printf("%s\n", kel_getstring(kel_getparam(1)));

  // A buffer that is neither is reported like any failing source.
  const char broken[] = "\x1bnot a chunk";
  Number status = kel_dobuffer(broken, sizeof broken - 1, "broken");
  printf("status %g\n", status);
  return 0;
}
