// The mark-and-sweep collector and its trigger.
#ifndef KEL_RUNTIME_COLLECTOR_H
#define KEL_RUNTIME_COLLECTOR_H

#include "kel.h"

namespace kel {

extern unsigned int block;   // collection threshold
extern unsigned int nentity; // entities counted, less those reclaimed
extern unsigned int gc_cycles; // completed collections, so callers can tell one ran
extern bool gc_running;

int kel_markobject(Object *o);
int kelI_ismarked(const Object *o);
int kelI_collectgarbage(void);
void kel_pack(void);

} // namespace kel

#endif
