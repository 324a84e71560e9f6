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
// Runs the script function in slot base - 1 in an activation of its own,
// with the arguments from base to the top; returns the stack index of its
// first result.
int kel_execute(int base);
void getglobal(Word n);      // pushes the global's value ("getglobal" fallback on nil)
void pushsubscript(void);    // t k -> t[k]
void storesubscript(void);   // t k v ->

} // namespace kel

#endif
