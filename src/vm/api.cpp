// The host programming interface.  Host code names stack slots by handle;
// pushes append pending values above CLS_current.base, fetches leave their
// value in slot base and advance base ("fix" it), and operations that
// consume operands take the first k values pushed since base.
#include "vm/api.h"
#include "vm/execute.h"
#include "vm/stack.h"
#include "runtime/fallbacks.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/values.h"

namespace kel {

void kelI_pushobject(const Object *o) {
  *top = *o;
  incr_top();
}

void kelI_pushlstring(const char *s, size_t length) {
  InternedString *ts = kelI_createstringhashed(s, length, string_hash_from(0, s, length));
  set_string(top, ts);
  incr_top();
}

void kelI_gcFB(const Object *o) {
  kelI_pushobject(o);
  callFB(FB_GC);
}

// Leaves the value just pushed in slot base and returns its handle.
static ObjectHandle fix_value(void) {
  return ++CLS_current.base;
}

static void set_top_to_base(int k) { adjust_top(CLS_current.base + k); }

} // namespace kel

using namespace kel;

extern "C" {

int kel_type(ObjectHandle h) {
  Object *o = kelI_slot(h);
  return o ? o->tag : TAG_NIL;
}

int kel_isnumber(ObjectHandle h) {
  Object *o = kelI_slot(h);
  return o && (o->tag == TAG_NUMBER || kel_tonumber(o) == 0);
}

int kel_isstring(ObjectHandle h) {
  Object *o = kelI_slot(h);
  return o && (o->tag == TAG_STRING || o->tag == TAG_NUMBER);
}

int kel_isfunction(ObjectHandle h) {
  Object *o = kelI_slot(h);
  return o && (o->tag == TAG_FUNCTION || o->tag == TAG_CFUNCTION || o->tag == TAG_FRAME ||
               o->tag == TAG_CFRAME);
}

Number kel_getnumber(ObjectHandle h) {
  Object *o = kelI_slot(h);
  if (o == nullptr || (o->tag != TAG_NUMBER && kel_tonumber(o) != 0)) return 0;
  return nvalue(o);
}

const char *kel_getstring(ObjectHandle h) {
  Object *o = kelI_slot(h);
  if (o == nullptr || (o->tag != TAG_STRING && kel_tostring(o) != 0)) return nullptr;
  return svalue(kelI_Address(h))->text; // the conversion may have moved the stack
}

HostFunction kel_getcfunction(ObjectHandle h) {
  Object *o = kelI_slot(h);
  return o && (o->tag == TAG_CFUNCTION || o->tag == TAG_CFRAME) ? o->value.f : nullptr;
}

void *kel_getuserdata(ObjectHandle h) {
  Object *o = kelI_slot(h);
  return o && o->tag >= 0 ? o->value.p : nullptr;
}

void kel_pushnil(void) {
  set_nil(top);
  incr_top();
}

void kel_pushnumber(Number n) {
  set_number(top, n);
  incr_top();
}

void kel_pushstring(const char *s) {
  if (s == nullptr) {
    kel_pushnil();
    return;
  }
  InternedString *ts = kel_createstring(s); // may collect and move the stack
  set_string(top, ts);
  incr_top();
}

void kel_pushcfunction(HostFunction f) {
  set_cfunction(top, f);
  incr_top();
}

void kel_pushusertag(void *u, int tag) {
  if (tag < 0) kel_error("invalid tag in `kel_pushusertag'");
  top->tag = tag;
  top->value.p = u;
  incr_top();
}

void kel_pushobject(ObjectHandle h) {
  Object *o = kelI_slot(h); // a handle that names no slot is no object either
  if (o == nullptr) kel_error("attempt to push a NOOBJECT");
  *top = *o;
  if (top->tag == TAG_FRAME) top->tag = TAG_FUNCTION;
  else if (top->tag == TAG_CFRAME) top->tag = TAG_CFUNCTION;
  incr_top();
}

void kel_pushref(int ref) {
  Object *o = kelI_getref(ref);
  if (o == nullptr) kel_error("access to invalid (possibly garbage collected) reference");
  kelI_pushobject(o);
}

ObjectHandle kel_getglobal(const char *name) {
  set_top_to_base(0);
  getglobal(kelI_findsymbolbyname(name));
  return fix_value();
}

void kel_storeglobal(const char *name) {
  Word n = kelI_findsymbolbyname(name);
  set_top_to_base(1);
  kel_table[n].value = *--top;
}

ObjectHandle kel_createtable(void) {
  set_top_to_base(0);
  Table *t = kel_createarray(0);
  set_table(top, t);
  incr_top();
  return fix_value();
}

ObjectHandle kel_getsubscript(void) {
  set_top_to_base(2);
  pushsubscript();
  return fix_value();
}

void kel_storesubscript(void) {
  set_top_to_base(3);
  storesubscript();
}

int kel_ref(int lock) {
  set_top_to_base(1);
  Object value = *--top;
  return kelI_ref(&value, lock);
}

ObjectHandle kel_getref(int ref) {
  if (kelI_getref(ref) == nullptr) return NOOBJECT;
  set_top_to_base(0);
  kelI_pushobject(kelI_getref(ref)); // looked up again: adjust_top may grow the stack, not refArray
  return fix_value();
}

} // extern "C"
