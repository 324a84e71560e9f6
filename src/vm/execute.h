// The interpreter loop, and the indexing routines it shares with the host
// interface so that both behave alike, fallbacks included.
#ifndef KEL_VM_EXECUTE_H
#define KEL_VM_EXECUTE_H

#include "kel.h"

namespace kel {

struct TFunc;
// The calls the uncounted form makes within one activation before a call
// enters a new one.
constexpr int INLINE_CALLS = 32;
// Runs one activation of f; returns the stack index of its first result.
int kel_execute(TFunc *f, int base);
void getglobal(Word n);      // pushes the global's value ("getglobal" fallback on nil)
void pushsubscript(void);    // t k -> t[k]
void storesubscript(void);   // t k v ->

} // namespace kel

#endif
