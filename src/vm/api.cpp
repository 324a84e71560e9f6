// The host programming interface.  Host code names stack slots by handle;
// pushes append pending values above CLS_current.base, fetches leave their
// value in slot base and advance base ("fix" it), and operations that
// consume operands take the first k values pushed since base.
#include "vm/api.h"
#include "vm/execute.h"
#include "vm/calls.h"
#include "runtime/fallbacks.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/values.h"
#include "runtime/state.h"

namespace kel {

void kelI_pushobject(const Object *o) {
  StackState &st = kel_current->stack;
  *st.top = *o;
  incr_top(st);
}

// The string is created before st.top is read, because creating one may collect and move the
// stack.
void kelI_pushlstring(const char *s, size_t length) {
  InternedString *ts = kelI_createstringhashed(s, length, string_hash_from(0, s, length));
  StackState &st = kel_current->stack;
  set_string(st.top, ts);
  incr_top(st);
}

// The object is pushed as the argument of the fallback that callFB then runs.
void kelI_gcFB(const Object *o) {
  kelI_pushobject(o);
  callFB(FB_GC);
}

// Leaves the value just pushed in slot base and returns its handle.
static ObjectHandle fix_value(StackState &st) { return ++st.CLS_current.base; }

// Keeps k slots above base: with base 5 and k 2 the top becomes 7, and a third pushed value is
// dropped.
static void set_top_to_base(StackState &st, int k) { adjust_top(st.CLS_current.base + k); }

} // namespace kel

using namespace kel;

extern "C" {

// A handle that names no slot reads as nil. The slot of an active function gives its frame tag,
// not the function tag.
int kel_type(ObjectHandle h) {
  KEL_API_STATE(S, kel_type, h);
  Object *o = kelI_slot(S->stack, h);
  return o ? o->tag : TAG_NIL;
}

// kel_tonumber returns 0 on success and converts the slot in place, so after a true answer a
// numeric string has become a number there.
int kel_isnumber(ObjectHandle h) {
  KEL_API_STATE(S, kel_isnumber, h);
  Object *o = kelI_slot(S->stack, h);
  return o && (o->tag == TAG_NUMBER || kel_tonumber(o) == 0);
}

// Numbers count as strings because kel_getstring converts them; this test leaves the slot as it
// is.
int kel_isstring(ObjectHandle h) {
  KEL_API_STATE(S, kel_isstring, h);
  Object *o = kelI_slot(S->stack, h);
  return o && (o->tag == TAG_STRING || o->tag == TAG_NUMBER);
}

// The frame tags mark functions that are being called, which are functions to the host as well.
int kel_isfunction(ObjectHandle h) {
  KEL_API_STATE(S, kel_isfunction, h);
  Object *o = kelI_slot(S->stack, h);
  return o && (o->tag == TAG_FUNCTION || o->tag == TAG_CFUNCTION || o->tag == TAG_FRAME ||
               o->tag == TAG_CFRAME);
}

// A result of 0 may also mean that there is no number; kel_isnumber tells the two apart.
Number kel_getnumber(ObjectHandle h) {
  KEL_API_STATE(S, kel_getnumber, h);
  Object *o = kelI_slot(S->stack, h);
  if (o == nullptr || (o->tag != TAG_NUMBER && kel_tonumber(o) != 0)) return 0;
  return nvalue(o);
}

// Converts a number in its slot, which then holds a string. The result points into the string
// object and is not a copy.
const char *kel_getstring(ObjectHandle h) {
  KEL_API_STATE(S, kel_getstring, h);
  StackState &st = S->stack;
  Object *o = kelI_slot(st, h);
  if (o == nullptr || (o->tag != TAG_STRING && kel_tostring(o) != 0)) return nullptr;
  return svalue(kelI_Address(st, h))->text; // the conversion may have moved the stack
}

HostFunction kel_getcfunction(ObjectHandle h) {
  KEL_API_STATE(S, kel_getcfunction, h);
  Object *o = kelI_slot(S->stack, h);
  return o && (o->tag == TAG_CFUNCTION || o->tag == TAG_CFRAME) ? o->value.f : nullptr;
}

// Userdata carry tags from 0 up; negative tags belong to the built-in types, which is why
// kel_pushusertag refuses them.
void *kel_getuserdata(ObjectHandle h) {
  KEL_API_STATE(S, kel_getuserdata, h);
  Object *o = kelI_slot(S->stack, h);
  return o && o->tag >= 0 ? o->value.p : nullptr;
}

void kel_pushnil(void) {
  KEL_API_STATE(S, kel_pushnil);
  StackState &st = S->stack;
  set_nil(st.top);
  incr_top(st);
}

void kel_pushnumber(Number n) {
  KEL_API_STATE(S, kel_pushnumber, n);
  StackState &st = S->stack;
  set_number(st.top, n);
  incr_top(st);
}

void kel_pushstring(const char *s) {
  KEL_API_STATE(S, kel_pushstring, s);
  StackState &st = S->stack;
  if (s == nullptr) {
    set_nil(st.top);
    incr_top(st);
    return;
  }
  InternedString *ts = kel_createstring(s); // may collect and move the stack
  set_string(st.top, ts);
  incr_top(st);
}

void kel_pushcfunction(HostFunction f) {
  KEL_API_STATE(S, kel_pushcfunction, f);
  StackState &st = S->stack;
  set_cfunction(st.top, f);
  incr_top(st);
}

void kel_pushusertag(void *u, int tag) {
  KEL_API_STATE(S, kel_pushusertag, u, tag);
  StackState &st = S->stack;
  if (tag < 0) kel_error("invalid tag in `kel_pushusertag'");
  st.top->tag = tag;
  st.top->value.p = u;
  incr_top(st);
}

void kel_pushobject(ObjectHandle h) {
  KEL_API_STATE(S, kel_pushobject, h);
  StackState &st = S->stack;
  Object *o = kelI_slot(st, h); // a handle that names no slot is no object either
  if (o == nullptr) kel_error("attempt to push a NOOBJECT");
  *st.top = *o;
  // The copy is a plain function value; the frame tags belong to the slot of the call itself.
  if (st.top->tag == TAG_FRAME) st.top->tag = TAG_FUNCTION;
  else if (st.top->tag == TAG_CFRAME) st.top->tag = TAG_CFUNCTION;
  incr_top(st);
}

// Raises an error for a dead reference, where kel_getref returns NOOBJECT. The value stays
// pending, as base does not move.
void kel_pushref(int ref) {
  api_state();
  const Object *o = kelI_getref(ref);
  if (o == nullptr) kel_error("access to invalid (possibly garbage collected) reference");
  kelI_pushobject(o);
}

// Pending values are discarded first, so the result lands in slot base. With base 4 it is in slot
// 4, base becomes 5, and 5 is the handle, one more than the slot's index.
ObjectHandle kel_getglobal(const char *name) {
  StackState &st = api_state()->stack;
  set_top_to_base(st, 0);
  getglobal(kelI_findsymbolbyname(name));
  return fix_value(st);
}

// Takes the first pending value and pops it; base stays where it was.
void kel_storeglobal(const char *name) {
  KelState *S = api_state();
  Word n = kelI_findsymbolbyname(name);
  set_top_to_base(S->stack, 1);
  S->symbols.kel_table[n].value = *--S->stack.top;
}

// The table is made before st.top is read, so the slot written is the current one.
ObjectHandle kel_createtable(void) {
  StackState &st = api_state()->stack;
  set_top_to_base(st, 0);
  Table *t = kel_createarray(0);
  set_table(st.top, t);
  incr_top(st);
  return fix_value(st);
}

// The operands are the table, then the index; the result replaces them in slot base.
ObjectHandle kel_getsubscript(void) {
  StackState &st = api_state()->stack;
  set_top_to_base(st, 2);
  pushsubscript();
  return fix_value(st);
}

// Takes the table, the index and the value, in that order. There is no result, so base is not
// advanced.
void kel_storesubscript(void) {
  StackState &st = api_state()->stack;
  set_top_to_base(st, 3);
  storesubscript();
}

// The value is popped into a local, so kelI_ref gets a pointer that does not depend on the stack.
int kel_ref(int lock) {
  StackState &st = api_state()->stack;
  set_top_to_base(st, 1);
  Object value = *--st.top;
  return kelI_ref(&value, lock);
}

ObjectHandle kel_getref(int ref) {
  StackState &st = api_state()->stack;
  // Checked before the stack is touched: pending values survive a failed lookup.
  if (kelI_getref(ref) == nullptr) return NOOBJECT;
  set_top_to_base(st, 0);
  kelI_pushobject(kelI_getref(ref)); // looked up again: adjust_top may grow the stack, not refArray
  return fix_value(st);
}

extern "C" void kel_unref(int ref) {
  FallbackState &fb = api_state()->fallbacks;
  if (ref < 0 || ref >= fb.refSize) return;
  // Must precede the change of status, which is what tells a weak reference. Releasing the same
  // one twice lowers the count once.
  if (fb.refArray[ref].status == REF_WEAK) fb.weak_refs_held--;
  fb.refArray[ref].status = REF_FREE;
}

} // extern "C"
