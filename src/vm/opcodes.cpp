// The opcode table and instruction decoding, derived from KEL_OPCODES.
#include "vm/opcodes.h"

namespace kel {

const OpInfo op_info[NUM_OPCODES] = {
#define KEL_OPCODE_INFO(name, operands, stack) {"OP_" #name, operands, stack},
    KEL_OPCODES(KEL_OPCODE_INFO)
#undef KEL_OPCODE_INFO
};

int instruction_length(const unsigned char *code) {
  if (code[0] >= NUM_OPCODES) return 0;
  int length = 1;
  for (const char *kind = op_info[code[0]].operands; *kind; kind++) {
    if (*kind == 'R') length += 2 * code[length];
    length += operand_size(*kind);
  }
  return length;
}

} // namespace kel
