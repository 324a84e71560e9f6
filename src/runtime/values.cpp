// Conversions between numbers and strings, and value equality.  Conversions
// work in place on the Object given, which is nearly always a stack slot.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "runtime/values.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/stack.h"
#include "runtime/state.h"

namespace kel {

int kel_tonumber(Object *o) {
  if (o->tag != TAG_STRING) return 1;
  float f;
  char c;
  // Exactly one item read: a number followed by nothing but white space.
  if (sscanf(svalue(o)->text, "%f %c", &f, &c) == 1) {
    set_number(o, f);
    return 0;
  }
  return 2;
}

int number_to_text(Number n, char *buf) {
  // The range test is written so that NaN fails it and falls to "%g".
  if (n >= -2147483648.0f && n < 2147483648.0f && n == (Number)(int32_t)n) {
    // What "%d" writes, without the cost of the formatted-output machinery.
    int32_t i = (int32_t)n;
    uint32_t u = i < 0 ? 0u - (uint32_t)i : (uint32_t)i;
    char digits[10];
    int count = 0;
    do {
      digits[count++] = (char)('0' + u % 10);
      u /= 10;
    } while (u != 0);
    int length = 0;
    if (i < 0) buf[length++] = '-';
    while (count > 0) buf[length++] = digits[--count];
    buf[length] = '\0';
    return length;
  }
  return snprintf(buf, 32, "%g", (double)n);
}

int kel_tostring(Object *o) {
  if (o->tag != TAG_NUMBER) return 1;
  char text[256];
  number_to_text(nvalue(o), text);
  // Interning may collect, and the gc fallback may move the stack.
  const StackState &st = kel_current->stack;
  bool on_stack = o >= st.stack && o < st.stackLimit;
  int slot = on_stack ? stack_index(st, o) : 0;
  InternedString *s = kel_createstring(text);
  if (on_stack) o = st.stack + slot;
  set_string(o, s);
  return 0;
}

char *kel_strconc(const char *a, const char *b) {
  size_t la = strlen(a), lb = strlen(b);
  char *buf = kelI_buffer(la + lb + 1);
  memcpy(buf, a, la);
  memcpy(buf + la, b, lb + 1);
  return buf;
}

int kel_equalObj(const Object *a, const Object *b) {
  if (a->tag != b->tag) return 0;
  switch (a->tag) {
    case TAG_NIL: return 1;
    case TAG_NUMBER: return nvalue(a) == nvalue(b);
    case TAG_LINE: return a->value.line == b->value.line;
    default: return a->value.p == b->value.p;
  }
}

} // namespace kel
