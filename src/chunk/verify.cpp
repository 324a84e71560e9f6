// The verifier.  It decodes a function's code through the opcode table,
// checks every operand that indexes something, and then follows every path
// from the first instruction, computing the stack depth before each one from
// the stack effects of the table.  A depth must be the same along every path
// that reaches an instruction; unreachable code must decode but is not
// followed.  The one depth it cannot know, the number of arguments or of
// all the results of a call, is tracked as "unknown, at least m": only
// instructions that do not depend on the depth may run then.
#include <limits.h>
#include "chunk/verify.h"
#include "chunk/codewalk.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"
#include "vm/opcodes.h"

namespace kel {

// What the verifier knows of each code offset: a depth d >= 0 is known,
// unknown_at_least(m) is negative, so the two never compare equal.
constexpr int NO_INSTRUCTION = INT_MIN; // an operand byte, or not decoded yet
constexpr int NOT_REACHED = INT_MIN + 1;
constexpr int unknown_at_least(int m) { return -1 - m; }
constexpr int least(int depth) { return depth >= 0 ? depth : -1 - depth; }

struct VerifyState {
  int *depth = nullptr; // per code offset, as above
  int *work = nullptr;  // offsets reached but not followed yet: each enters once
  int nwork = 0;
  explicit VerifyState(int size) {
    depth = (int *)kelI_realloc(nullptr, (unsigned long)size * sizeof(int));
    work = (int *)kelI_realloc(nullptr, (unsigned long)size * sizeof(int));
    for (int pc = 0; pc < size; pc++) depth[pc] = NO_INSTRUCTION;
  }
  ~VerifyState() {
    kelI_free(depth);
    kelI_free(work);
  }
  VerifyState(const VerifyState &) = delete;
  VerifyState &operator=(const VerifyState &) = delete;
};

// The operands that index a table, checked against the tables as they are
// now: they only grow.  A function operand must hold a reference the loader
// wrote, which it does only for a record of this chunk and only in the
// chunk's main function; it clears every other.
static const char *check_operands(const unsigned char *code, int pc, bool main) {
  const char *fault = nullptr;
  chunk_operands(code, pc, [&](char kind, int at) {
    if (kind == 'K' && read_word(code + at) >= kel_nconstant)
      fault = "constant index out of range";
    else if (kind == 'G' && read_word(code + at) >= kel_ntable)
      fault = "global index out of range";
    else if (kind == 'P' && !main)
      fault = "function operand outside the main function";
    else if (kind == 'P' && kelI_funcfromref(read_funcref(code + at)) == nullptr)
      fault = "function operand that names no record";
  });
  return fault;
}

// Whether the instruction jumps; *target gets the offset it leads to, which
// may lie outside the code.
static bool jump_target(const unsigned char *code, int pc, int length, int *target) {
  bool jumps = false;
  chunk_operands(code, pc, [&](char kind, int at) {
    if (kind != 'J' && kind != 'B') return;
    int d = read_word(code + at);
    *target = kind == 'J' ? pc + length + d : pc + length - d;
    jumps = true;
  });
  return jumps;
}

// Records that a path reaches pc with depth d.
static const char *reach(VerifyState *s, int pc, int d) {
  if (s->depth[pc] == NOT_REACHED) {
    s->depth[pc] = d;
    s->work[s->nwork++] = pc;
    return nullptr;
  }
  return s->depth[pc] == d ? nullptr : "paths that meet at different depths";
}

// Follows one instruction, reached with depth d, to its successors.
static const char *follow(VerifyState *s, const unsigned char *code, int size, int pc) {
  int d = s->depth[pc];
  const OpInfo &op = op_info[code[pc]];
  const unsigned char *at = code + pc;
  int need = slot_count(op.need, at);
  int after;
  if (d < 0) {
    // Unknown: only what fixes the depth, keeps it, or needs no more of it
    // than is known.
    if (op.flow == 's')
      after = slot_count(op.push, at);
    else if (op.flow == 'k')
      after = d;
    else if (op.flow == 'r')
      return need <= least(d) ? nullptr : "return from above the known depth";
    else
      return "instruction that depends on an unknown depth";
  } else {
    if (d < need) return "instruction below the frame's base";
    int push = slot_count(op.push, at);
    if (op.flow == 'r') return nullptr;
    if (op.flow == 's')
      after = push;
    else if (op.flow == 'c' && push == ALL_RESULTS)
      after = unknown_at_least(d - slot_count(op.pop, at));
    else
      after = d - slot_count(op.pop, at) + push;
    if (after > MAX_VERIFIED_DEPTH) return "frame too deep";
  }
  int length = instruction_length(at);
  if (op.flow != 'g') {
    if (pc + length >= size) return "code that runs off its end";
    if (const char *fault = reach(s, pc + length, after)) return fault;
  }
  int target;
  return jump_target(code, pc, length, &target) ? reach(s, target, after) : nullptr;
}

const char *kelI_verify(const TFunc *f) {
  const unsigned char *code = f->code;
  int size = f->code_size;
  bool main = f->line_defined == 0;
  if (size <= 0) return "empty code";
  VerifyState s(size);
  for (int pc = 0, length; pc < size; pc += length) {
    length = chunk_decode(code, pc, size);
    if (length == 0) return "instruction that does not decode";
    if (const char *fault = check_operands(code, pc, main)) return fault;
    s.depth[pc] = NOT_REACHED;
  }
  // Every jump, reached or not, lands on an instruction.
  for (int pc = 0, length; pc < size; pc += length) {
    length = instruction_length(code + pc);
    int target;
    if (jump_target(code, pc, length, &target) &&
        (target < 0 || target >= size || s.depth[target] == NO_INSTRUCTION))
      return "jump that lands outside the instructions";
  }
  s.depth[0] = main ? 0 : unknown_at_least(0);
  s.work[s.nwork++] = 0;
  while (s.nwork > 0)
    if (const char *fault = follow(&s, code, size, s.work[--s.nwork])) return fault;
  return nullptr;
}

} // namespace kel
