// The mark-and-sweep collector and its trigger.
#ifndef KEL_RUNTIME_COLLECTOR_H
#define KEL_RUNTIME_COLLECTOR_H

#include "kel.h"

namespace kel {

extern unsigned int block;   // collection threshold
extern unsigned int nentity; // entities counted, less those reclaimed
extern unsigned int gc_cycles; // completed collections, so callers can tell one ran
extern bool gc_running;
// Above 0 while the compiler runs; see kel_pack.
extern int gc_defer_code;

// The mark value tables receive: 1 while marking from the roots, 2 while
// marking again after a gc fallback ran code (that pass leaves strings alone).
extern int gc_mark_value;
// Set for a cycle whose gc fallback is not the default: code runs inside it.
extern bool gc_foreign_code;

int kel_markobject(Object *o);
// The second marking pass: the roots, then the tables listed before `stop'
// (those created while the gc fallback ran, which survive this cycle).
struct Table;
void kelI_remark(Table *stop);
int kelI_ismarked(const Object *o);
int kelI_collectgarbage(void);
void kel_pack(void);
// Whether the next kel_pack collects and its gc fallback runs host or script
// code, which may reuse any scratch buffer a caller's text lies in.
bool kelI_packmayruncode(void);

} // namespace kel

#endif
