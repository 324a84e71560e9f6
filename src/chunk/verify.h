// The verifier of loaded code.  The loader runs it on every function of a
// chunk once the whole chunk is in place and before any of it runs, so that
// no instruction of accepted code can read or write outside the value
// stack, its own code, or the constant, global and function tables.
#ifndef KEL_CHUNK_VERIFY_H
#define KEL_CHUNK_VERIFY_H

namespace kel {

struct TFunc;

// The deepest frame verified code may build, in slots above its base.
constexpr int MAX_VERIFIED_DEPTH = 65535;

// Null when the code of f may run, else what is wrong with it.  A main
// function (line_defined 0) starts with an empty frame; any other starts
// with however many arguments its caller passed, and must fix that number
// (OP_ADJUST0, OP_ADJUST or OP_VARARGS) before it depends on it.
const char *kelI_verify(const TFunc *f);

} // namespace kel

#endif
