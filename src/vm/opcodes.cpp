// The opcode table and instruction decoding, derived from KEL_OPCODES.
#include "vm/opcodes.h"

namespace kel {

constexpr OpInfo op_info[NUM_OPCODES] = {
#define OPND(i, n) SlotCount(i, n)
#define KEL_OPCODE_INFO(name, operands, need, pop, push, flow, stack) \
  {"OP_" #name, operands, need, pop, push, flow, stack},
    KEL_OPCODES(KEL_OPCODE_INFO)
#undef KEL_OPCODE_INFO
#undef OPND
};

// Checks of the table.  A count can only name a byte operand (a count byte,
// for OP_SETRECORD), and every instruction needs at least the slots it pops,
// so that a verified depth never goes below the frame's base.
static constexpr bool names_a_byte(SlotCount count, const char *operands) {
  if (count.operand < 0) return true;
  for (int i = 0; operands[i]; i++)
    if (i == count.operand) return operands[i] == 'b' || operands[i] == 'R';
  return false;
}
static constexpr bool covers(SlotCount need, SlotCount pop) {
  return need.fixed >= pop.fixed && (pop.operand < 0 || pop.operand == need.operand);
}
static constexpr bool table_is_consistent() {
  for (const OpInfo &op : op_info)
    if (!names_a_byte(op.need, op.operands) || !names_a_byte(op.pop, op.operands) ||
        !names_a_byte(op.push, op.operands) || !covers(op.need, op.pop))
      return false;
  return true;
}
static_assert(table_is_consistent());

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
