// Internal pushes of the host interface, used by the runtime modules.
#ifndef KEL_VM_API_H
#define KEL_VM_API_H

#include <stddef.h>
#include "kel.h"

namespace kel {

void kelI_pushobject(const Object *o);
void kelI_gcFB(const Object *o);
// kel_pushstring for a NUL-terminated text whose length the caller knows.
void kelI_pushlstring(const char *s, size_t length);

} // namespace kel

#endif
