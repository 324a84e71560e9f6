// The opcode table and its layout for decoding, derived from KEL_OPCODES.
#include "bytecode/opcodes.h"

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

static constexpr OpLayout lay_out(const OpInfo &info) {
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

static constexpr std::array<OpLayout, NUM_OPCODES> lay_out_all() {
  std::array<OpLayout, NUM_OPCODES> layouts{};
  for (int op = 0; op < NUM_OPCODES; op++) layouts[op] = lay_out(op_info[op]);
  return layouts;
}

constexpr std::array<OpLayout, NUM_OPCODES> op_layout = lay_out_all();

} // namespace kel
