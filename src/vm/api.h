// Internal pushes of the host interface, used by the runtime modules.
#ifndef KEL_VM_API_H
#define KEL_VM_API_H

#include "kel.h"

namespace kel {

void kelI_pushobject(const Object *o);
void kelI_gcFB(const Object *o);

} // namespace kel

#endif
