// The internal form the interpreter runs: a function's bytecode translated,
// when it first runs, into one entry per instruction with its operands
// decoded and its jumps turned into distances in entries.  The bytecode
// stays the one source of truth (the compiler writes it, chunks carry it,
// the lister and the debugger read it); this form is the interpreter's own
// and is freed with the function record.
//
// An entry names two handlers.  `op' runs exactly that instruction.  `fused'
// may instead run the entry and several that follow it at once (a
// superinstruction), and on any case it does not handle itself it goes on as
// `op' would, so that every error, fallback, hook and stack growth happens at
// the same point as without it; the entries it covers keep their own handlers,
// so a jump may still land among them.  The form that counts instructions
// (under a step budget) dispatches on `op' only.
#ifndef KEL_VM_TRANSLATE_H
#define KEL_VM_TRANSLATE_H

#include <stdint.h>
#include "kel.h"

namespace kel {

struct TFunc;

// Every handler: BAD first (bytes that decode to no instruction), then the
// instructions' own (operands decoded, the forms of one
// instruction merged) and then the superinstructions, each named for what it
// runs: L a local, K a number constant, S a string constant, J the jump of a
// following IFFALSEJMP (taken when the test fails), _S a store into a local.
#define KEL_ARITH_FUSIONS(X, OP) X(OP##_LL) X(OP##_LK) X(OP##_L) X(OP##_K) \
  X(OP##_LL_S) X(OP##_LK_S) X(OP##_L_S) X(OP##_K_S)
// The superinstructions that end in a test's jump, named with the prefix
// P; each has a twin BACK_ that a backward jump to it runs: the jump and its
// poll, then the test in place (the end of most loops, with one dispatch less).
#define KEL_TEST_FUSIONS(X, P, T) X(P##T##_J) X(P##T##_LL_J) X(P##T##_LK_J) X(P##T##_L_J) X(P##T##_K_J)
#define KEL_TESTS(X, P)                                                                 \
  KEL_TEST_FUSIONS(X, P, LT) KEL_TEST_FUSIONS(X, P, LE) KEL_TEST_FUSIONS(X, P, GT)      \
  KEL_TEST_FUSIONS(X, P, GE) KEL_TEST_FUSIONS(X, P, EQ) KEL_TEST_FUSIONS(X, P, NE)      \
  X(P##EQ_S_J) X(P##NE_S_J) X(P##EQ_LS_J) X(P##NE_LS_J) X(P##NOT_J) X(P##LOCAL_J)
#define KEL_HANDLERS(X)                                                               \
  X(BAD) X(NIL) X(NUMBER) X(DUP) X(STRING) X(FUNCTION) X(LOCAL) X(GLOBAL) X(INDEX) X(SELF)   \
  X(SETLOCAL) X(SETGLOBAL) X(SETINDEX0) X(SETINDEX) X(SETLIST) X(SETRECORD) X(ADJUST) \
  X(NEWTABLE) X(GLOBMATCH) X(EQ) X(LT) X(LE) X(GT) X(GE) X(ADD) X(SUB) X(MUL) X(DIV)  \
  X(POW) X(CONCAT) X(NEG) X(NOT) X(ORJMP) X(ANDJMP) X(JMP) X(BACKJMP) X(IFFALSEJMP)   \
  X(IFFALSEBACKJMP) X(POP) X(CALL) X(RETURN) X(SETLINE) X(VARARGS)                    \
  KEL_ARITH_FUSIONS(X, ADD) KEL_ARITH_FUSIONS(X, SUB)                                 \
  KEL_ARITH_FUSIONS(X, MUL) KEL_ARITH_FUSIONS(X, DIV)                                 \
  KEL_TESTS(X, )                                                                      \
  X(GETFIELD) X(GETFIELD_L) X(GETINDEX_L) X(GETINDEX_LL) X(GETINDEX_K)                 \
  X(SETINDEX0_L) X(SETINDEX0_K) X(SETINDEX0_S)                                        \
  X(SETINDEX0_LLL) X(SETINDEX0_LLK) X(SETINDEX0_LSL) X(SETINDEX0_LSK)                 \
  X(CONCAT_N) KEL_TESTS(X, BACK_)

enum Handler : uint8_t {
#define KEL_HANDLER_ENUM(name) H_##name,
  KEL_HANDLERS(KEL_HANDLER_ENUM)
#undef KEL_HANDLER_ENUM
  NUM_HANDLERS
};
extern const char *const handler_names[NUM_HANDLERS];
constexpr int MAX_CHAIN = 60; // entries a CONCAT_N may join after its own

// 16 bytes.  Operands by handler (as the opcode table places them): a
// local, constant, global, count or line in `a'; a number constant's bits, a
// function reference, a result count, a list's block (of LIST_BLOCK_SIZE
// items), a record's first name (as a byte offset in the bytecode) or a
// jump's distance in `b', in bytes of the internal form (a number of entries
// times their size, so that a jump is one addition).  A CONCAT's `a' counts
// the entries after it that make a chain a .. b .. c with it (parts of one
// simple push or a table read, each followed by a CONCAT), which CONCAT_N
// joins at once; at most MAX_CHAIN.
struct Ins {
  const void *go; // the address `fused' dispatches to (computed goto)
  Handler op, fused;
  uint16_t a;
  int32_t b;
};
constexpr int32_t jump_distance(int entries) { return entries * (int32_t)sizeof(Ins); }
constexpr int entries_of(int32_t distance) { return distance / (int32_t)sizeof(Ins); }

// The function's internal form, made on first use and kept in f->ins.
// `labels' maps every handler to its address in the interpreter, or is null
// where the interpreter dispatches with a switch.
const Ins *kelI_translate(TFunc *f, const void *const *labels);
// The form the counted loop runs, kept in f->counted_ins: the same entries,
// each threaded with its own instruction's handler in `labels' (the counted
// loop's), so that both loops dispatch alike.
const Ins *kelI_countedform(TFunc *f, const void *const *labels, const void *const *unchecked_labels);
// Translation's part of the interpreter state.
struct TranslateState {
  // Whether translation picks superinstructions (on; the tests turn it off to
  // compare every outcome with the instructions run one by one).
  bool fuse_instructions;
};

} // namespace kel

#endif
