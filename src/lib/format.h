// The conversions of `format': a directive read straight from the format
// text, and the integer and text conversions written into the library
// buffer by the rules of the system's formatted output, which the others
// (characters and floating point) still go through.
#ifndef KEL_LIB_FORMAT_H
#define KEL_LIB_FORMAT_H

#include <stddef.h>
#include <stdint.h>

namespace kel {

// What follows a `%': the flags -, +, space and #, a width (whose leading 0
// asks for zeros), an optional precision, and the conversion character.
struct Directive {
  const char *start; // the `%'
  const char *flags; // the run of flags, up to the width's digits
  int flag_count;
  bool left, plus, space, alternate, zeros;
  int width;         // 0 where none is given
  int precision;     // -1 where none is given (a lone `.' gives 0)
  const char *conversion_at;
  char conversion;   // 0 at the end of the format
};

// The directive whose `%' is at percent; the position after its conversion
// character.  A width or precision of more than 3 digits raises "invalid
// format (width/precision too long)".
const char *read_directive(const char *percent, Directive *d);

// Appends the conversion of n by d (d, i, o, u, x, X): the digits of the
// 32-bit value, signed for d and i.
void add_integer(const Directive &d, int32_t n);
// Appends the text of `length' bytes by d (s): cut to the precision, padded
// with blanks to the width.
void add_text(const Directive &d, const char *text, size_t length);
// Appends the system's conversion of the value by d (c with an integer; e,
// E, f, g with a double).
void add_converted(const Directive &d, int32_t n);
void add_converted(const Directive &d, double x);

} // namespace kel

#endif
