// Checks of the opcode table, at compile time.
#include "bytecode/opcodes.h"

namespace kel {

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

} // namespace kel
