// The verifier.  It decodes a function's code through the opcode table,
// checks every operand that indexes something, and then follows every path
// from the first instruction, computing the stack depth before each one from
// the stack effects of the table.  A depth must be the same along every path
// that reaches an instruction; unreachable code must decode but is not
// followed.  The one depth it cannot know, the number of arguments or of
// all the results of a call, is tracked as "unknown, at least m": only
// instructions that do not depend on the depth may run then.
#include <string.h>
#include "chunk/verify.h"
#include "bytecode/codewalk.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"
#include "runtime/state.h"

namespace kel {

// What the verifier knows of each code offset, NO_INSTRUCTION for an
// operand byte (so that the map starts cleared), then NOT_REACHED once
// decoded: a known depth d is stored as known(d), above both, and
// unknown_at_least(m) is negative, so the two never compare equal.
constexpr int NO_INSTRUCTION = 0;
constexpr int NOT_REACHED = 1;
constexpr int known(int d) { return d + 2; }
constexpr int depth_of(int state) { return state - 2; }
constexpr int unknown_at_least(int m) { return -1 - m; }
constexpr int least(int state) { return -1 - state; }

// Scratch space for one function, freed on every path (the allocations may
// be refused).
struct VerifyState {
  int *depth = nullptr; // per code offset, as above
  int *work = nullptr;  // jump targets to check, then offsets reached but not followed yet
  int nwork = 0;
  explicit VerifyState(int size) {
    depth = (int *)kelI_realloc(nullptr, (unsigned long)size * sizeof(int));
    work = (int *)kelI_realloc(nullptr, (unsigned long)size * sizeof(int));
    memset(depth, 0, (size_t)size * sizeof(int));
  }
  ~VerifyState() {
    kelI_free(depth);
    kelI_free(work);
  }
};

// The offset a jump leads to, which may lie outside the code.
static int jump_target(const unsigned char *code, int pc, const OpLayout &l) {
  int d = read_word(code + pc + l.jump_at);
  return l.jump_kind == 'J' ? pc + l.length + d : pc + l.length - d;
}

// Whether a constant's index names an entry in use.
static bool constant_entry(const SymbolState &sy, Word k) {
  return k < sy.kel_nconstant && sy.kel_constant[k] != nullptr;
}

// The operands that index a table, checked against the entries in use now
// (the loaded records hold them from then on).  A function operand must
// hold a reference the loader wrote, which it does only for a record of
// this chunk and only in the chunk's main function; it clears every other.
static const char *check_index(const unsigned char *code, int pc, const OpLayout &l, bool main) {
  const SymbolState &sy = kel_current->symbols;
  const unsigned char *at = code + pc + l.index_at;
  switch (l.index_kind) {
    case 'K':
      if (!constant_entry(sy, read_word(at))) return "constant index out of range";
      break;
    case 'G':
      if (read_word(at) >= sy.kel_ntable || sy.kel_table[read_word(at)].name == nullptr)
        return "global index out of range";
      break;
    case 'P':
      if (!main) return "function operand outside the main function";
      if (kelI_funcfromref(read_funcref(at)) == nullptr) return "function operand that names no record";
      break;
  }
  if (l.records_at)
    for (int j = 0, n = code[pc + l.records_at]; j < n; j++)
      if (!constant_entry(sy, read_word(code + pc + l.length + 2 * j))) return "constant index out of range";
  return nullptr;
}

// Decodes the code, checks its index operands, and marks where each
// instruction starts; then checks that every jump lands on one.
static const char *decode(VerifyState *s, const unsigned char *code, int size, bool main) {
  for (int pc = 0; pc < size;) {
    int length = chunk_decode(code, pc, size);
    if (length == 0) return "instruction that does not decode";
    const OpLayout &l = op_layout[code[pc]];
    if (l.index_at || l.records_at)
      if (const char *fault = check_index(code, pc, l, main)) return fault;
    if (l.jump_at) s->work[s->nwork++] = jump_target(code, pc, l);
    s->depth[pc] = NOT_REACHED;
    pc += length;
  }
  for (; s->nwork > 0; s->nwork--) {
    int target = s->work[s->nwork - 1];
    if (target < 0 || target >= size || s->depth[target] == NO_INSTRUCTION)
      return "jump that lands outside the instructions";
  }
  return nullptr;
}

// Records that a path reaches pc in a state.
static const char *reach(VerifyState *s, int pc, int state) {
  if (s->depth[pc] == NOT_REACHED) {
    s->depth[pc] = state;
    s->work[s->nwork++] = pc;
    return nullptr;
  }
  return s->depth[pc] == state ? nullptr : "paths that meet at different depths";
}

// Follows the path from pc, reached already, instruction by instruction
// until it meets code reached before; the targets of its jumps wait in the
// work list.
static const char *follow(VerifyState *s, const unsigned char *code, int size, int pc) {
  for (;;) {
    int state = s->depth[pc];
    const unsigned char *at = code + pc;
    const OpLayout &l = op_layout[*at];
    int need = l.need.of(at);
    int after;
    if (l.plain && state >= known(0)) {
      if (depth_of(state) < need) return "instruction below the frame's base";
      after = state + l.change;
      if (depth_of(after) > MAX_VERIFIED_DEPTH) return "frame too deep";
    } else if (state < 0) {
      // Unknown: only what fixes the depth, keeps it, or needs no more of
      // it than is known.
      if (l.flow == 's')
        after = known(l.push.of(at));
      else if (l.flow == 'k')
        after = state;
      else if (l.flow == 'r')
        return need <= least(state) ? nullptr : "return from above the known depth";
      else
        return "instruction that depends on an unknown depth";
    } else {
      int d = depth_of(state);
      if (d < need) return "instruction below the frame's base";
      if (l.flow == 'r') return nullptr;
      int push = l.push.of(at);
      if (l.flow == 's')
        after = known(push);
      else if (l.flow == 'c' && push == ALL_RESULTS)
        after = unknown_at_least(d - l.pop.of(at));
      else if ((after = known(d - l.pop.of(at) + push)) > known(MAX_VERIFIED_DEPTH))
        return "frame too deep";
    }
    if (l.jump_at)
      if (const char *fault = reach(s, jump_target(code, pc, l), after)) return fault;
    if (l.flow == 'g') return nullptr;
    pc += l.length_of(at);
    if (pc >= size) return "code that runs off its end";
    if (s->depth[pc] != NOT_REACHED) return s->depth[pc] == after ? nullptr : "paths that meet at different depths";
    s->depth[pc] = after;
  }
}

const char *kelI_verify(const TFunc *f) {
  const unsigned char *code = f->code;
  int size = f->code_size;
  bool main = f->line_defined == 0;
  if (size <= 0) return "empty code";
  VerifyState scratch(size);
  VerifyState *s = &scratch;
  if (const char *fault = decode(s, code, size, main)) return fault;
  s->depth[0] = main ? known(0) : unknown_at_least(0);
  s->work[s->nwork++] = 0;
  while (s->nwork > 0)
    if (const char *fault = follow(s, code, size, s->work[--s->nwork])) return fault;
  return nullptr;
}

} // namespace kel
