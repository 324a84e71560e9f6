// Line coverage (kel --coverage FILE): how often each line that holds code
// ran, for every source a state compiles while it is attached, written as
// an lcov tracefile that lcov and genhtml read.
#ifndef KEL_TOOLS_COVERAGE_H
#define KEL_TOOLS_COVERAGE_H

#include <string>
#include "kel.h"

namespace kel {

// Attaches coverage to the current state: from now on every source is
// compiled with line records, and each line that runs is counted.  The
// tracefile goes to path when coverage_finish is called, or when the
// script ends the process with exit.  False when another tool is attached.
bool coverage_start(const char *path);
// Writes the tracefile and detaches; false (with the reason) when it
// cannot be written.
bool coverage_finish(std::string *error);

} // namespace kel

#endif
