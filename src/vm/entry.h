// Script entry: compile or load, then run a main function under an error target.
#ifndef KEL_VM_ENTRY_H
#define KEL_VM_ENTRY_H

#include "kel.h"

namespace kel {

struct TFunc;
int do_protectedmain(void);
int kelI_dorun(TFunc *function);

} // namespace kel

#endif
