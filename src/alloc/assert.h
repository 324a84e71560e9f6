// The layer's own assertion: raises Assert_Failed when its argument is 0.
// Declared with parentheses so that a standard assert macro cannot expand it.
#ifndef KEL_ALLOC_ASSERT_H
#define KEL_ALLOC_ASSERT_H

namespace kel {
void (assert)(int e);
}

#endif
