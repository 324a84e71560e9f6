// The interpreter loop: one activation of a script function per call of
// kel_execute.  The loop keeps the stack top in the local `sp` and local 0 in
// `B`; before any out-of-line call it stores sp into the global top (SAVE),
// and afterwards reloads both (LOAD), because the callee may push, pop or
// move the stack.  Fast paths (numbers, locals, globals, constants, table
// reads and writes) stay inline; fallbacks and conversions are helpers.
//
// The loop is compiled twice.  The unchecked form is the one that runs
// without limits and tests nothing for them.  The checked form, chosen when
// an activation starts while a budget or an interrupt callback is set,
// counts every instruction (a test fused with its jump counts as the
// instructions it stands for, so a budget is never overshot) and polls the
// interrupt at every backward jump; calls poll it on their way (see
// kelI_checkcstack).  The helpers only the loop calls are always inlined, as
// the compiler chose for them when there was one form to serve.
#include <string.h>
#include "config.h"
#include "vm/execute.h"
#include "vm/errors.h"
#include "vm/limits.h"
#include "vm/opcodes.h"
#include "vm/stack.h"
#include "lib/glob.h"
#include "runtime/collector.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/memory.h"
#include "runtime/values.h"

#if KEL_TRACE
#include <stdio.h>
#endif

namespace kel {

static void push_string(const char *s) {
  InternedString *ts = kel_createstring(s);
  set_string(top, ts);
  incr_top();
}

void getglobal(Word n) {
  *top = kel_table[n].value;
  incr_top();
  if (top[-1].tag == TAG_NIL) {
    set_string(top - 1, kel_table[n].name);
    callFB(FB_GETGLOBAL);
  }
}

template <bool checked> static int execute(const Byte *pc, int base);

// While limits are active every call misses c_stack_left, to be checked on
// its way; the calls the loop makes itself make that check in line.  (The
// guard's bound is set by then: limits are checked first on the slow path
// of call_function, which sets it up.)
static inline bool checked_call_ok(char *here) {
  return (uintptr_t)here >= c_stack_bound && !steps_exhausted && !interrupt_pending && interrupt_hook == nullptr;
}

// t k -> the "index" fallback's result, for a key t does not hold.  A script
// handler is entered directly: this is callFB's sequence without its general
// argument shuffle and call dispatch, since inheritance through the fallback
// makes it as frequent as a call.
template <bool checked> [[gnu::always_inline]] static inline void enter_index_handler(Object handler) {
  top[0] = top[-1];
  top[-1] = top[-2];
  incr_top();
  int callee = stack_index(top) - 2;
  stack[callee - 1] = handler;
  stack[callee - 1].tag = TAG_FRAME;
  finish_call(callee, execute<checked>(fvalue(&handler)->code, callee), 1);
}

static void index_fallback(void) {
  const Object handler = kelI_fallBacks[FB_INDEX].handler;
  char here;
  if (handler.tag != TAG_FUNCTION || !c_stack_left(&here)) {
    if (handler.tag == TAG_FUNCTION && limits_on && checked_call_ok(&here))
      enter_index_handler<true>(handler);
    else
      callFB(FB_INDEX);
    return;
  }
  enter_index_handler<false>(handler);
}

void pushsubscript(void) {
  Object *t = top - 2;
  if (t->tag != TAG_TABLE) {
    callFB(FB_GETTABLE);
    return;
  }
  Object *v = kel_hashget(avalue(t), top - 1);
  if (v == nullptr || v->tag == TAG_NIL) {
    index_fallback();
    return;
  }
  top--;
  top[-1] = *v;
}

void storesubscript(void) {
  Object *t = top - 3;
  if (t->tag != TAG_TABLE) {
    callFB(FB_SETTABLE);
    return;
  }
  *kel_hashdefine(avalue(t), top - 2) = top[-1];
  top -= 3;
}

// The "arith" fallback with (a, b, name) for the two top values.
static void call_arith(const char *name) {
  push_string(name);
  callFB(FB_ARITH);
}

// a b -> a op b, when both are (or convert to) Numbers.  The right operand is
// converted first and stays converted even when the left one then fails.
static void arith_slow(OpCode op) {
  static const char *const names[] = {"add", "sub", "mul", "div"};
  Object *a = top - 2, *b = top - 1;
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
  top--;
  set_number(top - 1, r);
}

[[gnu::always_inline]] static inline void neg_slow(void) {
  Object *a = top - 1;
  if (a->tag == TAG_NUMBER || kel_tonumber(a) == 0) {
    set_number(a, -nvalue(a));
    return;
  }
  set_nil(top);
  incr_top();
  call_arith("unm");
}

// Converts the slot at index i to a string in place; false when it is
// neither string nor number.  Interning may move the stack, hence the index.
static bool slot_tostring(int i) {
  return stack[i].tag == TAG_STRING || kel_tostring(stack + i) == 0;
}

[[gnu::always_inline]] static inline void concat_slow(void) {
  int a = stack_index(top) - 2, b = a + 1;
  if (!slot_tostring(b) || !slot_tostring(a)) {
    callFB(FB_CONCAT);
    return;
  }
  InternedString *s = kelI_concatstrings(svalue(stack + a), svalue(stack + b));
  set_string(stack + a, s);
  top = stack + b;
}

// Replaces a b by the outcome's tag (less, equal, greater), with value 1.
// Two Numbers compare numerically (a NaN counts as greater); otherwise both
// must be strings, or numbers converted to their text, the left one first.
static void comparison(int tag_less, int tag_equal, int tag_greater, const char *name) {
  int a = stack_index(top) - 2, b = a + 1;
  int result;
  if (stack[a].tag == TAG_NUMBER && stack[b].tag == TAG_NUMBER) {
    Number x = nvalue(stack + a), y = nvalue(stack + b);
    result = x < y ? tag_less : x == y ? tag_equal : tag_greater;
  } else if (!slot_tostring(a) || !slot_tostring(b)) {
    push_string(name);
    callFB(FB_ORDER);
    return;
  } else {
    int c = strcmp(svalue(stack + a)->text, svalue(stack + b)->text);
    result = c < 0 ? tag_less : c == 0 ? tag_equal : tag_greater;
  }
  top = stack + b;
  stack[a].tag = result;
  stack[a].value.n = 1;
}

// a b -> 1 when text a matches glob pattern b; operands that are neither
// strings nor numbers just do not match.
[[gnu::always_inline]] static inline void globmatch_op(void) {
  int a = stack_index(top) - 2, b = a + 1;
  bool matched = slot_tostring(a) && slot_tostring(b) &&
                 globmatch(svalue(stack + a)->text, svalue(stack + b)->text);
  top = stack + b;
  if (matched) set_number(stack + a, 1);
  else set_nil(stack + a);
}

// The settable fallback for OP_SETINDEX n: t, k and v are copied to the top
// so that the fallback consumes the copies; t and k stay in place below.
[[gnu::always_inline]] static inline void setindex_fallback(int n) {
  while (top + 2 >= stackLimit) growstack();
  Object *v = top - 1;
  top[1] = *v;
  top[0] = v[-(n + 1)];
  *v = v[-(n + 2)];
  top += 2;
  callFB(FB_SETTABLE);
}

// Opens the line slot at base: the frame's values move up by one, and local
// indices are relative to the new base from now on.
static int open_line_slot(int base) {
  open_stack(stack_index(top) - base);
  stack[base].tag = TAG_LINE;
  return base + 1;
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

int kel_execute(const Byte *pc, int base) {
  if (limits_on) return execute<true>(pc, base);
  return execute<false>(pc, base);
}

// A call that c_stack_left lets take its fast path is made while no limit is
// active, so it enters the unchecked form directly.
template <bool checked> static int execute(const Byte *pc, int base) {
  if (kel_callhook) callHook(base, TAG_FRAME, 0);
  Object *B = stack + base;
  Object *sp = top;
  // The budget in a register; stored back and reloaded with the top, since
  // the code that runs out of line may spend it or the host may change it.
  [[maybe_unused]] int64_t budget = checked ? steps_left : 0;

#define SAVE() (top = sp, checked ? (void)(steps_left = budget) : (void)0)
#define LOAD() (sp = top, B = stack + base, checked ? (void)(budget = steps_left) : (void)0)
// Counts the instruction about to run (checked form only).
#define COUNT_STEP() if (checked && --budget < 0) goto steps_out
// Whether the budget covers n more instructions, which a fused test then
// counts; when it does not, the test runs unfused, so that the budget runs
// out at the very instruction it would have without the fusion.
#define STEPS_COVER(n) (!checked || (budget >= (n) ? (budget -= (n), true) : false))
#define POLL_INTERRUPT()                                                       \
  do {                                                                        \
    if (checked && (interrupt_pending || interrupt_hook != nullptr))          \
      PROTECT(kelI_pollinterrupt());                                          \
  } while (0)
#define PROTECT(call) (SAVE(), (call), LOAD())
#define INCR_SP()                                                            \
  do {                                                                      \
    if (++sp >= stackLimit) PROTECT(growstack());                            \
  } while (0)
#define PUSH_NUMBER(x) do { set_number(sp, (Number)(x)); INCR_SP(); } while (0)
#define WORD_OPERAND() (pc += 2, read_word(pc - 2))
// A test whose result only a following IFFALSEJMP would pop (the condition
// of an if or a while) jumps at once instead: nothing can observe the stack
// in between.  Pops the test's operands, skips to past the jump's operand,
// found `at' bytes on, and takes the jump when `taken' holds.  Those `at'
// bytes are the opcodes of the instructions fused, which the budget counts.
#define BRANCH(pop, at, taken)                                                 \
  if (STEPS_COVER(at)) {                                                      \
    sp -= (pop);                                                              \
    Word d = read_word(pc + (at));                                            \
    pc += (at) + 2;                                                           \
    if (taken) pc += d;                                                       \
    NEXT();                                                                   \
  }

#if KEL_COMPUTED_GOTO
  // Computed goto: one indirect jump per handler, which the branch predictor
  // learns per opcode.  Bytes above the last opcode go to bad_opcode.
#define KEL_LABEL(name, ...) &&L_##name,
#define BAD4 &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode
#define BAD32 BAD4, BAD4, BAD4, BAD4, BAD4, BAD4, BAD4, BAD4
  static const void *const labels[256] = {
      KEL_OPCODES(KEL_LABEL) BAD32, BAD32, BAD32, BAD32, BAD32,
      BAD4, BAD4, BAD4, BAD4, BAD4, BAD4, &&bad_opcode, &&bad_opcode};
  static_assert(NUM_OPCODES + 5 * 32 + 6 * 4 + 2 == 256);
#undef KEL_LABEL
#define CASE(name) L_##name:
#define NEXT()                                                                 \
  do {                                                                        \
    COUNT_STEP();                                                             \
    goto *labels[*pc++];                                                      \
  } while (0)
  NEXT();
#else
#define CASE(name) case OP_##name:
#define NEXT() continue // so never inside a loop or do-while of a handler
  for (;;) {
    COUNT_STEP();
#if KEL_TRACE
    fprintf(stderr, "%4d %s\n", (int)(sp - B), *pc < NUM_OPCODES ? op_info[*pc].name : "?");
#endif
    switch (*pc++) {
#endif

  CASE(NIL) set_nil(sp); INCR_SP(); NEXT();
  CASE(NUM0) PUSH_NUMBER(0); NEXT();
  CASE(NUM1) PUSH_NUMBER(1); NEXT();
  CASE(NUM2) PUSH_NUMBER(2); NEXT();
  CASE(DUP) *sp = sp[-1]; INCR_SP(); NEXT();
  CASE(NUMBYTE) PUSH_NUMBER(*pc++); NEXT();
  CASE(NUMWORD) PUSH_NUMBER(WORD_OPERAND()); NEXT();
  CASE(NUMFLOAT) set_number(sp, read_float(pc)); pc += 4; INCR_SP(); NEXT();
  CASE(STRING) {
    InternedString *k = kel_constant[WORD_OPERAND()];
    // A field read t.name: the table is on top and INDEX follows.  The key
    // is looked up at once; only a missing one is pushed, for the fallback.
    // Not where pushing the key would grow the stack: the growth (and its
    // overflow error) must come at this push as without the shortcut.
    if (*pc == OP_INDEX && sp[-1].tag == TAG_TABLE && sp + 1 < stackLimit && STEPS_COVER(1)) {
      pc++;
      Node *slot = string_slot(avalue(sp - 1), k);
      if (has_entry(slot)) {
        sp[-1] = slot->value;
        NEXT();
      }
      set_string(sp, k);
      INCR_SP();
      PROTECT(index_fallback());
      NEXT();
    }
    // x == "name" or x ~= "name" as a condition: strings are interned, so
    // the test compares records, and the jump needs no pushed result (the
    // same proviso on the stack's growth).
    if (*pc == OP_EQ && sp + 1 < stackLimit) {
      bool equal = sp[-1].tag == TAG_STRING && svalue(sp - 1) == k;
      if (pc[1] == OP_IFFALSEJMP) BRANCH(1, 2, !equal)
      if (pc[1] == OP_NOT && pc[2] == OP_IFFALSEJMP) BRANCH(1, 3, equal)
    }
    set_string(sp, k);
    INCR_SP();
    NEXT();
  }
  CASE(FUNCTION) {
    TFunc *f = kelI_funcfromref(read_funcref(pc));
    pc += 4;
    if (f == nullptr) PROTECT(bad_function_reference());
    PROTECT(kelI_insertfunction(f));
    set_function(sp, f);
    INCR_SP();
    NEXT();
  }
  // One handler per local: the index is a constant, not read back from the
  // opcode.
#define LOCAL_N(n) CASE(LOCAL##n) *sp = B[n]; INCR_SP(); NEXT();
#define SETLOCAL_N(n) CASE(SETLOCAL##n) B[n] = *--sp; NEXT();
#define EACH_LOCAL(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9)
  EACH_LOCAL(LOCAL_N)
  CASE(LOCAL) *sp = B[*pc++]; INCR_SP(); NEXT();
  CASE(GLOBAL) {
    Word g = WORD_OPERAND();
    if (kel_table[g].value.tag != TAG_NIL) {
      *sp = kel_table[g].value;
      INCR_SP();
    } else {
      PROTECT(getglobal(g));
    }
    NEXT();
  }
  CASE(INDEX) {
    // A path of its own per key tag: each probe loop then knows the tag.
    Object *t = sp - 2;
#define INDEX_BY(key_test, slot_of_key)                                        \
  if (t->tag == TAG_TABLE && (key_test)) {                                     \
    Node *slot = (slot_of_key);                                               \
    if (has_entry(slot)) {                                                    \
      *t = slot->value;                                                       \
      sp--;                                                                   \
    } else {                                                                  \
      PROTECT(index_fallback());                                              \
    }                                                                         \
    NEXT();                                                                   \
  }
    INDEX_BY(sp[-1].tag == TAG_STRING, string_slot(avalue(t), svalue(sp - 1)))
    INDEX_BY(sp[-1].tag == TAG_NUMBER, number_slot(avalue(t), nvalue(sp - 1)))
    INDEX_BY(sp[-1].tag != TAG_NIL, &avalue(t)->nodes[kelI_present(avalue(t), sp - 1)])
#undef INDEX_BY
    PROTECT(pushsubscript());
    NEXT();
  }
  CASE(SELF) {
    Object receiver = sp[-1];
    Word k = WORD_OPERAND();
    if (receiver.tag == TAG_TABLE) {
      Node *slot = string_slot(avalue(&receiver), kel_constant[k]);
      if (has_entry(slot)) {
        sp[-1] = slot->value;
        *sp = receiver;
        INCR_SP();
        NEXT();
      }
    }
    set_string(sp, kel_constant[k]);
    INCR_SP();
    PROTECT(receiver.tag == TAG_TABLE ? index_fallback() : pushsubscript());
    *sp = receiver;
    INCR_SP();
    NEXT();
  }
  EACH_LOCAL(SETLOCAL_N)
#undef LOCAL_N
#undef SETLOCAL_N
#undef EACH_LOCAL
  CASE(SETLOCAL) B[*pc++] = *--sp; NEXT();
  CASE(SETGLOBAL) kel_table[WORD_OPERAND()].value = *--sp; NEXT();
  CASE(SETINDEX0) {
    Object *t = sp - 3;
    if (t->tag == TAG_TABLE && sp[-2].tag != TAG_NIL) {
      SAVE(); // a rehash past the largest size raises
      *define_slot(avalue(t), sp - 2) = sp[-1];
      sp -= 3;
    } else {
      PROTECT(storesubscript());
    }
    NEXT();
  }
  CASE(SETINDEX) {
    int n = *pc++;
    Object *t = sp - (n + 3);
    if (t->tag == TAG_TABLE) {
      SAVE();
      *(t[1].tag != TAG_NIL ? define_slot(avalue(t), t + 1) : kel_hashdefine(avalue(t), t + 1)) = sp[-1];
      sp--;
    } else {
      PROTECT(setindex_fallback(n));
    }
    NEXT();
  }
  CASE(SETLIST0) CASE(SETLIST) {
    int offset = pc[-1] == OP_SETLIST ? *pc++ * LIST_BLOCK_SIZE : 0;
    int n = *pc++;
    Object *table = sp - (n + 1);
    SAVE();
    if (table->tag != TAG_TABLE) bad_constructor();
    Table *t = avalue(table);
    for (int i = n; i >= 1; i--) {
      set_number(sp, (Number)(offset + i)); // the free slot at the top is scratch
      *kel_hashdefine(t, sp) = sp[-1];
      top = --sp;
    }
    NEXT();
  }
  CASE(SETRECORD) {
    int n = *pc++;
    Object *table = sp - (n + 1);
    SAVE();
    if (table->tag != TAG_TABLE) bad_constructor();
    Table *t = avalue(table);
    for (int i = 0; i < n; i++) {
      set_string(sp, kel_constant[WORD_OPERAND()]);
      *kel_hashdefine(t, sp) = sp[-1];
      top = --sp;
    }
    NEXT();
  }
  // Separate handlers for the forms with and without an operand, here and
  // for RETURN: each knows its operand without testing its opcode.
#define ADJUST_TO(n)                                                           \
  {                                                                           \
    int n_ = (n);                                                             \
    if (B + n_ <= sp) sp = B + n_;                                            \
    else PROTECT(adjust_top(base + n_));                                      \
    NEXT();                                                                   \
  }
  CASE(ADJUST0) ADJUST_TO(0)
  CASE(ADJUST) ADJUST_TO(*pc++)
#undef ADJUST_TO
  CASE(NEWTABLE) {
    Word size = WORD_OPERAND();
    SAVE();
    Table *t = kel_createarray(size);
    LOAD();
    set_table(sp, t);
    INCR_SP();
    NEXT();
  }
  CASE(GLOBMATCH) PROTECT(globmatch_op()); NEXT();
  CASE(EQ) {
    // kel_equalObj, inline: nil equals nil, other tags compare their values.
    int equal = sp[-2].tag == TAG_NIL ? sp[-1].tag == TAG_NIL : same_key(sp - 2, sp - 1);
    if (*pc == OP_IFFALSEJMP) BRANCH(2, 1, !equal)
    if (*pc == OP_NOT && pc[1] == OP_IFFALSEJMP) BRANCH(2, 2, equal) // a ~= b is EQ NOT
    sp--;
    if (equal) set_number(sp - 1, 1);
    else set_nil(sp - 1);
    NEXT();
  }
// The inline test matches comparison(): a NaN operand counts as greater.
#define COMPARE(name, test, less, equal, greater, fbname)                      \
  CASE(name) {                                                                \
    if (sp[-2].tag == TAG_NUMBER && sp[-1].tag == TAG_NUMBER) {               \
      Number x = nvalue(sp - 2), y = nvalue(sp - 1);                          \
      if (*pc == OP_IFFALSEJMP) BRANCH(2, 1, !(test))                         \
      sp--;                                                                   \
      if (test) set_number(sp - 1, 1);                                        \
      else set_nil(sp - 1);                                                   \
    } else {                                                                  \
      PROTECT(comparison(less, equal, greater, fbname));                      \
    }                                                                         \
    NEXT();                                                                   \
  }
  COMPARE(LT, x < y, TAG_NUMBER, TAG_NIL, TAG_NIL, "lt")
  COMPARE(LE, x <= y, TAG_NUMBER, TAG_NUMBER, TAG_NIL, "le")
  COMPARE(GT, !(x <= y), TAG_NIL, TAG_NIL, TAG_NUMBER, "gt")
  COMPARE(GE, !(x < y), TAG_NIL, TAG_NUMBER, TAG_NUMBER, "ge")
#undef COMPARE
#define ARITH(name, op)                                                        \
  CASE(name) {                                                                \
    if (sp[-2].tag == TAG_NUMBER && sp[-1].tag == TAG_NUMBER) {               \
      sp--;                                                                   \
      sp[-1].value.n = sp[-1].value.n op sp[0].value.n;                       \
    } else {                                                                  \
      PROTECT(arith_slow(OP_##name));                                         \
    }                                                                         \
    NEXT();                                                                   \
  }
  ARITH(ADD, +)
  ARITH(SUB, -)
  ARITH(MUL, *)
  ARITH(DIV, /)
#undef ARITH
  CASE(POW) PROTECT(call_arith("pow")); NEXT();
  CASE(CONCAT) PROTECT(concat_slow()); NEXT();
  CASE(NEG) {
    if (sp[-1].tag == TAG_NUMBER) sp[-1].value.n = -sp[-1].value.n;
    else PROTECT(neg_slow());
    NEXT();
  }
  CASE(NOT) {
    if (*pc == OP_IFFALSEJMP) BRANCH(1, 1, sp->tag != TAG_NIL) // if not x: jump when x is not nil
    if (sp[-1].tag == TAG_NIL) set_number(sp - 1, 1);
    else set_nil(sp - 1);
    NEXT();
  }
  CASE(ORJMP) {
    Word d = WORD_OPERAND();
    if (sp[-1].tag != TAG_NIL) pc += d;
    NEXT();
  }
  CASE(ANDJMP) {
    Word d = WORD_OPERAND();
    if (sp[-1].tag == TAG_NIL) pc += d;
    NEXT();
  }
  CASE(JMP) { Word d = WORD_OPERAND(); pc += d; NEXT(); }
  CASE(BACKJMP) {
    Word d = WORD_OPERAND();
    pc -= d;
    POLL_INTERRUPT();
    NEXT();
  }
  CASE(IFFALSEJMP) {
    Word d = WORD_OPERAND();
    if ((--sp)->tag == TAG_NIL) pc += d;
    NEXT();
  }
  CASE(IFFALSEBACKJMP) {
    Word d = WORD_OPERAND();
    if ((--sp)->tag == TAG_NIL) {
      pc -= d;
      POLL_INTERRUPT();
    }
    NEXT();
  }
  CASE(POP) sp--; NEXT();
  CASE(CALL) {
    int nargs = pc[0], wanted = pc[1];
    pc += 2;
    int callee = stack_index(sp) - nargs;
    Object *func = sp - nargs - 1;
    char here;
    SAVE();
    // The common cases of call_function, without its extra frame.  In the
    // checked form they are also taken while no limit is due.
    if (func->tag == TAG_FUNCTION && (checked ? checked_call_ok(&here) : c_stack_left(&here))) {
      func->tag = TAG_FRAME;
      int first = checked ? kel_execute(fvalue(func)->code, callee) : execute<false>(fvalue(func)->code, callee);
      finish_call(callee, first, wanted);
    } else if (func->tag == TAG_CFUNCTION && (checked ? checked_call_ok(&here) : c_stack_left(&here))) {
      func->tag = TAG_CFRAME;
      finish_call(callee, callC(func->value.f, callee), wanted);
    } else {
      do_call(callee, wanted);
    }
    LOAD();
    NEXT();
  }
#define RETURN_FROM(first)                                                     \
  {                                                                           \
    int first_ = (first);                                                     \
    SAVE();                                                                   \
    if (kel_callhook) callHook(base, TAG_FRAME, 1);                           \
    return first_;                                                            \
  }
  CASE(RETURN0) RETURN_FROM(base)
  CASE(RETURN) RETURN_FROM(base + *pc)
#undef RETURN_FROM
  CASE(SETLINE) {
    Word line = WORD_OPERAND();
    if (B[-1].tag != TAG_LINE) {
      SAVE();
      base = open_line_slot(base);
      LOAD();
    }
    B[-1].value.line = line;
    if (kel_linehook) PROTECT(lineHook(line));
    NEXT();
  }
  CASE(VARARGS) {
    int n = *pc++;
    PROTECT(adjust_varargs(base + n));
    NEXT();
  }

#if !KEL_COMPUTED_GOTO
    default: goto bad_opcode;
    }
  }
#endif
bad_opcode:
  SAVE();
  kel_error("internal error - opcode doesn't match");
  return base;
steps_out:
  budget = 0;
  SAVE();
  kelI_stepsexhausted();
}

} // namespace kel
