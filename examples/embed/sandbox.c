// A host program in C that runs a script it does not trust: the io library
// is opened for its error report, and then every function that reaches
// outside the interpreter is removed, with the built-in dofile; the script
// runs under a budget and a memory cap.  close_the_doors is the helper the
// embedding guide shows.
#include <stdio.h>
#include "kel.h"

// The functions that touch files, commands, the process, its environment or
// its standard input.
static void close_the_doors(void) {
  static const char *const doors[] = {
      "dofile",   "execute", "remove",  "rename", "tmpname", "readfrom", "writeto",
      "writetox", "appendto", "read",   "debug",  "exit",    "getenv",
  };
  for (size_t i = 0; i < sizeof doors / sizeof doors[0]; i++) {
    kel_pushnil();
    kel_storeglobal(doors[i]);
  }
}

// The report of an error, on standard output with everything else.
static void report(void) {
  const char *message = kel_getstring(kel_getparam(1));
  printf("error: %s\n", message != NULL ? message : "?");
}

static const char *untrusted =
    "local closed = 0\n"
    "local doors = {'dofile', 'execute', 'remove', 'rename', 'tmpname', 'readfrom', 'writeto',\n"
    "               'writetox', 'appendto', 'read', 'debug', 'exit', 'getenv'}\n"
    "local i = 1\n"
    "while doors[i] do\n"
    "  if not getglobal(doors[i]) then closed = closed + 1 end\n"
    "  i = i + 1\n"
    "end\n"
    "print(closed .. ' doors closed, ' .. strupper('strings') .. ' and ' .. sqrt(16) .. ' still there')\n"
    "execute('echo should not run')\n";

int main(void) {
  iolib_open();
  strlib_open();
  mathlib_open();
  close_the_doors();
  kel_setfallback("error", report);
  kel_setsteplimit(1000000);
  kel_setmemorylimit(kel_memoryused() + (4u << 20));
  int status = kel_dostring(untrusted);
  kel_setsteplimit(-1);
  kel_setmemorylimit(0);
  printf("status %d\n", status);
  return 0;
}
