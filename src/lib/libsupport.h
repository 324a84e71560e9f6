// Library support: the library string buffer and its build protocol.
// (Registration and argument checks are declared in kel.h.)
#ifndef KEL_LIB_LIBSUPPORT_H
#define KEL_LIB_LIBSUPPORT_H

#include <stddef.h>
#include "kel.h"

namespace kel {

struct LBuffer {
  char *text;
  size_t capacity;
  size_t length;
};
// The library buffer is the libraries' part of the interpreter state.
void kelI_closelbuffer(LBuffer &lb);

char *kel_strbuffer(unsigned long size);
char *openspace(unsigned long n);
// openspace(n) of lb, the buffer of the current state, without a call where
// it has the room (it never holds more than the longest string and its NUL,
// so room within it is never too long).
inline char *open_in(LBuffer &lb, unsigned long n) {
  if (lb.capacity - lb.length > n) return lb.text + lb.length;
  return openspace(n);
}
char *kelI_addchar(int c); // c == 0 terminates and empties the buffer
void addnchar(const char *s, unsigned long n);
void addstr(const char *s);

// A number truncated toward zero to 32 bits, as kel_opt_number yields it;
// beyond the range it saturates and not-a-number gives 0 (where the plain
// conversion would be undefined).
int to_int32_outside(Number n);
inline int to_int32(Number n) {
  if (n >= -2147483648.0f && n < 2147483648.0f) return (int)n; // a NaN is neither
  return to_int32_outside(n);
}

} // namespace kel

#endif
