// The conversions of `format'.  A directive is read by hand: its flags, then
// at most 3 digits of width and of precision.  Integers and texts are
// converted here, as the system's formatted output converts them (the
// tests compare the two over every flag, width and precision), straight into
// the library buffer; characters and floating point go through the system,
// with the directive as written, each flag once.
#include <stdio.h>
#include <string.h>
#include "lib/format.h"
#include "lib/libsupport.h"
#include "runtime/state.h"
#include "vm/limits.h"

namespace kel {

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of digits at *p, at most 3 of them; its value.
static inline int read_digits(const char **p) {
  if (!is_digit(**p)) return 0; // the usual directive, without a width
  const char *start = *p;
  int value = 0;
  for (; is_digit(**p); (*p)++)
    if (*p - start < 3) value = 10 * value + (**p - '0');
  if (*p - start > 3) kel_error("invalid format (width/precision too long)");
  return value;
}

const char *read_directive(const char *percent, Directive *d) {
  const char *p = percent + 1;
  *d = Directive{};
  d->start = percent;
  d->flags = p;
  for (;; p++) {
    if (*p == '-') d->left = true;
    else if (*p == '+') d->plus = true;
    else if (*p == ' ') d->space = true;
    else if (*p == '#') d->alternate = true;
    else break;
  }
  d->flag_count = (int)(p - d->flags);
  d->zeros = *p == '0';
  d->width = read_digits(&p);
  d->precision = -1;
  if (*p == '.') {
    p++;
    d->precision = read_digits(&p);
  }
  d->conversion_at = p;
  d->conversion = *p;
  return *p ? p + 1 : p;
}

// Room for a conversion of `length' bytes: as much as the system's output
// was given, its length and its NUL but at least 1000 bytes.
static char *conversion_room(LBuffer &lb, size_t length) {
  return open_in(lb, length + 1 < 1000 ? 1000 : (unsigned long)length + 1);
}

// A field this short has SLACK bytes of its room to spare after it (the
// room is at least 1000 bytes), which the writes below may fill with bytes
// that the next write, or the end of the text, leaves behind: a short run
// is then one store of fixed size instead of a loop.
constexpr size_t SLACK = 16;
static bool has_slack(size_t length) { return length + 1 + SLACK <= 1000; }

// n bytes of c at out, and the place after them; `slack' where SLACK bytes
// may be written past the run.
static inline char *fill(char *out, char c, int n, bool slack) {
  if (n < (int)SLACK && slack) {
    memset(out, c, SLACK);
    return out + n;
  }
  if (n >= 16) {
    memset(out, c, (size_t)n);
    return out + n;
  }
  for (int i = 0; i < n; i++) out[i] = c;
  return out + n;
}

// Room for the digits of a 32-bit number, written from the end, and
// SLACK bytes before them, so that a copy of SLACK bytes from the first
// digit stays inside.
constexpr int DIGITS = 12;
struct Digits {
  char text[DIGITS + SLACK];
  char *end() { return text + DIGITS; }
};

// Appends `pad' blanks, the prefix, `zeros' zeros, then the `count' digits
// at `digits' (within a Digits), and the blanks after them where d says so.
static void add_field(const Directive &d, int pad, const char *prefix, int zeros, const char *digits, int count) {
  LBuffer &lb = kel_current->lbuffer;
  int prefix_length = prefix[0] == 0 ? 0 : prefix[1] == 0 ? 1 : 2;
  size_t length = (size_t)pad + (size_t)prefix_length + (size_t)zeros + (size_t)count;
  char *out = conversion_room(lb, length);
  bool slack = has_slack(length);
  if (!d.left) out = fill(out, ' ', pad, slack);
  for (int i = 0; i < prefix_length; i++) *out++ = prefix[i];
  out = fill(out, '0', zeros, slack);
  if (slack) memcpy(out, digits, SLACK); // count <= DIGITS < SLACK
  else memcpy(out, digits, (size_t)count);
  out += count;
  if (d.left) fill(out, ' ', pad, slack);
  lb.length += length;
}

// The decimal digits of u written backwards from `end' (none for 0), two a
// division; where they begin.
static char *decimal_digits(uint32_t u, char *end) {
  static constexpr struct Pairs {
    char text[200];
    constexpr Pairs() : text() {
      for (int i = 0; i < 100; i++) {
        text[2 * i] = (char)('0' + i / 10);
        text[2 * i + 1] = (char)('0' + i % 10);
      }
    }
  } pairs;
  for (; u >= 100; u /= 100) {
    const char *pair = pairs.text + 2 * (u % 100);
    *--end = pair[1];
    *--end = pair[0];
  }
  if (u >= 10) {
    *--end = pairs.text[2 * u + 1];
    *--end = pairs.text[2 * u];
  } else if (u != 0) {
    *--end = (char)('0' + u);
  }
  return end;
}

void add_integer(const Directive &d, int32_t n) {
  char c = d.conversion;
  bool is_signed = c == 'd' || c == 'i';
  bool negative = is_signed && n < 0;
  uint32_t u = negative ? 0u - (uint32_t)n : (uint32_t)n;
  const char *figures = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  Digits digits; // written from the end, the last digit first
  char *first = digits.end();
  // Each base by its own loop, so that the division is by a constant.
  if (c == 'x' || c == 'X')
    for (; u != 0; u >>= 4) *--first = figures[u & 15];
  else if (c == 'o')
    for (; u != 0; u >>= 3) *--first = (char)('0' + (u & 7));
  else
    first = decimal_digits(u, first);
  int count = (int)(digits.end() - first);
  // The precision is the least number of digits (1 by default, and 0 writes
  // none for 0); # makes an octal number start with 0 and puts 0x before a
  // hexadecimal one that is not 0.
  int zeros = (d.precision < 0 ? 1 : d.precision) - count;
  if (zeros < 0) zeros = 0;
  if (d.alternate && c == 'o' && zeros == 0 && (count == 0 || first[0] != '0')) zeros = 1;
  const char *prefix = negative                                           ? "-"
                       : is_signed && d.plus                              ? "+"
                       : is_signed && d.space                             ? " "
                       : d.alternate && n != 0 && (c == 'x' || c == 'X') ? (c == 'x' ? "0x" : "0X")
                                                                          : "";
  int body = (prefix[0] == 0 ? 0 : prefix[1] == 0 ? 1 : 2) + zeros + count;
  int pad = d.width > body ? d.width - body : 0;
  // Zeros fill the width, after the sign or prefix, where the width asks for
  // them and neither - nor a precision is given.
  if (d.zeros && !d.left && d.precision < 0) {
    zeros += pad;
    pad = 0;
  }
  add_field(d, pad, prefix, zeros, first, count);
}

void add_text(const Directive &d, const char *text, size_t length) {
  LBuffer &lb = kel_current->lbuffer;
  if (d.precision >= 0 && length > (size_t)d.precision) length = (size_t)d.precision;
  size_t pad = (size_t)d.width > length ? (size_t)d.width - length : 0;
  char *out = conversion_room(lb, length + pad);
  bool slack = has_slack(length + pad);
  if (!d.left) out = fill(out, ' ', (int)pad, slack);
  // A long text takes a while to copy: the polls of POLL_BYTES each.
  kelI_pollfor(kel_current->limits, length / POLL_BYTES);
  memcpy(out, text, length);
  out += length;
  if (d.left) fill(out, ' ', (int)pad, slack);
  lb.length += length + pad;
}

// The directive as the system reads it: `%', each flag once (repeated, they
// mean nothing more), the width and precision as written, the conversion.
static void system_form(const Directive &d, char *form) {
  int f = 0;
  form[f++] = '%';
  for (int i = 0; i < d.flag_count; i++)
    if (memchr(form + 1, d.flags[i], (size_t)(f - 1)) == nullptr) form[f++] = d.flags[i];
  const char *digits = d.flags + d.flag_count;
  size_t n = (size_t)(d.conversion_at - digits);
  memcpy(form + f, digits, n);
  f += (int)n;
  form[f++] = d.conversion;
  form[f] = '\0';
}

// The room is reserved for the whole output (at least 1000 bytes); the text
// is measured with strlen afterwards, so a %c of 0 adds nothing.
template <class T> static void add_system(const Directive &d, T value) {
  char form[24];
  system_form(d, form);
  LBuffer &lb = kel_current->lbuffer;
  int need = snprintf(nullptr, 0, form, value);
  if (need < 0) need = 0;
  char *room = conversion_room(lb, (size_t)need);
  snprintf(room, (size_t)need + 1, form, value);
  lb.length += strlen(room);
}

void add_converted(const Directive &d, int32_t n) { add_system(d, n); }
void add_converted(const Directive &d, double x) { add_system(d, x); }

} // namespace kel
