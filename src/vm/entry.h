// Script entry: compile or load, then run a main function under an error target.
#ifndef KEL_VM_ENTRY_H
#define KEL_VM_ENTRY_H

#include "kel.h"
#include "runtime/functions.h"

namespace kel {

// A main function that lives for one compile (and run): never on the
// collector's list, its code, scopes and the records its chunk brought
// freed with it on every path.
struct MainFunction {
  TFunc record;
  MainFunction() { kelI_initTFunc(&record); }
  ~MainFunction() {
    kelI_releasechunk(&record);
    kelI_freebody(&record);
  }
};

int do_protectedmain(void);
int kelI_dorun(TFunc *function);

} // namespace kel

#endif
