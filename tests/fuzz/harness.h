// What the fuzz harnesses share: a new interpreter state for every input,
// closed after it, so that each input runs as in a fresh interpreter and
// whatever it leaves (globals, fallbacks, the stack's growth, the lexer's
// debug switch, the heap) goes with its state; a leak of the close shows up
// as one of the input.
//
// An input runs under a time limit on the interrupt, a memory cap and, for
// one input in eight (chosen by its last byte), a large step budget as well:
// most inputs run the interpreter's uncounted form, with its
// superinstructions, inline frames and joined chains of `..', and the rest
// its counted form.  The state has the string and maths libraries; the io
// library is not opened and `dofile' is removed: an input reaches no file,
// command or process.
#ifndef KEL_FUZZ_HARNESS_H
#define KEL_FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>
#include <functional>
#include <string>

namespace fuzz {

// Runs body, in a new state current for it, under a protected call of its
// own and the limits above (the form chosen from the input's bytes); closes
// the state.  Returns the protected call's status.
int run_input(const uint8_t *data, size_t size, const std::function<void()> &body);

// The input as a NUL-terminated text, cut at its first NUL as a source is.
std::string text_of(const uint8_t *data, size_t size);

} // namespace fuzz

#endif
