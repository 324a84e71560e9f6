// A host program in C that embeds Kel: it registers a host function, runs a
// script from source, then calls a script function and reads its results.
#include <stdio.h>
#include "kel.h"

// average(x1, x2, ...): the mean of its numeric arguments, and their count.
static void average(void) {
  Number sum = 0;
  int n = 0;
  ObjectHandle h;
  while ((h = kel_getparam(n + 1)) != NOOBJECT) {
    kel_arg_check(kel_isnumber(h), "average");
    sum += kel_getnumber(h);
    n++;
  }
  kel_pushnumber(n > 0 ? sum / n : 0);
  kel_pushnumber((Number)n);
}

static const char *script =
    "function describe(name, ...)\n"
    "  local mean, count = call(average, arg)\n"
    "  return name .. ': ' .. count .. ' values, mean ' .. mean, count\n"
    "end\n";

int main(void) {
  iolib_open();
  strlib_open();
  mathlib_open();
  kel_pushcfunction(average);
  kel_storeglobal("average");
  if (kel_dostring(script) != 0) return 1;

  kel_pushstring("scores");
  kel_pushnumber(3);
  kel_pushnumber(4);
  kel_pushnumber(8);
  if (kel_call("describe") != 0) return 1;
  printf("%s\n", kel_getstring(kel_getparam(1)));
  printf("count %g\n", kel_getnumber(kel_getparam(2)));

  // An error inside a protected call is reported and the host carries on.
  kel_pushstring("bad");
  kel_pushstring("x");
  int status = kel_call("describe");
  printf("status %d\n", status);
  return 0;
}
