// The profiler (kel --profile FILE): per function and per line, the
// instructions executed (counted, so the same on every run), the calls, and
// the time by sampling.  The call tree goes to FILE as collapsed stacks
// weighted by instructions (what flame-graph tools and speedscope read);
// a summary sorted by own instructions goes to standard error.
#ifndef KEL_TOOLS_PROFILE_H
#define KEL_TOOLS_PROFILE_H

#include <string>
#include "kel.h"

namespace kel {

// Attaches the profiler to the current state, before anything runs: from
// now on sources are compiled with line records and every instruction is
// counted (a budget no run exhausts, unless the host set one).  The profile
// is written by profile_finish, or when the script ends the process with
// exit.  False when another tool is attached.
bool profile_start(const char *path);
// Writes the stacks and the summary and detaches; false (with the reason)
// when the file cannot be written.
bool profile_finish(std::string *error);

} // namespace kel

#endif
