// The instruction set, written once.  The enum, the interpreter's dispatch
// table, the code generator, the chunk loader's byte-order conversion, the
// chunk writer and the lister all derive from KEL_OPCODES.
//
// Operand layout, one letter per operand, stored right after the opcode byte
// without alignment:
//   b  byte                     W  Word (a count or size)
//   G  Word: global index       K  Word: constant index
//   J  Word: forward jump       B  Word: backward jump
//   L  Word: line number        F  float (a Number)
//   P  4 bytes: function reference (kelI_funcref)
//   R  byte n, then n K Words (OP_SETRECORD)
//
// Stack effect, in slots counted from the frame's base (local 0): an
// instruction needs a depth of at least `need' (the slots it pops, or the
// local it reaches), then pops `pop' values and pushes `push'.  A count is a
// number or OPND(i, n): byte operand i (counted from 0) plus n.  The flow:
//   '-'  goes on to the next instruction, and to its target if it jumps
//   'g'  goes only to its jump target
//   'r'  returns the slots from `need' to the top, at any depth from `need' on
//   'c'  a call: `push' results, or an unknown number for ALL_RESULTS
//   's'  sets the depth to `push', whatever it was (a function's first
//        instruction is one, because a caller passes any number of arguments)
//   'k'  leaves the depth as it is, known or not
//
// The interpreter's internal form (vm/translate.h) has one entry per
// instruction: the handler named in the next column runs it, with up to two
// operands decoded into the entry's fields `a' and `b'.  The last column says
// where each operand goes, one letter per operand in the layout's order:
//   a, b  the field that takes its value (a jump's distance, B negative)
//   n     b, holding the value as a Number's bits
//   o     b, holding the offset in the code of what follows the operand
//         (OP_SETRECORD's names, read where they are)
// A letter followed by digits takes that number, which the opcode itself
// implies; R gives two values, its count and then its Words' offset.
#ifndef KEL_BYTECODE_OPCODES_H
#define KEL_BYTECODE_OPCODES_H

#include <stdint.h>
#include <string.h>
#include <array>
#include "kel.h"

namespace kel {

#define KEL_OPCODES(X)                                                                                        \
  X(NIL,            "",   0,         0,         1,         '-', "-> nil",                NIL,       "")       \
  X(NUM0,           "",   0,         0,         1,         '-', "-> 0",                  NUMBER,    "n0")     \
  X(NUM1,           "",   0,         0,         1,         '-', "-> 1",                  NUMBER,    "n1")     \
  X(NUM2,           "",   0,         0,         1,         '-', "-> 2",                  NUMBER,    "n2")     \
  X(DUP,            "",   1,         1,         2,         '-', "a -> a a",              DUP,       "")       \
  X(NUMBYTE,        "b",  0,         0,         1,         '-', "-> n",                  NUMBER,    "n")      \
  X(NUMWORD,        "W",  0,         0,         1,         '-', "-> n",                  NUMBER,    "n")      \
  X(NUMFLOAT,       "F",  0,         0,         1,         '-', "-> x",                  NUMBER,    "n")      \
  X(STRING,         "K",  0,         0,         1,         '-', "-> s",                  STRING,    "a")      \
  X(FUNCTION,       "P",  0,         0,         1,         '-', "-> f",                  FUNCTION,  "b")      \
  X(LOCAL0,         "",   1,         0,         1,         '-', "-> a",                  LOCAL,     "a0")     \
  X(LOCAL1,         "",   2,         0,         1,         '-', "-> a",                  LOCAL,     "a1")     \
  X(LOCAL2,         "",   3,         0,         1,         '-', "-> a",                  LOCAL,     "a2")     \
  X(LOCAL3,         "",   4,         0,         1,         '-', "-> a",                  LOCAL,     "a3")     \
  X(LOCAL4,         "",   5,         0,         1,         '-', "-> a",                  LOCAL,     "a4")     \
  X(LOCAL5,         "",   6,         0,         1,         '-', "-> a",                  LOCAL,     "a5")     \
  X(LOCAL6,         "",   7,         0,         1,         '-', "-> a",                  LOCAL,     "a6")     \
  X(LOCAL7,         "",   8,         0,         1,         '-', "-> a",                  LOCAL,     "a7")     \
  X(LOCAL8,         "",   9,         0,         1,         '-', "-> a",                  LOCAL,     "a8")     \
  X(LOCAL9,         "",   10,        0,         1,         '-', "-> a",                  LOCAL,     "a9")     \
  X(LOCAL,          "b",  OPND(0,1), 0,         1,         '-', "-> a",                  LOCAL,     "a")      \
  X(GLOBAL,         "G",  0,         0,         1,         '-', "-> a",                  GLOBAL,    "a")      \
  X(INDEX,          "",   2,         2,         1,         '-', "t k -> a",              INDEX,     "")       \
  X(SELF,           "K",  1,         1,         2,         '-', "o -> m o",              SELF,      "a")      \
  X(SETLOCAL0,      "",   2,         1,         0,         '-', "a ->",                  SETLOCAL,  "a0")     \
  X(SETLOCAL1,      "",   3,         1,         0,         '-', "a ->",                  SETLOCAL,  "a1")     \
  X(SETLOCAL2,      "",   4,         1,         0,         '-', "a ->",                  SETLOCAL,  "a2")     \
  X(SETLOCAL3,      "",   5,         1,         0,         '-', "a ->",                  SETLOCAL,  "a3")     \
  X(SETLOCAL4,      "",   6,         1,         0,         '-', "a ->",                  SETLOCAL,  "a4")     \
  X(SETLOCAL5,      "",   7,         1,         0,         '-', "a ->",                  SETLOCAL,  "a5")     \
  X(SETLOCAL6,      "",   8,         1,         0,         '-', "a ->",                  SETLOCAL,  "a6")     \
  X(SETLOCAL7,      "",   9,         1,         0,         '-', "a ->",                  SETLOCAL,  "a7")     \
  X(SETLOCAL8,      "",   10,        1,         0,         '-', "a ->",                  SETLOCAL,  "a8")     \
  X(SETLOCAL9,      "",   11,        1,         0,         '-', "a ->",                  SETLOCAL,  "a9")     \
  X(SETLOCAL,       "b",  OPND(0,2), 1,         0,         '-', "a ->",                  SETLOCAL,  "a")      \
  X(SETGLOBAL,      "G",  1,         1,         0,         '-', "a ->",                  SETGLOBAL, "a")      \
  X(SETINDEX0,      "",   3,         3,         0,         '-', "t k a ->",              SETINDEX0, "")       \
  X(SETINDEX,       "b",  OPND(0,3), 1,         0,         '-', "t k x1..xn a -> t k x1..xn", SETINDEX,  "a") \
  X(SETLIST0,       "b",  OPND(0,1), OPND(0,0), 0,         '-', "t a1..an -> t",         SETLIST,   "a")      \
  X(SETLIST,        "bb", OPND(1,1), OPND(1,0), 0,         '-', "t a1..an -> t",         SETLIST,   "ba")     \
  X(SETRECORD,      "R",  OPND(0,1), OPND(0,0), 0,         '-', "t a1..an -> t",         SETRECORD, "ao")     \
  X(ADJUST0,        "",   0,         0,         0,         's', "... ->",                ADJUST,    "")       \
  X(ADJUST,         "b",  0,         0,         OPND(0,0), 's', "... ->",                ADJUST,    "a")      \
  X(NEWTABLE,       "W",  0,         0,         1,         '-', "-> t",                  NEWTABLE,  "a")      \
  X(GLOBMATCH,      "",   2,         2,         1,         '-', "a b -> r",              GLOBMATCH, "")       \
  X(EQ,             "",   2,         2,         1,         '-', "a b -> r",              EQ,        "")       \
  X(LT,             "",   2,         2,         1,         '-', "a b -> r",              LT,        "")       \
  X(LE,             "",   2,         2,         1,         '-', "a b -> r",              LE,        "")       \
  X(GT,             "",   2,         2,         1,         '-', "a b -> r",              GT,        "")       \
  X(GE,             "",   2,         2,         1,         '-', "a b -> r",              GE,        "")       \
  X(ADD,            "",   2,         2,         1,         '-', "a b -> r",              ADD,       "")       \
  X(SUB,            "",   2,         2,         1,         '-', "a b -> r",              SUB,       "")       \
  X(MUL,            "",   2,         2,         1,         '-', "a b -> r",              MUL,       "")       \
  X(DIV,            "",   2,         2,         1,         '-', "a b -> r",              DIV,       "")       \
  X(POW,            "",   2,         2,         1,         '-', "a b -> r",              POW,       "")       \
  X(CONCAT,         "",   2,         2,         1,         '-', "a b -> r",              CONCAT,    "")       \
  X(NEG,            "",   1,         1,         1,         '-', "a -> r",                NEG,       "")       \
  X(NOT,            "",   1,         1,         1,         '-', "a -> r",                NOT,       "")       \
  X(ORJMP,          "J",  1,         0,         0,         '-', "a -> a",                ORJMP,     "b")      \
  X(ANDJMP,         "J",  1,         0,         0,         '-', "a -> a",                ANDJMP,    "b")      \
  X(JMP,            "J",  0,         0,         0,         'g', "",                      JMP,       "b")      \
  X(BACKJMP,        "B",  0,         0,         0,         'g', "",                      BACKJMP,   "b")      \
  X(IFFALSEJMP,     "J",  1,         1,         0,         '-', "a ->",                  IFFALSEJMP, "b")     \
  X(IFFALSEBACKJMP, "B",  1,         1,         0,         '-', "a ->",                  IFFALSEBACKJMP, "b") \
  X(POP,            "",   1,         1,         0,         '-', "a ->",                  POP,       "")       \
  X(CALL,           "bb", OPND(0,1), OPND(0,1), OPND(1,0), 'c', "f a1..an -> r1..rwant", CALL,      "ab")     \
  X(RETURN0,        "",   0,         0,         0,         'r', "",                      RETURN,    "")       \
  X(RETURN,         "b",  OPND(0,0), 0,         0,         'r', "",                      RETURN,    "a")      \
  X(SETLINE,        "L",  0,         0,         0,         'k', "",                      SETLINE,   "a")      \
  X(VARARGS,        "b",  0,         0,         OPND(0,1), 's', "a(n+1).. -> t",         VARARGS,   "a")

enum OpCode : unsigned char {
#define KEL_OPCODE_ENUM(name, ...) OP_##name,
  KEL_OPCODES(KEL_OPCODE_ENUM)
#undef KEL_OPCODE_ENUM
  NUM_OPCODES
};

constexpr int LIST_BLOCK_SIZE = 40; // items one OP_SETLIST stores at most

// A count of stack slots: `fixed', plus the value of byte operand number
// `operand' (counted from 0 in the layout letters) unless that is -1.
struct SlotCount {
  signed char operand;
  unsigned char fixed;
  constexpr SlotCount(int n) : operand(-1), fixed((unsigned char)n) {}
  constexpr SlotCount(int opnd, int n) : operand((signed char)opnd), fixed((unsigned char)n) {}
};

struct OpInfo {
  const char *name;     // "OP_NIL" ...
  const char *operands; // layout letters, as above
  SlotCount need, pop, push;
  char flow;            // as above
  const char *stack;    // stack picture, top at the right
};

inline constexpr OpInfo op_info[NUM_OPCODES] = {
#define OPND(i, n) SlotCount(i, n)
#define KEL_OPCODE_INFO(name, operands, need, pop, push, flow, stack, ...) \
  {"OP_" #name, operands, need, pop, push, flow, stack},
    KEL_OPCODES(KEL_OPCODE_INFO)
#undef KEL_OPCODE_INFO
#undef OPND
};

// Bytes an operand letter occupies (R counts only its count byte).
constexpr int operand_size(char kind) {
  return kind == 'b' || kind == 'R' ? 1 : kind == 'F' || kind == 'P' ? 4 : 2;
}

// Each entry of op_info laid out, once and at compile time, for decoding
// without walking its layout letters: offsets from the opcode byte, 0 where
// the instruction has no such operand.
struct OpLayout {
  struct Count { // a SlotCount: the byte at `at' (when mask is 0xFF) plus fixed
    unsigned char at, mask, fixed;
    int of(const unsigned char *instruction) const { return (instruction[at] & mask) + fixed; }
  };
  unsigned char length;     // without the Words of OP_SETRECORD
  unsigned char records_at; // OP_SETRECORD's count byte: 2 more bytes per Word
  unsigned char index_at;   // an operand that names a constant, global or function
  char index_kind;          // its letter
  unsigned char jump_at;    // a jump distance
  char jump_kind;           // its letter
  Count need, pop, push;
  char flow;
  bool plain;               // flow '-' and three fixed counts, the common case
  signed char change;       // the depth's change then, push - pop
  int length_of(const unsigned char *instruction) const {
    return length + (records_at ? 2 * instruction[records_at] : 0);
  }
};

constexpr OpLayout lay_out(const OpInfo &info) {
  OpLayout l{};
  int at = 1, offsets[8] = {0};
  for (int i = 0; info.operands[i]; i++) {
    char kind = info.operands[i];
    offsets[i] = at;
    if (kind == 'R') l.records_at = (unsigned char)at;
    if (kind == 'K' || kind == 'G' || kind == 'P') {
      l.index_at = (unsigned char)at;
      l.index_kind = kind;
    }
    if (kind == 'J' || kind == 'B') {
      l.jump_at = (unsigned char)at;
      l.jump_kind = kind;
    }
    at += operand_size(kind);
  }
  l.length = (unsigned char)at;
  auto count = [&](SlotCount c) {
    if (c.operand < 0) return OpLayout::Count{0, 0, c.fixed};
    return OpLayout::Count{(unsigned char)offsets[c.operand], 0xFF, c.fixed};
  };
  l.need = count(info.need);
  l.pop = count(info.pop);
  l.push = count(info.push);
  l.flow = info.flow;
  l.plain = l.flow == '-' && !l.need.mask && !l.pop.mask && !l.push.mask;
  l.change = (signed char)(l.push.fixed - l.pop.fixed);
  return l;
}

constexpr std::array<OpLayout, NUM_OPCODES> lay_out_all() {
  std::array<OpLayout, NUM_OPCODES> layouts{};
  for (int op = 0; op < NUM_OPCODES; op++) layouts[op] = lay_out(op_info[op]);
  return layouts;
}

inline constexpr std::array<OpLayout, NUM_OPCODES> op_layout = lay_out_all();

// Length of the instruction at code[0], operands included; 0 for a byte that
// is no opcode.  For OP_SETRECORD it reads the count byte, which must exist.
inline int instruction_length(const unsigned char *code) {
  return code[0] < NUM_OPCODES ? op_layout[code[0]].length_of(code) : 0;
}

// Operands are copied byte by byte: code has no alignment.
inline Word read_word(const unsigned char *p) { Word w; memcpy(&w, p, 2); return w; }
inline void write_word(unsigned char *p, Word w) { memcpy(p, &w, 2); }
inline Number read_float(const unsigned char *p) { Number n; memcpy(&n, p, 4); return n; }
inline void write_float(unsigned char *p, Number n) { memcpy(p, &n, 4); }
// The function operand: 4 bytes holding a function reference (kelI_funcref).
inline uint32_t read_funcref(const unsigned char *p) { uint32_t r; memcpy(&r, p, 4); return r; }
inline void write_funcref(unsigned char *p, uint32_t r) { memcpy(p, &r, 4); }

} // namespace kel

#endif
