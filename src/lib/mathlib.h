// The mathematical library (mathlib_open, declared in kel.h, registers it).
#ifndef KEL_LIB_MATHLIB_H
#define KEL_LIB_MATHLIB_H

#include <math.h>
#include <stdint.h>
#include "kel.h"

namespace kel {

// The maths library's part of the interpreter state.
struct MathState {
  // The "arith" handler that was installed before math_pow; it handles every
  // operation but `^' on numbers.  Locked, so it lives although only we hold it.
  int old_pow;
  // Each state draws its own sequence of random numbers: an additive
  // generator over 31 words, seeded and stepped as this system's C library
  // does for rand, so that a seed gives the sequence it always gave.
  bool random_ready;
  int32_t random_words[31];
  int random_front, random_rear;
};
void kelI_openmath(MathState &m);

// mod(x, y): fmod, with a shortcut for whole numbers below 2^24 (every
// integer a Number holds exactly): there the integer remainder is fmod's
// exact result, in single precision as in double; a zero keeps x's sign.
inline Number whole_mod(Number x, Number y) {
  if (y != 0 && fabsf(x) < 16777216.0f && fabsf(y) < 16777216.0f) {
    int32_t xi = (int32_t)x, yi = (int32_t)y; // in range: these truncate
    if (xi == x && yi == y) {
      int32_t r = xi % yi; // C's % truncates like fmod's quotient
      return r == 0 ? copysignf(0.0f, x) : (Number)r;
    }
  }
  return (Number)fmod((double)x, (double)y);
}
// The host function of `mod', which the interpreter loop runs itself on two
// numbers where no hook could see the call.
void math_mod(void);

} // namespace kel

#endif
