// The built-in functions present before any library is opened.
#ifndef KEL_LIB_BUILTINS_H
#define KEL_LIB_BUILTINS_H

#include "kel.h"

namespace kel {

void kelI_assert(void);
void kel_next(void);
void kel_nextvar(void);
void kelI_setfallback(void);
void kelI_call(void);
void kel_internaldofile(void);
void kel_internaldostring(void);
void kelI_error(void);
void kelI_getglobal(void);
void kelI_print(void);
void kelI_setglobal(void);
void kel_obj2number(void);
void kelI_tostring(void);
void kelI_type(void);

// The 14 built-ins in symbol-index order, entered by kelI_initsymbol.
extern const LibraryEntry int_funcs[14];

} // namespace kel

#endif
