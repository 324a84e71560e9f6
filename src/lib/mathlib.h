// The mathematical library (mathlib_open, declared in kel.h, registers it).
#ifndef KEL_LIB_MATHLIB_H
#define KEL_LIB_MATHLIB_H

#include <stdint.h>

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

} // namespace kel

#endif
