// Checking a source with the real compiler, in a state of its own that is
// made for the check and closed after it, so that nothing of one check
// (globals, constants, function records, a $debug pragma) reaches the next.
// Nothing of the source runs: it is only compiled.  The compile is bounded:
// a memory cap, and a time limit that a watchdog thread enforces through the
// state's interrupt, which the reader polls.
#ifndef KEL_TOOLS_LSP_CHECK_H
#define KEL_TOOLS_LSP_CHECK_H

#include <stddef.h>
#include <stdint.h>
#include <string>

namespace kel::lsp {

struct Watchdog;

struct CheckLimits {
  size_t memory;   // bytes the compile may hold
  double seconds;  // wall-clock time it may take
};

struct CheckResult {
  bool ok;
  std::string message; // the error as kel prints it after "kel: "
  // Where the compiler stopped: the end of the last token it read (the
  // size of the text at its end).
  uint32_t stop;
  bool limit;          // stopped by a limit, not by an error of the source
};

// name: the source's name as messages show it.
CheckResult check_source(const std::string &text, const char *name, const CheckLimits &limits,
                         Watchdog *watchdog);

// The thread that interrupts a compile past its time.  One per server.
Watchdog *start_watchdog(void);
void stop_watchdog(Watchdog *w);

} // namespace kel::lsp

#endif
