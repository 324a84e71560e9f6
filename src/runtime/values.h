// Values: the accessors that read an Object's value by its tag, and the
// conversions and equality shared by the interpreter and the host interface.
// Conversions work in place on the Object they are given.
#ifndef KEL_RUNTIME_VALUES_H
#define KEL_RUNTIME_VALUES_H

#include "kel.h"

namespace kel {

struct InternedString;
struct Table;
struct TFunc;

typedef unsigned char Byte;

inline InternedString *svalue(const Object *o) { return (InternedString *)o->value.p; }
inline Table *avalue(const Object *o) { return (Table *)o->value.p; }
inline TFunc *fvalue(const Object *o) { return (TFunc *)o->value.p; }
inline Number nvalue(const Object *o) { return o->value.n; }

inline void set_nil(Object *o) { o->tag = TAG_NIL; }
inline void set_number(Object *o, Number n) { o->tag = TAG_NUMBER; o->value.n = n; }
inline void set_string(Object *o, InternedString *s) { o->tag = TAG_STRING; o->value.p = s; }
inline void set_table(Object *o, Table *t) { o->tag = TAG_TABLE; o->value.p = t; }
inline void set_function(Object *o, TFunc *f) { o->tag = TAG_FUNCTION; o->value.p = f; }
inline void set_cfunction(Object *o, HostFunction f) { o->tag = TAG_CFUNCTION; o->value.f = f; }

// 0: a string that reads as a number (now a Number); 1: not a string;
// 2: a string that does not convert.
int kel_tonumber(Object *o);
// 0: a Number (now its interned text); 1: not a Number.
int kel_tostring(Object *o);
// a followed by b in the shared scratch buffer, valid until its next use.
char *kel_strconc(const char *a, const char *b);
int kel_equalObj(const Object *a, const Object *b);

// The text kel_tostring gives a Number, written to buf (at least 32 bytes);
// returns its length.
int number_to_text(Number n, char *buf);

} // namespace kel

#endif
