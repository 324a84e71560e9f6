// Script entry: compile or load, then run a main function under an error target.
#ifndef KEL_VM_ENTRY_H
#define KEL_VM_ENTRY_H

#include <stdio.h>
#include <string>
#include <type_traits>
#include "kel.h"
#include "runtime/functions.h"

namespace kel {

// A main function: the record its runner holds for one compilation (or
// load) and run, never on the collector's list; its code, its scopes and
// the records its chunk brought that its code never pushed are freed with
// it, on every path.
struct MainFunction {
  TFunc record;
  MainFunction() { kelI_initTFunc(&record); }
  ~MainFunction() {
    kelI_releasechunk(&record);
    kelI_freebody(&record);
  }
  MainFunction(const MainFunction &) = delete;
  MainFunction &operator=(const MainFunction &) = delete;
};

// Compiles the open input into main, named for the source (before, and
// again after: a pragma may rename it), with collections deferred meanwhile.
// A compile error unwinds to the caller's protected call.
void kelI_compilemain(TFunc *main);

// What a script's stream holds, told by its first byte: a chunk (the byte
// is left unread, for the loader), or source text, whose first line is
// skipped when it begins with `#' (a line for the system's program loader,
// not counted: the line after it is line 1).
enum class StreamHolds { CHUNK, SOURCE };
StreamHolds kelI_sniffstream(FILE *f);

int do_protectedmain(void);
int kelI_dorun(TFunc *function);
// The global table `arg': the words after a script's name, from 1 on.
void kelI_storearg(char *const *words, int count);
// Runs body under a protected call without reporting an error: meanwhile
// the "error" fallback is a handler that says nothing, while a locked
// reference keeps the usual one from the collector.  False when an error
// unwound to it, with the first error's text in *message (if given).
bool kelI_quietcall(void (*run)(void *), void *context, std::string *message);
template <class Body>
bool kelI_quietly(Body &&body, std::string *message) {
  using B = std::remove_reference_t<Body>;
  return kelI_quietcall([](void *context) { (*(B *)context)(); }, (void *)&body, message);
}
// Compiles the open input into *main quietly; nothing runs.
bool kelI_compilequietly(TFunc *main, std::string *message);

} // namespace kel

#endif
