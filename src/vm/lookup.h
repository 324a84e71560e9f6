// Missing keys looked up through an "index" handler whose code only reads:
// such a handler runs on a small evaluator of its entries instead of as a
// call, where nothing could tell the two apart, and the lookups it makes of
// its own (up a chain of classes) are kept until a table they read changes.
#ifndef KEL_VM_LOOKUP_H
#define KEL_VM_LOOKUP_H

#include <stdint.h>
#include "kel.h"

namespace kel {

struct Ins;
struct TFunc;

// What TFunc::reads tells of a function's internal form.  It only reads
// where it takes a fixed number of parameters and runs nothing but pushes of
// locals, constants and globals, table reads, stores into its own locals,
// equality, order and arithmetic, jumps and returns; whatever of that would
// run other code, allocate or fail (a fallback, a conversion to text, an
// error) the evaluator leaves to the call.  Of those, the usual handler of a
// chain of classes,
//     function inherit(t, k) if k == "parent" then return nil end
//       local p = t.parent if p then return p[k] end end
// (any stop key and link field, with or without line records), it runs
// without looking at the entries.
enum : uint8_t { READS_NOT = 0, READS_ONLY, READS_CHAIN };
// Sets f->reads (and the chain's constants) from f's internal form.
void kelI_readsshape(TFunc *f);

// t k below `top', with k missing from the table t, where the "index"
// fallback's handler is the script function h whose form only reads
// (h->reads): its result in t's place, as the call would give it, and true.
// False, with nothing changed, where the call must run: a hook or a limit
// could see it, it would grow the value stack, need more than `frames' nested
// activations within the caller's, meet the host stack's bound or poll the
// interrupt, or its code takes a path outside the evaluator's reach.  The
// polls the calls and their backward jumps would make are counted as they
// would count them.
bool kelI_lookupmissing(KelState *S, TFunc *h, Object *top, int frames);

// The lookups kept: those a handler's run made of its own (a class's, up the
// chain), and any made of a table that such a lookup read.  Each holds what
// the calls would have counted (their polls, how deep they nested), so that
// one found counts the same.  A lookup that read a global is not kept (nor
// any that used it): nothing marks a global.  Every table a kept lookup read is marked
// (Table::watched); a store into one forgets them all, and so does a
// collection, which may free what they name (TableState::watched_changes).
struct KeptLookup;
struct LookupState {
  KeptLookup *kept; // LOOKUPS_KEPT entries, made on first use
};
void kelI_closelookups(LookupState &ls);

} // namespace kel

#endif
