// Decoding bytecode operand by operand, bounded by the end of the code.  The
// loader, the writer, the lister and the verifier walk code through these
// helpers, which take every length from the one opcode table (opcodes.h).
#ifndef KEL_BYTECODE_CODEWALK_H
#define KEL_BYTECODE_CODEWALK_H

#include "bytecode/opcodes.h"

namespace kel {

// Length of the instruction at code[pc], or 0 when code[pc] is no opcode or
// the instruction does not end within size bytes.  The fixed part is checked
// first, so that the count byte of OP_SETRECORD is only read when present.
inline int chunk_decode(const unsigned char *code, int pc, int size) {
  if (code[pc] >= NUM_OPCODES) return 0;
  const OpLayout &l = op_layout[code[pc]];
  if (l.length > size - pc) return 0;
  int length = l.length_of(code + pc);
  return length > size - pc ? 0 : length;
}

// Calls visit(kind, offset) for each operand of the decoded instruction at pc,
// with the operand's letter and the offset of its first byte in the code.
// The Words of OP_SETRECORD are visited as 'K', after its count byte 'b'.
template <class Visit>
inline void chunk_operands(const unsigned char *code, int pc, Visit visit) {
  int at = pc + 1;
  for (const char *kind = op_info[code[pc]].operands; *kind; kind++) {
    if (*kind == 'R') {
      int n = code[at];
      visit('b', at);
      at++;
      for (int j = 0; j < n; j++, at += 2) visit('K', at);
    } else {
      visit(*kind, at);
      at += operand_size(*kind);
    }
  }
}

// The value of an operand of any kind but F, read at p: a byte (the count
// of R included), a Word, a jump's distance (negative for a backward one) or
// a function reference.
inline int32_t operand_value(char kind, const unsigned char *p) {
  switch (kind) {
  case 'b': case 'R': return p[0];
  case 'B': return -(int32_t)read_word(p);
  case 'P': return (int32_t)read_funcref(p);
  default: return read_word(p);
  }
}

} // namespace kel

#endif
