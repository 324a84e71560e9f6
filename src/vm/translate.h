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
#include <string.h>
#include "kel.h"
#include "bytecode/opcodes.h"
#include "vm/fused.h"

namespace kel {

struct TFunc;

// The handlers of the instructions themselves (operands decoded, the forms of
// one instruction merged), BAD first (bytes that decode to no instruction);
// the opcode table names the one that runs each opcode.
#define KEL_PLAIN_HANDLERS(X)                                                             \
  X(BAD) X(NIL) X(NUMBER) X(DUP) X(STRING) X(FUNCTION) X(LOCAL) X(GLOBAL) X(INDEX) X(SELF)   \
  X(SETLOCAL) X(SETGLOBAL) X(SETINDEX0) X(SETINDEX) X(SETLIST) X(SETRECORD) X(ADJUST)      \
  X(NEWTABLE) X(GLOBMATCH) X(EQ) X(LT) X(LE) X(GT) X(GE) X(ADD) X(SUB) X(MUL) X(DIV)       \
  X(POW) X(CONCAT) X(NEG) X(NOT) X(ORJMP) X(ANDJMP) X(JMP) X(BACKJMP) X(IFFALSEJMP)        \
  X(IFFALSEBACKJMP) X(POP) X(CALL) X(RETURN) X(SETLINE) X(VARARGS)

// Every handler, in order: the plain ones; CONCAT_N, which joins a chain of
// any length; the superinstructions of fused.h; and the twins of its tests,
// which a backward jump to one runs: the jump and its poll, then the test in
// place (the end of most loops, with one dispatch less).  PLAIN is given a
// handler's name, ROW and BACK a row of fused.h.
#define KEL_HANDLER_LIST(PLAIN, ROW, BACK) \
  KEL_PLAIN_HANDLERS(PLAIN) PLAIN(CONCAT_N) KEL_FUSED(ROW) KEL_FUSED_TESTS(BACK)

enum Handler : uint8_t {
#define KEL_PLAIN_ENUM(name) H_##name,
#define KEL_ROW_ENUM(name, ...) H_##name,
#define KEL_BACK_ENUM(name, ...) H_BACK_##name,
  KEL_HANDLER_LIST(KEL_PLAIN_ENUM, KEL_ROW_ENUM, KEL_BACK_ENUM)
#undef KEL_PLAIN_ENUM
#undef KEL_ROW_ENUM
#undef KEL_BACK_ENUM
  NUM_HANDLERS
};
extern const char *const handler_names[NUM_HANDLERS];

#define KEL_COUNT_ROW(...) +1
constexpr int NUM_FUSED = 0 KEL_FUSED(KEL_COUNT_ROW);
constexpr int NUM_FUSED_TESTS = 0 KEL_FUSED_TESTS(KEL_COUNT_ROW);
#undef KEL_COUNT_ROW
// The rows' handlers follow the plain ones and CONCAT_N, the tests first,
// and the twins come in the tests' order after them all.
constexpr int FIRST_FUSED = H_CONCAT_N + 1;
constexpr bool is_fused_test(Handler h) { return h >= FIRST_FUSED && h < FIRST_FUSED + NUM_FUSED_TESTS; }
constexpr Handler back_twin(Handler test) { return (Handler)(test + NUM_FUSED); }
static_assert(NUM_HANDLERS == FIRST_FUSED + NUM_FUSED + NUM_FUSED_TESTS);

// The handler that runs each opcode, and where its operands go in the entry
// (the opcode table's last two columns).
struct Decoding {
  Handler handler;
  const char *into;
};
inline constexpr Decoding decodings[NUM_OPCODES] = {
#define KEL_DECODING(name, operands, need, pop, push, flow, stack, handler, into) {H_##handler, into},
    KEL_OPCODES(KEL_DECODING)
#undef KEL_DECODING
};

// Sequences of entries, as the rows of fused.h give them: each element is
// the set of plain handlers an entry there may have, one bit each.
namespace seq {
using Element = uint64_t;
static_assert(H_CONCAT_N <= 64, "a plain handler's bit does not fit an element");
#define KEL_ELEMENT(name) constexpr Element name = (Element)1 << H_##name;
KEL_PLAIN_HANDLERS(KEL_ELEMENT)
#undef KEL_ELEMENT
constexpr Element element_of(Handler plain) { return (Element)1 << plain; }

constexpr int MAX_LENGTH = 5;
struct Sequence {
  int length;
  Element at[MAX_LENGTH];
};
template <class... E> constexpr Sequence sequence(E... elements) {
  return {(int)sizeof...(elements), {(Element)elements...}};
}

// The rows' sequences, in the order of their handlers (fused[h - FIRST_FUSED]),
// and the chain's parts.
#define KEL_ROW_SEQUENCE(name, body, ...) sequence(__VA_ARGS__),
inline constexpr Sequence fused[NUM_FUSED] = {KEL_FUSED(KEL_ROW_SEQUENCE)};
#undef KEL_ROW_SEQUENCE
#define KEL_PART_NAME(name, ...) name,
#define KEL_PART_SEQUENCE(name, ...) sequence(__VA_ARGS__),
enum Part { KEL_CHAIN_PARTS(KEL_PART_NAME) NUM_PARTS };
inline constexpr Sequence parts[NUM_PARTS] = {KEL_CHAIN_PARTS(KEL_PART_SEQUENCE)};
#undef KEL_PART_NAME
#undef KEL_PART_SEQUENCE

// The change of the stack's depth that each handler of an element makes:
// the same for every opcode they run (else UNFIXED).
constexpr int UNFIXED = 1000;
constexpr int depth_change(Element e) {
  int change = UNFIXED;
  for (int op = 0; op < NUM_OPCODES; op++) {
    if ((element_of(decodings[op].handler) & e) == 0) continue;
    const OpLayout &l = op_layout[op];
    if (l.flow != '-' || l.pop.mask || l.push.mask || (change != UNFIXED && change != l.change)) return UNFIXED;
    change = l.change;
  }
  return change;
}
// The most values a sequence has pushed at any point of it above the depth
// it starts at: the room its handler needs on the stack so that no push of
// its instructions would grow it (the growth, and its overflow error, then
// comes at the same push as without it).  -1 where it cannot be known.
constexpr int room_of(const Sequence &s) {
  int depth = 0, room = 0;
  for (int i = 0; i < s.length; i++) {
    int change = depth_change(s.at[i]);
    if (change == UNFIXED) return -1;
    depth += change;
    if (depth > room) room = depth;
  }
  return room;
}
// The room CONCAT_N needs (see fused.inc): its CONCAT's change, and the
// most any part pushes; each part leaves the depth where it found it.
constexpr int chain_room() {
  int most = 0;
  for (const Sequence &p : parts) {
    int depth = 0;
    for (int i = 0; i < p.length; i++) depth += depth_change(p.at[i]);
    if (depth != 0 || room_of(p) < 0) return -1;
    if (room_of(p) > most) most = room_of(p);
  }
  return depth_change(CONCAT) + most;
}

// For the handlers' checks at compile time: whether s has the length of
// `shape' and each of its elements is within shape's, and index i checked
// to be an entry of s within `want' (a call that is not a constant
// expression where it is not, so that the compiler refuses the read).
constexpr bool fits_shape(const Sequence &s, const Sequence &shape) {
  if (s.length != shape.length) return false;
  for (int i = 0; i < s.length; i++)
    if ((s.at[i] & ~shape.at[i]) != 0) return false;
  return true;
}
int entry_not_as_the_sequence_has_it(int i);
constexpr int entry_in(const Sequence &s, int i, Element want) {
  return i >= 0 && i < s.length && (s.at[i] & ~want) == 0 ? i : entry_not_as_the_sequence_has_it(i);
}
} // namespace seq

constexpr int CHAIN_ROOM = seq::chain_room();
static_assert(CHAIN_ROOM >= 0);

constexpr const seq::Sequence &fused_sequence(Handler h) { return seq::fused[h - FIRST_FUSED]; }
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
// A NUMBER entry's constant, kept as its bits in `b'.
inline Number entry_number(const Ins &e) {
  Number n;
  memcpy(&n, &e.b, 4);
  return n;
}
constexpr int32_t jump_distance(int entries) { return entries * (int32_t)sizeof(Ins); }
constexpr int entries_of(int32_t distance) { return distance / (int32_t)sizeof(Ins); }

// The function's internal form, made on first use and kept in f->ins.
// `labels' maps every handler to its address in the interpreter, or is null
// where the interpreter dispatches with a switch.
const Ins *kelI_translate(TFunc *f, const void *const *labels);
// The form the counted loop runs, kept in f->counted_ins: the same entries,
// threaded with the same handlers' addresses in `labels' (the counted
// loop's), so that the loops dispatch alike; or (counted false) the form the
// weighed loop runs, in f->weighed_ins, threaded with the weighed loop's.
const Ins *kelI_rethread(TFunc *f, bool counted, const void *const *labels, const void *const *unchecked_labels);
// Translation's part of the interpreter state.
struct TranslateState {
  // Whether translation picks superinstructions (on; the tests turn it off to
  // compare every outcome with the instructions run one by one).
  bool fuse_instructions;
};

} // namespace kel

#endif
