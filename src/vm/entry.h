// Script entry: compile or load, then run a main function under an error target.
#ifndef KEL_VM_ENTRY_H
#define KEL_VM_ENTRY_H

#include <string>
#include <type_traits>
#include "kel.h"

namespace kel {

struct TFunc;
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
