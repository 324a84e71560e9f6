// The mathematical library: 21 numeric functions whose angles are in degrees,
// and math_pow, the "arith" fallback that gives the language its `^'.  Every
// result is computed in double precision and rounded to a Number once.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "kel.h"
#include "runtime/values.h"
#include "vm/calls.h"
#include "lib/mathlib.h"
#include "runtime/state.h"

namespace kel {

static const double PI = 3.141592653589793;

void kelI_openmath(MathState &m) {
  m.old_pow = -1;
  m.random_ready = false;
}

// The next number, 0 to 2^31 - 1: the front word gains the rear one, and
// its low bit, the least random, is dropped.
static int32_t next_random(MathState &m) {
  uint32_t sum = (uint32_t)m.random_words[m.random_front] + (uint32_t)m.random_words[m.random_rear];
  m.random_words[m.random_front] = (int32_t)sum;
  if (++m.random_front == 31) m.random_front = 0;
  if (++m.random_rear == 31) m.random_rear = 0;
  return (int32_t)(sum >> 1);
}

// The words from the seed by the minimal standard generator (16807 modulo
// 2^31 - 1, without overflow), the front three words ahead of the rear, and
// the first 310 numbers thrown away.
static void seed_random(MathState &m, unsigned seed) {
  if (seed == 0) seed = 1;
  int32_t word = (int32_t)seed; // a seed past 2^31 starts negative, as it does there
  m.random_words[0] = word;
  for (int i = 1; i < 31; i++) {
    int64_t hi = word / 127773, lo = word % 127773;
    word = (int32_t)(16807 * lo - 2836 * hi);
    if (word < 0) word += 2147483647;
    m.random_words[i] = word;
  }
  m.random_front = 3;
  m.random_rear = 0;
  for (int i = 0; i < 310; i++) next_random(m);
  m.random_ready = true;
}

static double arg(int n, const char *fname) { return kel_check_number(n, fname); }
// A host function of this library runs only with its state current.
static void push(double x) {
  StackState &st = kel_current->stack;
  set_number(st.top, (Number)x);
  incr_top(st);
}

// Both arguments of a two-argument function, read straight from their slots
// when both are numbers (mod is as frequent as an operator: the language has
// no remainder operator); otherwise checked in order, the first error first.
static void two_args(const char *fname, Number *x, Number *y) {
  const StackState &st = kel_current->stack;
  const Object *a = kelI_param(st, 1), *b = kelI_param(st, 2);
  if (a != nullptr && b != nullptr && a->tag == TAG_NUMBER && b->tag == TAG_NUMBER) {
    *x = nvalue(a);
    *y = nvalue(b);
    return;
  }
  *x = kel_check_number(1, fname);
  *y = kel_check_number(2, fname);
}

// The order of the operations is fixed (multiply by pi first, divide by 180
// last) so that sin(30) and asin(0.5) round to exactly 0.5 and 30.
static double to_radians(double x) { return x * PI / 180.0; }
static double to_degrees(double x) { return x * 180.0 / PI; }

static void math_abs(void) {
  Number x = kel_check_number(1, "abs");
  kel_pushnumber(x < 0 ? -x : x); // -0 is not below 0 and stays -0
}

static void math_sin(void) { push(sin(to_radians(arg(1, "sin")))); }
static void math_cos(void) { push(cos(to_radians(arg(1, "cos")))); }
static void math_tan(void) { push(tan(to_radians(arg(1, "tan")))); }
static void math_asin(void) { push(to_degrees(asin(arg(1, "asin")))); }
static void math_acos(void) { push(to_degrees(acos(arg(1, "acos")))); }
static void math_atan(void) { push(to_degrees(atan(arg(1, "atan")))); }

static void math_atan2(void) {
  Number y, x;
  two_args("atan2", &y, &x);
  push(to_degrees(atan2((double)y, (double)x)));
}

static void math_ceil(void) { push(ceil(arg(1, "ceil"))); }
static void math_floor(void) { push(floor(arg(1, "floor"))); }

void math_mod(void) {
  Number x, y;
  two_args("mod", &x, &y);
  push(whole_mod(x, y));
}

static void math_sqrt(void) { push(sqrt(arg(1, "sqrt"))); }
static void math_log(void) { push(log(arg(1, "log"))); }
static void math_log10(void) { push(log10(arg(1, "log10"))); }
static void math_exp(void) { push(exp(arg(1, "exp"))); }
static void math_deg(void) { push(to_degrees(arg(1, "deg"))); }
// Divides first, unlike to_radians: rad(180) is then pi itself, rounded once.
static void math_rad(void) { push(arg(1, "rad") / 180.0 * PI); }

// Only a strictly better argument replaces the extreme: the first of equal
// values wins, and a not-a-number, failing every comparison, never replaces.
static void extreme(const char *fname, int want_smaller) {
  double best = arg(1, fname);
  for (int n = 2; kel_getparam(n) != NOOBJECT; n++) {
    double x = arg(n, fname);
    if (want_smaller ? x < best : x > best) best = x;
  }
  push(best);
}

static void math_min(void) { extreme("min", 1); }
static void math_max(void) { extreme("max", 0); }

// Unseeded, the sequence is the one of seed 1, as the C library's is.
static void math_random(void) {
  MathState &m = kel_current->math;
  if (!m.random_ready) seed_random(m, 1);
  push((double)(next_random(m) % 2147483647) / 2147483647.0);
}

static void math_randomseed(void) {
  double x = arg(1, "randomseed");
  // Truncation is defined only inside the 64-bit range: saturate outside it.
  long long seed;
  if (x != x)
    seed = 0;
  else if (x >= 9223372036854775807.0)
    seed = 9223372036854775807LL;
  else if (x <= -9223372036854775807.0)
    seed = -9223372036854775807LL - 1;
  else
    seed = (long long)x;
  seed_random(kel_current->math, (unsigned)((unsigned long long)seed & 0xFFFFFFFFu));
}

static void push_param(ObjectHandle h) {
  if (h == NOOBJECT)
    kel_pushnil();
  else
    kel_pushobject(h);
}

// The VM hands `^' here always and the other operations only when an operand
// is not a number; everything but `^' on two numbers goes on to the previous
// handler.  Its failure has already been reported, so it is passed outward
// without a second report, and its results are not ours.
static void math_pow(void) {
  ObjectHandle a = kel_getparam(1);
  ObjectHandle b = kel_getparam(2);
  ObjectHandle op = kel_getparam(3);
  if (kel_isnumber(a) && kel_isnumber(b) && kel_type(op) == TAG_STRING &&
      kel_getstring(op)[0] == 'p') {
    push(pow((double)kel_getnumber(a), (double)kel_getnumber(b)));
    return;
  }
  ObjectHandle previous = kel_getref(kel_current->math.old_pow);
  push_param(a);
  push_param(b);
  push_param(op);
  if (kel_callfunction(previous) != 0) kel_error(nullptr);
}

static const LibraryEntry mathlib[21] = {
    {"abs", math_abs},     {"sin", math_sin},     {"cos", math_cos},
    {"tan", math_tan},     {"asin", math_asin},   {"acos", math_acos},
    {"atan", math_atan},   {"atan2", math_atan2}, {"ceil", math_ceil},
    {"floor", math_floor}, {"mod", math_mod},     {"sqrt", math_sqrt},
    {"min", math_min},     {"max", math_max},     {"log", math_log},
    {"log10", math_log10}, {"exp", math_exp},     {"deg", math_deg},
    {"rad", math_rad},     {"random", math_random}, {"randomseed", math_randomseed},
};

} // namespace kel

using namespace kel;

extern "C" void mathlib_open(void) {
  KelState *S = api_state();
  kelI_openlib(mathlib, 21);
  ObjectHandle previous = kel_setfallback("arith", math_pow);
  push_param(previous);
  S->math.old_pow = kel_ref(1);
}
