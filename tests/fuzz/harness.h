// What the fuzz harnesses share: one interpreter for the whole run, limits
// that stop an input which would run away, and the state put back after
// every input so that each one runs as it would in a fresh interpreter as
// far as a script can tell.
//
// Between inputs a harness restores:
//   - the value of every global that existed after setup (the libraries'
//     functions, _VERSION_), and nil in every global an input added;
//   - the handler of every fallback;
//   - the debug-information switch of the lexer ($debug persists otherwise);
//   - the value stack's growth limit (each recovered overflow raises it);
//   - the step budget, the memory cap and the interrupt;
// and runs every input under a protected call, so the stack, the current
// frame and the open blocks come back as they were.  What inputs leave in
// the heap (strings, tables, function records) is collected after each.  The io
// library is not opened and `dofile' is removed: an input reaches no file,
// command or process.
#ifndef KEL_FUZZ_HARNESS_H
#define KEL_FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>
#include <functional>
#include <string>

namespace fuzz {

// Once per process, from LLVMFuzzerInitialize.
void setup(void);
// Runs body under a protected call with fresh limits, then restores the
// state listed above.  Returns the protected call's status.
int run_input(const std::function<void()> &body);

// The input as a NUL-terminated text, cut at its first NUL as a source is.
std::string text_of(const uint8_t *data, size_t size);

} // namespace fuzz

#endif
