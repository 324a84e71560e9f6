// The interpreter loop: one activation of a script function per call of
// kel_execute, over the function's internal form (vm/translate.h), made when
// it first runs.  The loop keeps the stack top in the local `sp`, local 0 in
// `B` and the stack's end in `lim`; before any out-of-line call it stores sp
// into the global top (SAVE), and afterwards reloads all three (LOAD),
// because the callee may push, pop or move the stack.  Fast paths (numbers,
// locals, globals, constants, table reads and writes) stay inline; fallbacks
// and conversions are helpers.  Each entry is dispatched to its own handler
// address (direct threading) or, in the switch form, through a switch on its
// handler; both are written with the same vocabulary (HANDLER, NEXT, DISPATCH).
// The superinstructions' handlers are made from the rows of fused.h, in
// fused.inc, which the loop includes.
//
// The loop is compiled twice (see Form).  The unchecked form is the one
// that runs without limits and tests nothing for them.  The checked form,
// chosen when an activation starts while a budget is set (the host's, or the
// profiler's own, which no run exhausts), counts every instruction: a
// superinstruction counts those it stands for, and runs only when the budget
// holds them all, so a budget is never overshot and runs out at the same
// instruction either way.  Both forms poll the interrupt at every backward
// jump; calls poll it on their way (see kelI_checkcstack).
// The helpers only the loop calls are always inlined, as the compiler chose
// for them when there was one form to serve; what only one form does is a
// discarded statement (if constexpr) in the others, whose code a plain
// `if' on a constant, though never taken, changes.
#include <string.h>
#include <bit>
#include <type_traits>
#include "config.h"
#include "vm/execute.h"
#include "vm/errors.h"
#include "vm/limits.h"
#include "vm/lookup.h"
#include "bytecode/opcodes.h"
#include "vm/calls.h"
#include "vm/translate.h"
#include "lib/glob.h"
#include "lib/mathlib.h"
#include "lib/strlib.h"
#include "runtime/collector.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/memory.h"
#include "runtime/values.h"
#include "runtime/state.h"

#if KEL_TRACE
#include <stdio.h>
#endif

namespace kel {

static void push_string(KelState *S, const char *s) {
  InternedString *ts = kel_createstring(s);
  set_string(S->stack.top, ts);
  incr_top(S->stack);
}

// Whether calling fallback k, whose handler is the default one that returns
// nil ("index", "getglobal"), can be left out: nothing sees that call without
// a call hook, so the result is given at once, where the call would not have
// grown the stack (its one pushed argument and its result), met the host
// stack's bound or been a point where limits are checked.
static inline bool nil_result_unseen(const KelState *S, int k) {
  const Object &h = S->fallbacks.kelI_fallBacks[k].handler;
  char here;
  return h.tag == TAG_CFUNCTION && h.value.f == indexFB && S->errors.callhook == nullptr &&
         !S->limits.limits_on && S->stack.top + 2 < S->stack.stackLimit && c_stack_left(S->guard, &here);
}

void getglobal(Word n) {
  KelState *S = kel_current;
  StackState &st = S->stack;
  *st.top = S->symbols.kel_table[n].value;
  incr_top(st);
  if (st.top[-1].tag == TAG_NIL && !nil_result_unseen(S, FB_GETGLOBAL)) {
    set_string(st.top - 1, S->symbols.kel_table[n].name);
    callFB(FB_GETGLOBAL);
  }
}

// The loop's forms: the unchecked one, and the one that counts every
// instruction against the budget (superinstructions included, see
// count_rest).
enum Form { UNCHECKED, COUNTED };
template <Form form>
static int execute(KelState *S, TFunc *f, int base, const void *const **labels_out = nullptr);

// The counted form's count of the `rest' entries of a superinstruction after
// its first: false, counting nothing, when the budget does not hold them.
[[gnu::always_inline]] static inline bool count_rest(LimitState &l, int rest) {
  if (l.steps_left < rest) return false;
  l.steps_left -= rest;
  return true;
}

// Whether the host call of *func, with the arguments above it up to the top,
// may run without the call on the two arguments of tags `first' and
// `second': nothing but a call hook could tell, and its one result is left
// as the call leaves it, in func's slot.
static bool runs_here(const KelState *S, const Object *func, int wanted, int first, int second) {
  const Object *args = func + 1;
  return S->stack.top - args == 2 && (wanted == 1 || wanted == ALL_RESULTS) && args[0].tag == first &&
         args[1].tag == second && S->errors.callhook == nullptr;
}
static void leave_result(KelState *S, Object *func, Number n) {
  set_number(func, n);
  S->stack.top = func + 1;
}
[[gnu::always_inline]] static inline void call_host(KelState *S, Object *func, HostFunction f, int callee,
                                                 int wanted) {
  func->tag = TAG_CFRAME;
  finish_call(S->stack, callee, callC(S, f, callee), wanted);
}

// The two most frequent host calls, mod of two numbers and ascii of a
// string at an index within it, run without the call where runs_here
// allows; the rest of each (conversions, errors) is the call's.  Out of the
// loop, whose other paths they would otherwise slow.
[[gnu::noinline]] static void call_mod(KelState *S, Object *func, int callee, int wanted) {
  if (runs_here(S, func, wanted, TAG_NUMBER, TAG_NUMBER))
    return leave_result(S, func, whole_mod(nvalue(func + 1), nvalue(func + 2)));
  call_host(S, func, math_mod, callee, wanted);
}
[[gnu::noinline]] static void call_ascii(KelState *S, Object *func, int callee, int wanted) {
  if (runs_here(S, func, wanted, TAG_STRING, TAG_NUMBER)) {
    // the index truncated as the library's optional number is
    const InternedString *s = svalue(func + 1);
    Number i = nvalue(func + 2);
    if (i >= 1 && i < 2147483648.0f && (long)i <= (long)s->length)
      return leave_result(S, func, (Number)(unsigned char)s->text[(long)i - 1]);
  }
  call_host(S, func, str_ascii, callee, wanted);
}

// The one way into a new activation: the script function in slot base - 1,
// its arguments from base to the top, runs in the form its state asks for
// now, a counted one while a budget is set; returns the index of its first
// result.  Every path that enters one comes here: the interpreter's call
// instruction and the "index" handler it meets past its own frames, and the
// general call routine (call_function, through kel_execute).
// (The counted form is entered apart: the unchecked loop, where this is
// inlined, keeps one call for it.)
[[gnu::noinline]] static int enter_counted(KelState *S, TFunc *f, int base) { return execute<COUNTED>(S, f, base); }
[[gnu::always_inline]] static inline int enter_activation(KelState *S, int base) {
  Object *func = S->stack.stack + base - 1;
  func->tag = TAG_FRAME;
  TFunc *f = fvalue(func);
  return S->limits.limits_on ? enter_counted(S, f, base) : execute<UNCHECKED>(S, f, base);
}

// t k -> the "index" fallback's result, for a key t does not hold.  A script
// handler is entered directly: this is callFB's sequence without its general
// argument shuffle and call dispatch, since inheritance through the fallback
// makes it as frequent as a call.  The handler's call is a poll, as every
// call is.
static void index_fallback(void) {
  KelState *S = kel_current;
  const Object handler = S->fallbacks.kelI_fallBacks[FB_INDEX].handler;
  char here;
  if (nil_result_unseen(S, FB_INDEX)) {
    S->stack.top--;
    set_nil(S->stack.top - 1);
    return;
  }
  if (handler.tag != TAG_FUNCTION || !c_stack_left(S->guard, &here)) {
    callFB(FB_INDEX);
    return;
  }
  StackState &st = S->stack;
  // A new activation, within which the nested lookups would run.
  if (fvalue(&handler)->reads && kelI_lookupmissing(S, fvalue(&handler), st.top, 1 + S->limits.inline_depth)) {
    st.top--;
    return;
  }
  kelI_poll(S->limits);
  st.top[0] = st.top[-1]; // the handler below copies of t and k
  st.top[-1] = st.top[-2];
  incr_top(st);
  int callee = stack_index(st, st.top) - 2;
  st.stack[callee - 1] = handler;
  finish_call(st, callee, enter_activation(S, callee), 1);
}

void pushsubscript(void) {
  StackState &st = kel_current->stack;
  Object *t = st.top - 2;
  if (t->tag != TAG_TABLE) {
    callFB(FB_GETTABLE);
    return;
  }
  Object *v = kel_hashget(avalue(t), st.top - 1);
  if (v == nullptr || v->tag == TAG_NIL) {
    index_fallback();
    return;
  }
  st.top--;
  st.top[-1] = *v;
}

void storesubscript(void) {
  StackState &st = kel_current->stack;
  Object *t = st.top - 3;
  if (t->tag != TAG_TABLE) {
    callFB(FB_SETTABLE);
    return;
  }
  *kel_hashdefine(avalue(t), st.top - 2) = st.top[-1];
  st.top -= 3;
}

// The "arith" fallback with (a, b, name) for the two top values.
static void call_arith(const char *name) {
  push_string(kel_current, name);
  callFB(FB_ARITH);
}

// a b -> a op b, when both are (or convert to) Numbers.  The right operand is
// converted first and stays converted even when the left one then fails.
static void arith_slow(OpCode op) {
  static const char *const names[] = {"add", "sub", "mul", "div"};
  StackState &st = kel_current->stack;
  Object *a = st.top - 2, *b = st.top - 1;
  if ((b->tag != TAG_NUMBER && kel_tonumber(b) != 0) ||
      (a->tag != TAG_NUMBER && kel_tonumber(a) != 0)) {
    call_arith(names[op - OP_ADD]);
    return;
  }
  Number x = nvalue(a), y = nvalue(b), r;
  switch (op) {
  case OP_ADD: r = x + y; break;
  case OP_SUB: r = x - y; break;
  case OP_MUL: r = x * y; break;
  default: r = x / y; break;
  }
  st.top--;
  set_number(st.top - 1, r);
}

[[gnu::always_inline]] static inline void neg_slow(StackState &st) {
  Object *a = st.top - 1;
  if (a->tag == TAG_NUMBER || kel_tonumber(a) == 0) {
    set_number(a, -nvalue(a));
    return;
  }
  set_nil(st.top);
  incr_top(st);
  call_arith("unm");
}

// Converts the slot at index i to a string in place; false when it is
// neither string nor number.  Interning may move the stack, hence the index.
static bool slot_tostring(StackState &st, int i) {
  return st.stack[i].tag == TAG_STRING || kel_tostring(st.stack + i) == 0;
}

[[gnu::always_inline]] static inline void concat_slow(StackState &st) {
  int a = stack_index(st, st.top) - 2, b = a + 1;
  if (!slot_tostring(st, b) || !slot_tostring(st, a)) {
    callFB(FB_CONCAT);
    return;
  }
  InternedString *s = kelI_concatstrings(svalue(st.stack + a), svalue(st.stack + b));
  set_string(st.stack + a, s);
  st.top = st.stack + b;
}

// Replaces a b by the outcome's tag (less, equal, greater), with value 1.
// Two Numbers compare numerically (a NaN counts as greater); otherwise both
// must be strings, or numbers converted to their text, the left one first.
static void comparison(int tag_less, int tag_equal, int tag_greater, const char *name) {
  KelState *S = kel_current;
  StackState &st = S->stack;
  int a = stack_index(st, st.top) - 2, b = a + 1;
  int result;
  if (st.stack[a].tag == TAG_NUMBER && st.stack[b].tag == TAG_NUMBER) {
    Number x = nvalue(st.stack + a), y = nvalue(st.stack + b);
    result = x < y ? tag_less : x == y ? tag_equal : tag_greater;
  } else if (!slot_tostring(st, a) || !slot_tostring(st, b)) {
    push_string(S, name);
    callFB(FB_ORDER);
    return;
  } else {
    int c = kelI_comparetexts(svalue(st.stack + a), svalue(st.stack + b));
    result = c < 0 ? tag_less : c == 0 ? tag_equal : tag_greater;
  }
  st.top = st.stack + b;
  st.stack[a].tag = result;
  st.stack[a].value.n = 1;
}

// a b -> 1 when text a matches glob pattern b; operands that are neither
// strings nor numbers just do not match.
[[gnu::always_inline]] static inline void globmatch_op(StackState &st) {
  int a = stack_index(st, st.top) - 2, b = a + 1;
  bool matched = slot_tostring(st, a) && slot_tostring(st, b) &&
                 globmatch(svalue(st.stack + a)->text, svalue(st.stack + b)->text);
  st.top = st.stack + b;
  if (matched) set_number(st.stack + a, 1);
  else set_nil(st.stack + a);
}

// The settable fallback for OP_SETINDEX n: t, k and v are copied to the top
// so that the fallback consumes the copies; t and k stay in place below.
[[gnu::always_inline]] static inline void setindex_fallback(StackState &st, int n) {
  while (st.top + 2 >= st.stackLimit) growstack();
  Object *v = st.top - 1;
  st.top[1] = *v;
  st.top[0] = v[-(n + 1)];
  *v = v[-(n + 2)];
  st.top += 2;
  callFB(FB_SETTABLE);
}

// Opens the line slot at base: the frame's values move up by one, and local
// indices are relative to the new base from now on.
static int open_line_slot(StackState &st, int base) {
  open_stack(stack_index(st, st.top) - base);
  st.stack[base].tag = TAG_LINE;
  return base + 1;
}

// A line instruction's count, kept where a tool watching the run attached
// counters to the running function f (see ToolHooks::counting): no call
// per line.
[[gnu::always_inline]] static inline void count_line(KelState *S, const TFunc *f, int line) {
  ToolHooks &t = S->errors.tools;
  unsigned at = (unsigned)(line - f->counted_first);
  bool counted = at < (unsigned)f->counted_lines;
  if (t.counting == ToolHooks::LINES_RUN) {
    if (counted) f->line_counts[at]++;
    return;
  }
  uint64_t *counter = counted ? f->line_counts + at : &t.cost_nowhere;
  int64_t steps = S->limits.steps_left;
  *t.cost_line += (uint64_t)(t.cost_mark - steps);
  t.cost_mark = steps;
  t.cost_line = counter;
}

[[noreturn]] static void bad_function_reference(void) {
  kel_error("internal error - invalid function reference");
}

// Compiled code stores list and record items only into the table its
// constructor has just pushed; a loaded chunk is verified for its stack
// depths but not for the types of its slots.
[[noreturn]] static void bad_constructor(void) {
  kel_error("internal error - constructor items stored into a non-table");
}

// ---- what instructions do, for their handlers and for the superinstructions
// (fused.inc), which name each instruction by its element in a sequence.
// Small enough to be inlined without being forced, which in an unoptimised
// build would give the loop's frame a slot for each use.

template <seq::Element OP> static inline Number arithmetic(Number x, Number y) {
  static_assert(OP == seq::ADD || OP == seq::SUB || OP == seq::MUL || OP == seq::DIV);
  if constexpr (OP == seq::ADD) return x + y;
  else if constexpr (OP == seq::SUB) return x - y;
  else if constexpr (OP == seq::MUL) return x * y;
  else return x / y;
}
// As comparison() orders numbers: a NaN operand counts as greater.
template <seq::Element OP> static inline bool order_holds(Number x, Number y) {
  static_assert(OP == seq::LT || OP == seq::LE || OP == seq::GT || OP == seq::GE);
  if constexpr (OP == seq::LT) return x < y;
  else if constexpr (OP == seq::LE) return x <= y;
  else if constexpr (OP == seq::GT) return !(x <= y);
  else return !(x < y);
}

// The value a simple push (a local, a constant, a global) would push, a nil
// global's fallback aside; and the same for an entry of element E, one of
// those pushes.
[[gnu::always_inline]] static inline Object pushed_value(const KelState *S, const Ins &e, const Object *B) {
  Object v;
  switch (e.op) {
  case H_LOCAL: v = B[e.a]; break;
  case H_STRING: set_string(&v, S->symbols.kel_constant[e.a]); break;
  case H_NUMBER: set_number(&v, entry_number(e)); break;
  default: v = S->symbols.kel_table[e.a].value; break; // H_GLOBAL
  }
  return v;
}
template <seq::Element E> static inline Object pushed(const KelState *S, const Ins &e, const Object *B) {
  static_assert(E == seq::LOCAL || E == seq::STRING || E == seq::NUMBER || E == seq::GLOBAL);
  Ins push = e;
  push.op = (Handler)std::countr_zero(E); // a constant: the switch folds
  return pushed_value(S, push, B);
}
// Whether an entry of element E (a local or a number constant) pushes a
// number, and that number.
template <seq::Element E> static inline bool pushes_number(const Ins &e, const Object *B) {
  static_assert(E == seq::LOCAL || E == seq::NUMBER);
  if constexpr (E == seq::LOCAL) return B[e.a].tag == TAG_NUMBER;
  else return true;
}
template <seq::Element E> static inline Number pushed_number(const Ins &e, const Object *B) {
  static_assert(E == seq::LOCAL || E == seq::NUMBER);
  if constexpr (E == seq::LOCAL) return nvalue(&B[e.a]);
  else return entry_number(e);
}
// Whether *x equals what an entry of element E pushes.
template <seq::Element E>
static inline bool equals_pushed(const KelState *S, const Object *x, const Ins &e, const Object *B) {
  static_assert(E == seq::LOCAL || E == seq::NUMBER || E == seq::STRING);
  if constexpr (E == seq::LOCAL) return equal_values(x, &B[e.a]);
  else if constexpr (E == seq::NUMBER) return x->tag == TAG_NUMBER && nvalue(x) == entry_number(e);
  else return x->tag == TAG_STRING && svalue(x) == S->symbols.kel_constant[e.a];
}
// Whether the key an entry of element E (a local or a number constant)
// pushes can be looked up at once (a string or a number), and the slot of
// table t it leads to.
template <seq::Element E> static inline bool key_fits(const Ins &e, const Object *B) {
  static_assert(E == seq::LOCAL || E == seq::NUMBER);
  if constexpr (E == seq::LOCAL) return B[e.a].tag == TAG_STRING || B[e.a].tag == TAG_NUMBER;
  else return true;
}
template <seq::Element E> static inline Node *slot_for(const Object *t, const Ins &e, const Object *B) {
  static_assert(E == seq::LOCAL || E == seq::NUMBER);
  if constexpr (E == seq::LOCAL) {
    const Object *k = &B[e.a];
    return k->tag == TAG_STRING ? string_slot(avalue(t), svalue(k)) : number_slot(avalue(t), nvalue(k));
  } else {
    return number_slot(avalue(t), entry_number(e));
  }
}

// a .. b .. c: the two values on the stack from `first' on and those of the
// `entries' after the CONCAT that joins them (parts of a simple push or a
// table read, each followed by a CONCAT), joined into one string in *first.
// The first part (often the text being built) is copied once, into the
// record; the others are gathered in a small buffer first.  False, with
// nothing done, where the instructions must run one by one: a collection
// could be seen (the strings between would count), a part is neither a
// string nor a number (its fallback), a global is nil or a key missing (the
// fallbacks again), or the parts after the first do not fit the buffer (the
// result may be too long: the error then comes at its instruction).
[[gnu::noinline]] static bool join_chain(const KelState *S, Object *first, const Ins *e, int entries,
                                        const Object *B) {
  if (!kelI_collectionsunseen(S)) return false;
  char head_number[32], tail[1024];
  const char *head;
  size_t head_length, tail_length = 0;
  if (first->tag == TAG_STRING) {
    head = svalue(first)->text;
    head_length = svalue(first)->length;
  } else if (first->tag == TAG_NUMBER) {
    head = head_number;
    head_length = (size_t)number_to_text(nvalue(first), head_number);
  } else {
    return false;
  }
  auto add = [&](const Object &o) {
    if (o.tag == TAG_STRING) {
      const InternedString *s = svalue(&o);
      if (s->length > sizeof tail - tail_length) return false;
      memcpy(tail + tail_length, s->text, s->length);
      tail_length += s->length;
    } else if (o.tag == TAG_NUMBER) {
      if (sizeof tail - tail_length < 32) return false;
      tail_length += (size_t)number_to_text(nvalue(&o), tail + tail_length);
    } else {
      return false;
    }
    return true;
  };
  if (!add(first[1])) return false;
  // The parts as KEL_CHAIN_PARTS has them: its second entry tells them apart.
  static_assert(seq::parts[seq::PUSHED_PART].at[1] == seq::CONCAT && (seq::parts[seq::READ_PART].at[1] & seq::CONCAT) == 0 &&
                seq::parts[seq::READ_PART].at[2] == seq::INDEX);
  for (const Ins *end = e + entries; e < end;) {
    Object v = pushed_value(S, e[0], B);
    if (e[1].op == H_CONCAT) {
      e += seq::parts[seq::PUSHED_PART].length;
    } else { // t[k], INDEX, CONCAT: only a key that is there runs no fallback
      Object k = pushed_value(S, e[1], B);
      if (v.tag != TAG_TABLE || (k.tag != TAG_STRING && k.tag != TAG_NUMBER)) return false;
      const Node *slot = find_slot(avalue(&v), &k);
      if (!has_entry(slot)) return false;
      v = slot->value;
      e += seq::parts[seq::READ_PART].length;
    }
    if (!add(v)) return false;
  }
  if ((unsigned long long)head_length + tail_length > MAX_STRING_LENGTH) return false;
  // The hash runs over the bytes in order, so it continues the first part's.
  uint32_t hash = first->tag == TAG_STRING ? svalue(first)->hash_value : string_hash_from(0, head, head_length);
  hash = string_hash_from(hash, tail, tail_length);
  set_string(first, kelI_createjoined(head, head_length, tail, tail_length, hash));
  return true;
}

int kel_execute(int base) { return enter_activation(kel_current, base); }

// The addresses of each form's handlers, which its internal form is
// threaded with (null where the loop dispatches with a switch): the same
// for every state, asked for once.
template <Form form> static const void *const *threading(void) {
  static const void *const *const labels = [] {
    const void *const *found = nullptr;
    if (KEL_COMPUTED_GOTO) execute<form>(nullptr, nullptr, 0, &found);
    return found;
  }();
  return labels;
}

// The internal form a loop runs f in, made on first use: made_form is null
// until then.
template <Form form> static inline const Ins *made_form(const TFunc *f) {
  return form == COUNTED ? f->counted_ins : f->ins;
}
template <Form form> static inline const Ins *form_of(TFunc *f) {
  if (const Ins *ins = made_form<form>(f)) return ins;
  if (form == UNCHECKED) return kelI_translate(f, threading<UNCHECKED>());
  return kelI_countedform(f, threading<COUNTED>(), threading<UNCHECKED>());
}

// A script function called from either form runs in the same activation:
// its caller's place is kept in a frame of the activation's own, and its
// return resumes the caller, with no host call in between.  Past
// INLINE_CALLS such frames a call enters a new activation, which has its
// own; so does every call the uncounted form makes while a budget is set
// (its limit then is 0), so that the callee runs counted.
static_assert(INLINE_CALLS > 0);
// Where the callee's arguments began follows from the callee's own base.
// A call made for the "index" fallback keeps one result, and one made for a
// method call's lookup then pushes the method's receiver (a table).
struct InlineFrame {
  const Ins *pc; // the caller's next entry
  int base;      // the caller's local 0
  int wanted;    // the results it keeps
  Object then;   // the receiver to push after them, or nil
};
static const Object NO_RECEIVER = {TAG_NIL, {.p = nullptr}};

// The slot of the running function: the one below local 0, or below the
// line slot that OP_SETLINE opened there.
static inline Object *function_slot(Object *B) { return B[-1].tag == TAG_LINE ? B - 2 : B - 1; }

// The state a loop runs is the thread's current one when it starts: a host
// function that makes another current has its caller's current again
// before the loop goes on (see callC).
template <Form form> static int execute(KelState *const S, TFunc *f, int base, const void *const **labels_out) {
  constexpr bool checked = form == COUNTED;
#if KEL_COMPUTED_GOTO
#define KEL_LABEL(name) &&L_##name,
#define KEL_ROW_LABEL(name, ...) &&L_##name,
#define KEL_BACK_LABEL(name, ...) &&L_BACK_##name,
  static const void *const labels[NUM_HANDLERS] = {KEL_HANDLER_LIST(KEL_LABEL, KEL_ROW_LABEL, KEL_BACK_LABEL)};
#undef KEL_LABEL
#undef KEL_ROW_LABEL
#undef KEL_BACK_LABEL
  if (labels_out != nullptr) { // only asked for the handlers' addresses
    *labels_out = labels;
    return 0;
  }
#endif
  if (S->errors.callhook) callHook(base, TAG_FRAME, 0);
  const Ins *pc = form_of<form>(f);
  Object *B = S->stack.stack + base;
  Object *sp = S->stack.top;
  Object *lim = S->stack.stackLimit;

  InlineFrame frames[INLINE_CALLS];

  int depth = 0; // frames in use

#define SAVE() (S->stack.top = sp)
#define LOAD() (sp = S->stack.top, B = S->stack.stack + base, lim = S->stack.stackLimit)
#define PROTECT(call) (SAVE(), (call), LOAD())
// Counts the instruction about to run (checked form only).  The count stays
// in the state: a decrement in memory costs no more than in a register, and
// leaves the register to the loop.
#define COUNT_STEP()                                                           \
  if (checked && --S->limits.steps_left < 0) goto steps_out
// The entry the checked form dispatched stood for n instructions more than
// it counted (fewer for n < 0).
#define RECOUNT(n)                                                             \
  do {                                                                        \
    if constexpr (checked) S->limits.steps_left -= (n);                       \
  } while (0)
// The one test of whether a script call may run within this activation (see
// INLINE_CALLS): a frame of the activation is free, and the `room' values its
// entry pushes fit without growing the stack (the general path would grow it
// at that push).  A call made within the activation needs no host stack.
#define MAY_ENTER_HERE(room) (depth < (form != UNCHECKED ? INLINE_CALLS : S->limits.inline_depth) && ((room) == 0 || sp + (room) < lim))
// The one way to enter a script function within this activation: the one in
// slot `func', with its arguments from `callee' (its local 0) to sp.  The
// caller's place, the results it keeps and the receiver to push after them
// (a table, or nil) go to a frame; then what a new activation would do
// first: the hook, then the form, and its first instruction.
#define ENTER_HERE(func, callee, resume, wanted_, then_)                       \
  do {                                                                        \
    Object *func_ = (func);                                                   \
    TFunc *fn_ = fvalue(func_);                                               \
    func_->tag = TAG_FRAME;                                                   \
    InlineFrame &frame_ = frames[depth++];                                    \
    frame_.pc = (resume);                                                     \
    frame_.base = base;                                                       \
    frame_.wanted = (wanted_);                                                \
    frame_.then.tag = (then_).tag; /* its value is read only for a table */   \
    if ((then_).tag == TAG_TABLE) frame_.then.value = (then_).value;          \
    base = (callee);                                                          \
    B = func_ + 1;                                                            \
    if (S->errors.callhook) PROTECT(callHook(base, TAG_FRAME, 0));            \
    if (made_form<form>(fn_) == nullptr) PROTECT(form_of<form>(fn_));         \
    pc = made_form<form>(fn_);                                                \
    DISPATCH();                                                               \
  } while (0)
// A backward jump's or a call's poll.
#define POLL()                                                                 \
  do {                                                                        \
    if (--S->limits.poll_countdown < 0) PROTECT(kelI_pollnow());             \
  } while (0)
#define INCR_SP()                                                             \
  do {                                                                        \
    if (++sp >= lim) PROTECT(growstack());                                    \
  } while (0)
// A superinstruction runs only where the values its instructions would push
// fit without growing the stack: the growth (and its overflow error) then
// comes at the same push as without it.
#define ROOM(n) (sp + (n) < lim)

  // The dispatch vocabulary, for both forms: HANDLER opens a handler, NEXT(n)
  // moves n entries on and dispatches, and GO(name) goes on as the handler of
  // that name would (a superinstruction's way out).
#if KEL_COMPUTED_GOTO
#define HANDLER(name) L_##name:
#define DISPATCH()                                                             \
  do {                                                                        \
    COUNT_STEP();                                                             \
    goto *pc->go;                                                             \
  } while (0)
  DISPATCH();
#else
// (a handler's label is for GO, which not every one has)
#define HANDLER(name) case H_##name: L_##name: __attribute__((unused));
#define DISPATCH() goto dispatch
dispatch:
  COUNT_STEP();
#if KEL_TRACE
  fprintf(stderr, "%4d %-14s %5d %6d\n", (int)(sp - B), handler_names[pc->fused], pc->a, pc->b);
#endif
  switch (pc->fused) {
#endif
#define NEXT(n)                                                                \
  do {                                                                        \
    pc += (n);                                                                \
    DISPATCH();                                                               \
  } while (0)
// The entry a jump's distance leads to (in bytes: see Ins).
#define JUMPED(from, distance) ((const Ins *)((const char *)(from) + (distance)))
#define JUMP(distance)                                                         \
  do {                                                                        \
    pc = JUMPED(pc, distance);                                                \
    DISPATCH();                                                               \
  } while (0)
#define GO(name) goto L_##name
// t k on the top, with k missing from the table t: the "index" fallback's
// result replaces them, then `then' is pushed when it is a table (a method
// call's receiver) and the loop goes on n entries on.  A script handler runs
// in this activation, as a call does, or is evaluated where its code only
// reads (vm/lookup.h); anything else through index_fallback.
#define INDEX_MISS(n, then)                                                    \
  do {                                                                        \
    const Object handler_ = S->fallbacks.kelI_fallBacks[FB_INDEX].handler;    \
    if (handler_.tag == TAG_FUNCTION && MAY_ENTER_HERE(1)) {                  \
      if (!checked && fvalue(&handler_)->reads &&                        \
          kelI_lookupmissing(S, fvalue(&handler_), sp, S->limits.inline_depth - depth)) { \
        sp--;                                                                 \
        if ((then).tag == TAG_TABLE) {                                        \
          *sp = (then);                                                       \
          INCR_SP();                                                          \
        }                                                                     \
        NEXT(n);                                                              \
      }                                                                       \
      POLL(); /* the handler's call */                                       \
      /* as index_fallback: the handler below copies of t and k */            \
      sp[0] = sp[-1];                                                         \
      sp[-1] = sp[-2];                                                        \
      sp[-2] = handler_;                                                      \
      sp++;                                                                   \
      ENTER_HERE(sp - 3, stack_index(S->stack, sp - 2), pc + (n), 1, (then));  \
    }                                                                         \
    PROTECT(index_fallback());                                                \
    if ((then).tag == TAG_TABLE) {                                            \
      *sp = (then);                                                           \
      INCR_SP();                                                              \
    }                                                                         \
    NEXT(n);                                                                  \
  } while (0)

  HANDLER(NIL) set_nil(sp); INCR_SP(); NEXT(1);
  HANDLER(NUMBER) set_number(sp, entry_number(*pc)); INCR_SP(); NEXT(1);
  HANDLER(DUP) *sp = sp[-1]; INCR_SP(); NEXT(1);
  HANDLER(STRING) set_string(sp, S->symbols.kel_constant[pc->a]); INCR_SP(); NEXT(1);
  HANDLER(FUNCTION) {
    TFunc *fn = kelI_funcfromref((uint32_t)pc->b);
    if (fn == nullptr) PROTECT(bad_function_reference());
    PROTECT(kelI_insertfunction(fn));
    set_function(sp, fn);
    INCR_SP();
    NEXT(1);
  }
  HANDLER(LOCAL) *sp = B[pc->a]; INCR_SP(); NEXT(1);
  HANDLER(GLOBAL) {
    Word g = pc->a;
    const Symbol &global = S->symbols.kel_table[g];
    if (global.value.tag != TAG_NIL) {
      *sp = global.value;
      INCR_SP();
    } else {
      PROTECT(getglobal(g));
    }
    NEXT(1);
  }
  HANDLER(INDEX) {
    // A path of its own per key tag: each probe loop then knows the tag.
    Object *t = sp - 2;
#define INDEX_BY(key_test, slot_of_key)                                        \
  if (t->tag == TAG_TABLE && (key_test)) {                                     \
    Node *slot = (slot_of_key);                                               \
    if (has_entry(slot)) {                                                    \
      *t = slot->value;                                                       \
      sp--;                                                                   \
      NEXT(1);                                                                \
    }                                                                         \
    INDEX_MISS(1, NO_RECEIVER);                                               \
  }
    INDEX_BY(sp[-1].tag == TAG_STRING, string_slot(avalue(t), svalue(sp - 1)))
    INDEX_BY(sp[-1].tag == TAG_NUMBER, number_slot(avalue(t), nvalue(sp - 1)))
    INDEX_BY(sp[-1].tag != TAG_NIL, &avalue(t)->nodes[kelI_present(avalue(t), sp - 1)])
#undef INDEX_BY
    PROTECT(pushsubscript());
    NEXT(1);
  }
  HANDLER(SELF) {
    Object receiver = sp[-1];
    InternedString *k = S->symbols.kel_constant[pc->a];
    if (receiver.tag == TAG_TABLE) {
      Node *slot = string_slot(avalue(&receiver), k);
      if (has_entry(slot)) {
        sp[-1] = slot->value;
        *sp = receiver;
        INCR_SP();
        NEXT(1);
      }
    }
    set_string(sp, k);
    INCR_SP();
    if (receiver.tag == TAG_TABLE) INDEX_MISS(1, receiver);
    PROTECT(pushsubscript());
    *sp = receiver;
    INCR_SP();
    NEXT(1);
  }
  HANDLER(SETLOCAL) B[pc->a] = *--sp; NEXT(1);
  HANDLER(SETGLOBAL) S->symbols.kel_table[pc->a].value = *--sp; NEXT(1);
  HANDLER(SETINDEX0) {
    Object *t = sp - 3;
    if (t->tag == TAG_TABLE && sp[-2].tag != TAG_NIL) {
      SAVE(); // a rehash past the largest size raises
      *define_slot(avalue(t), sp - 2) = sp[-1];
      sp -= 3;
    } else {
      PROTECT(storesubscript());
    }
    NEXT(1);
  }
  HANDLER(SETINDEX) {
    int n = pc->a;
    Object *t = sp - (n + 3);
    if (t->tag == TAG_TABLE) {
      SAVE();
      *(t[1].tag != TAG_NIL ? define_slot(avalue(t), t + 1) : kel_hashdefine(avalue(t), t + 1)) = sp[-1];
      sp--;
    } else {
      PROTECT(setindex_fallback(S->stack, n));
    }
    NEXT(1);
  }
  HANDLER(SETLIST) {
    int offset = pc->b * LIST_BLOCK_SIZE, n = pc->a;
    Object *table = sp - (n + 1);
    SAVE();
    if (table->tag != TAG_TABLE) bad_constructor();
    Table *t = avalue(table);
    for (int i = n; i >= 1; i--) {
      set_number(sp, (Number)(offset + i)); // the free slot at the top is scratch
      *kel_hashdefine(t, sp) = sp[-1];
      S->stack.top = --sp;
    }
    NEXT(1);
  }
  HANDLER(SETRECORD) {
    int n = pc->a;
    const Byte *name = fvalue(function_slot(B))->code + pc->b; // the names stay in the bytecode
    Object *table = sp - (n + 1);
    SAVE();
    if (table->tag != TAG_TABLE) bad_constructor();
    Table *t = avalue(table);
    for (int i = 0; i < n; i++, name += 2) {
      set_string(sp, S->symbols.kel_constant[read_word(name)]);
      *kel_hashdefine(t, sp) = sp[-1];
      S->stack.top = --sp;
    }
    NEXT(1);
  }
  HANDLER(ADJUST) {
    int n = pc->a;
    if (B + n <= sp) sp = B + n;
    else PROTECT(adjust_top(base + n));
    NEXT(1);
  }
  HANDLER(NEWTABLE) {
    Word size = pc->a;
    SAVE();
    Table *t = kel_createarray(size);
    LOAD();
    set_table(sp, t);
    INCR_SP();
    NEXT(1);
  }
  HANDLER(GLOBMATCH) PROTECT(globmatch_op(S->stack)); NEXT(1);
  HANDLER(EQ) {
    bool equal = equal_values(sp - 2, sp - 1);
    sp--;
    if (equal) set_number(sp - 1, 1);
    else set_nil(sp - 1);
    NEXT(1);
  }
#define COMPARE(name, less, equal, greater, fbname)                            \
  HANDLER(name) {                                                             \
    if (sp[-2].tag == TAG_NUMBER && sp[-1].tag == TAG_NUMBER) {               \
      Number x = nvalue(sp - 2), y = nvalue(sp - 1);                          \
      sp--;                                                                   \
      if (order_holds<seq::name>(x, y)) set_number(sp - 1, 1);                \
      else set_nil(sp - 1);                                                   \
    } else {                                                                  \
      PROTECT(comparison(less, equal, greater, fbname));                      \
    }                                                                         \
    NEXT(1);                                                                  \
  }
  COMPARE(LT, TAG_NUMBER, TAG_NIL, TAG_NIL, "lt")
  COMPARE(LE, TAG_NUMBER, TAG_NUMBER, TAG_NIL, "le")
  COMPARE(GT, TAG_NIL, TAG_NIL, TAG_NUMBER, "gt")
  COMPARE(GE, TAG_NIL, TAG_NUMBER, TAG_NUMBER, "ge")
#undef COMPARE
#define ARITH(name)                                                            \
  HANDLER(name) {                                                             \
    if (sp[-2].tag == TAG_NUMBER && sp[-1].tag == TAG_NUMBER) {               \
      sp--;                                                                   \
      sp[-1].value.n = arithmetic<seq::name>(sp[-1].value.n, sp[0].value.n);  \
    } else {                                                                  \
      PROTECT(arith_slow(OP_##name));                                         \
    }                                                                         \
    NEXT(1);                                                                  \
  }
  ARITH(ADD)
  ARITH(SUB)
  ARITH(MUL)
  ARITH(DIV)
#undef ARITH
  HANDLER(POW) PROTECT(call_arith("pow")); NEXT(1);
  HANDLER(CONCAT) PROTECT(concat_slow(S->stack)); NEXT(1);
  HANDLER(NEG) {
    if (sp[-1].tag == TAG_NUMBER) sp[-1].value.n = -sp[-1].value.n;
    else PROTECT(neg_slow(S->stack));
    NEXT(1);
  }
  HANDLER(NOT) {
    if (sp[-1].tag == TAG_NIL) set_number(sp - 1, 1);
    else set_nil(sp - 1);
    NEXT(1);
  }
  HANDLER(ORJMP) {
    if (sp[-1].tag != TAG_NIL) JUMP(pc->b);
    NEXT(1);
  }
  HANDLER(ANDJMP) {
    if (sp[-1].tag == TAG_NIL) JUMP(pc->b);
    NEXT(1);
  }
  HANDLER(JMP) JUMP(pc->b);
  HANDLER(BACKJMP) {
    pc = JUMPED(pc, pc->b);
    POLL();
    DISPATCH();
  }
  HANDLER(IFFALSEJMP) {
    if ((--sp)->tag == TAG_NIL) JUMP(pc->b);
    NEXT(1);
  }
  HANDLER(IFFALSEBACKJMP) {
    if ((--sp)->tag == TAG_NIL) {
      pc = JUMPED(pc, pc->b);
      POLL();
      DISPATCH();
    }
    NEXT(1);
  }
  HANDLER(POP) sp--; NEXT(1);
  HANDLER(CALL) {
    int nargs = pc->a, wanted = pc->b;
    int callee = stack_index(S->stack, sp) - nargs;
    char here;
    Object *func = sp - nargs - 1;
    // The common cases of call_function, without its extra frame.  A call
    // made within the activation needs no host stack; one that enters a new
    // activation or a host function checks what is left.  A script call
    // is a poll; a host function's polls are its own.
    if (func->tag == TAG_FUNCTION) {
      POLL();
      func = sp - nargs - 1;
      SAVE();
      if (MAY_ENTER_HERE(0)) ENTER_HERE(func, callee, pc + 1, wanted, NO_RECEIVER);
      if (c_stack_left(S->guard, &here)) {
        finish_call(S->stack, callee, enter_activation(S, callee), wanted);
      } else {
        do_call(callee, wanted);
      }
    } else if (func->tag == TAG_CFUNCTION && c_stack_left(S->guard, &here)) {
      SAVE();
      if (func->value.f == math_mod) call_mod(S, func, callee, wanted);
      else if (func->value.f == str_ascii) call_ascii(S, func, callee, wanted);
      else call_host(S, func, func->value.f, callee, wanted);
    } else {
      SAVE();
      do_call(callee, wanted);
    }
    LOAD();
    NEXT(1);
  }
  HANDLER(RETURN) {
    if (depth > 0 && S->errors.callhook == nullptr) {
      // Back in the caller, as after a new activation: the results move
      // down to the called function's slot, cut or filled to the number the
      // caller wants.
      Object *results = B + pc->a, *dest = function_slot(B);
      const InlineFrame &caller = frames[--depth];
      Object *top = sp; // a copy: sp, whose address is never taken, stays in a register
      if (move_results(dest, results, &top, caller.wanted)) {
        sp = top;
      } else {
        SAVE();
        finish_call(S->stack, stack_index(S->stack, dest) + 1, stack_index(S->stack, results), caller.wanted);
        LOAD();
      }
      pc = caller.pc;
      base = caller.base;
      B = S->stack.stack + base;
      if (caller.then.tag == TAG_TABLE) {
        *sp = caller.then;
        INCR_SP();
      }
      DISPATCH();
    }
    int first = base + pc->a;
    SAVE();
    if (S->errors.callhook) callHook(base, TAG_FRAME, 1);
    if (depth == 0) return first;
    const InlineFrame &caller = frames[--depth];
    finish_call(S->stack, stack_index(S->stack, function_slot(B)) + 1, first, caller.wanted);
    pc = caller.pc;
    base = caller.base;
    LOAD();
    if (caller.then.tag == TAG_TABLE) {
      *sp = caller.then;
      INCR_SP();
    }
    DISPATCH();
  }
  HANDLER(SETLINE) {
    Word line = pc->a;
    if (B[-1].tag != TAG_LINE) {
      SAVE();
      base = open_line_slot(S->stack, base);
      LOAD();
    }
    B[-1].value.line = line;
    if (S->errors.linehook) { // (a tool that counts lines sets one, never called)
      if (S->errors.tools.counting != ToolHooks::LINES_UNCOUNTED) count_line(S, fvalue(B - 2), line);
      else if (kelI_linewanted(S->errors.tools, line)) PROTECT(lineHook(line));
    }
    NEXT(1);
  }
  HANDLER(VARARGS) PROTECT(adjust_varargs(base + pc->a)); NEXT(1);
  HANDLER(BAD) {
    SAVE();
    kel_error("internal error - opcode doesn't match");
  }

  // ---- superinstructions ------------------------------------------------
#include "vm/fused.inc"

#if !KEL_COMPUTED_GOTO
  default:
    GO(BAD);
  }
#endif
steps_out:
  S->limits.steps_left = 0;
  SAVE();
  kelI_stepsexhausted();
}

} // namespace kel
