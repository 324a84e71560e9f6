// The layer's assertion check; a failure is an uncaught Assert_Failed.
#include "alloc/assert.h"
#include "alloc/except.h"

namespace kel {

const Except_T Assert_Failed = {"Assertion failed"};

void (assert)(int e) {
  if (e == 0) Except_raise(&Assert_Failed, "src/assert", __LINE__);
}

} // namespace kel
