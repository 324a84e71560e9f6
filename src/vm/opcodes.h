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
#ifndef KEL_VM_OPCODES_H
#define KEL_VM_OPCODES_H

#include <stdint.h>
#include <string.h>
#include "kel.h"

namespace kel {

#define KEL_OPCODES(X)                                                  \
  X(NIL,            "",   "-> nil")                                     \
  X(NUM0,           "",   "-> 0")                                       \
  X(NUM1,           "",   "-> 1")                                       \
  X(NUM2,           "",   "-> 2")                                       \
  X(DUP,            "",   "a -> a a")                                   \
  X(NUMBYTE,        "b",  "-> n")                                       \
  X(NUMWORD,        "W",  "-> n")                                       \
  X(NUMFLOAT,       "F",  "-> x")                                       \
  X(STRING,         "K",  "-> s")                                       \
  X(FUNCTION,       "P",  "-> f")                                       \
  X(LOCAL0,         "",   "-> a")                                       \
  X(LOCAL1,         "",   "-> a")                                       \
  X(LOCAL2,         "",   "-> a")                                       \
  X(LOCAL3,         "",   "-> a")                                       \
  X(LOCAL4,         "",   "-> a")                                       \
  X(LOCAL5,         "",   "-> a")                                       \
  X(LOCAL6,         "",   "-> a")                                       \
  X(LOCAL7,         "",   "-> a")                                       \
  X(LOCAL8,         "",   "-> a")                                       \
  X(LOCAL9,         "",   "-> a")                                       \
  X(LOCAL,          "b",  "-> a")                                       \
  X(GLOBAL,         "G",  "-> a")                                       \
  X(INDEX,          "",   "t k -> a")                                   \
  X(SELF,           "K",  "o -> m o")                                   \
  X(SETLOCAL0,      "",   "a ->")                                       \
  X(SETLOCAL1,      "",   "a ->")                                       \
  X(SETLOCAL2,      "",   "a ->")                                       \
  X(SETLOCAL3,      "",   "a ->")                                       \
  X(SETLOCAL4,      "",   "a ->")                                       \
  X(SETLOCAL5,      "",   "a ->")                                       \
  X(SETLOCAL6,      "",   "a ->")                                       \
  X(SETLOCAL7,      "",   "a ->")                                       \
  X(SETLOCAL8,      "",   "a ->")                                       \
  X(SETLOCAL9,      "",   "a ->")                                       \
  X(SETLOCAL,       "b",  "a ->")                                       \
  X(SETGLOBAL,      "G",  "a ->")                                       \
  X(SETINDEX0,      "",   "t k a ->")                                   \
  X(SETINDEX,       "b",  "t k x1..xn a -> t k x1..xn")                 \
  X(SETLIST0,       "b",  "t a1..an -> t")                              \
  X(SETLIST,        "bb", "t a1..an -> t")                              \
  X(SETRECORD,      "R",  "t a1..an -> t")                              \
  X(ADJUST0,        "",   "... ->")                                     \
  X(ADJUST,         "b",  "... ->")                                     \
  X(NEWTABLE,       "W",  "-> t")                                       \
  X(GLOBMATCH,      "",   "a b -> r")                                   \
  X(EQ,             "",   "a b -> r")                                   \
  X(LT,             "",   "a b -> r")                                   \
  X(LE,             "",   "a b -> r")                                   \
  X(GT,             "",   "a b -> r")                                   \
  X(GE,             "",   "a b -> r")                                   \
  X(ADD,            "",   "a b -> r")                                   \
  X(SUB,            "",   "a b -> r")                                   \
  X(MUL,            "",   "a b -> r")                                   \
  X(DIV,            "",   "a b -> r")                                   \
  X(POW,            "",   "a b -> r")                                   \
  X(CONCAT,         "",   "a b -> r")                                   \
  X(NEG,            "",   "a -> r")                                     \
  X(NOT,            "",   "a -> r")                                     \
  X(ORJMP,          "J",  "a -> a")                                     \
  X(ANDJMP,         "J",  "a -> a")                                     \
  X(JMP,            "J",  "")                                           \
  X(BACKJMP,        "B",  "")                                           \
  X(IFFALSEJMP,     "J",  "a ->")                                       \
  X(IFFALSEBACKJMP, "B",  "a ->")                                       \
  X(POP,            "",   "a ->")                                       \
  X(CALL,           "bb", "f a1..an -> r1..rwant")                      \
  X(RETURN0,        "",   "")                                           \
  X(RETURN,         "b",  "")                                           \
  X(SETLINE,        "L",  "")                                           \
  X(VARARGS,        "b",  "a(n+1).. -> t")

enum OpCode : unsigned char {
#define KEL_OPCODE_ENUM(name, operands, stack) OP_##name,
  KEL_OPCODES(KEL_OPCODE_ENUM)
#undef KEL_OPCODE_ENUM
  NUM_OPCODES
};

constexpr int LIST_BLOCK_SIZE = 40; // items one OP_SETLIST stores at most

struct OpInfo {
  const char *name;     // "OP_NIL" ...
  const char *operands; // layout letters, as above
  const char *stack;    // stack picture, top at the right
};

extern const OpInfo op_info[NUM_OPCODES];

// Bytes an operand letter occupies (R counts only its count byte).
constexpr int operand_size(char kind) {
  return kind == 'b' || kind == 'R' ? 1 : kind == 'F' || kind == 'P' ? 4 : 2;
}

// Length of the instruction at code[0], operands included; 0 for a byte that
// is no opcode.  For OP_SETRECORD it reads the count byte, which must exist.
int instruction_length(const unsigned char *code);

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
