// Translation of bytecode into the interpreter's internal form: one pass
// decodes every instruction into its entry, a second turns jump distances in
// bytes into distances in entries, a third picks a superinstruction for each
// entry where the entries that follow make one of the sequences below.
// Code that does not decode to its end (only a host's own hand-made code can:
// the compiler's never does, and a loaded chunk's is verified) ends in an
// entry that raises "internal error - opcode doesn't match", as does a jump
// that lands inside an instruction, and falling off the end.
#include <string.h>
#include "vm/translate.h"
#include "bytecode/codewalk.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/state.h"

namespace kel {

const char *const handler_names[NUM_HANDLERS] = {
#define KEL_HANDLER_NAME(name) #name,
    KEL_HANDLERS(KEL_HANDLER_NAME)
#undef KEL_HANDLER_NAME
};

// How each opcode's instruction becomes its entry: the handler that runs it
// and where its operands go (the last two columns of the opcode table).
struct Decoding {
  Handler handler;
  const char *into;
};
static constexpr Decoding decodings[NUM_OPCODES] = {
#define KEL_DECODING(name, operands, need, pop, push, flow, stack, handler, into) {H_##handler, into},
    KEL_OPCODES(KEL_DECODING)
#undef KEL_DECODING
};

static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks of those columns: every value an instruction's operands give has
// its place; a jump's distance goes to b, which translation turns into
// entries; a float goes only to a Number, and a Number only and always to a
// NUMBER entry; an offset is only that of OP_SETRECORD's Words.
static constexpr bool fits(char field, char kind) {
  bool jump = kind == 'J' || kind == 'B';
  switch (field) {
  case 'a': return kind != 'F' && kind != 'o' && !jump;
  case 'b': return kind != 'F' && kind != 'o';
  case 'n': return kind == 'b' || kind == 'W' || kind == 'F';
  default: return field == 'o' && kind == 'o';
  }
}
static constexpr bool decodes(const OpInfo &op, const Decoding &d) {
  char kinds[8] = {0}; // the kind of each value, in order: R gives 'R', then 'o'
  int values = 0;
  for (const char *k = op.operands; *k; k++) {
    kinds[values++] = *k;
    if (*k == 'R') kinds[values++] = 'o';
  }
  int taken = 0, numbers = 0;
  for (const char *c = d.into; *c;) {
    char field = *c++;
    if (field == 'n') numbers++;
    if (is_digit(*c)) { // a value the opcode implies, with no operand
      if (values != 0 || (field != 'a' && field != 'n')) return false;
      while (is_digit(*c)) c++;
    } else if (taken == values || !fits(field, kinds[taken++])) {
      return false;
    }
  }
  return taken == values && numbers == (d.handler == H_NUMBER ? 1 : 0);
}
static constexpr bool all_decode() {
  for (int op = 0; op < NUM_OPCODES; op++)
    if (!decodes(op_info[op], decodings[op])) return false;
  return true;
}
static_assert(all_decode(), "an opcode's entry column does not match its operands");

// The entry for the instruction at code[at], the jump's distance still in
// bytes, counted from the byte after it.
static Ins decode(const unsigned char *code, int at) {
  const Decoding &d = decodings[code[at]];
  Ins e{nullptr, d.handler, H_BAD, 0, 0};
  auto put = [&e](char field, int32_t value) {
    if (field == 'a') {
      e.a = (uint16_t)value;
    } else if (field == 'n') {
      Number n = (Number)value;
      memcpy(&e.b, &n, 4);
    } else {
      e.b = value;
    }
  };
  const char *into = d.into;
  if (into[0] != 0 && is_digit(into[1])) {
    int implied = 0;
    for (const char *c = into + 1; is_digit(*c); c++) implied = 10 * implied + (*c - '0');
    put(into[0], implied);
    return e;
  }
  chunk_operands(code, at, [&](char kind, int offset) {
    char field = *into;
    if (field == 0) return; // the Words of OP_SETRECORD after its first
    into++;
    if (field == 'o') e.b = offset;
    else if (kind == 'F') memcpy(&e.b, code + offset, 4); // a Number already
    else put(field, operand_value(kind, code + offset));
  });
  return e;
}

// The sequences, longest first where two begin alike.  `fused' runs the
// handlers of `seq' (H_BAD, which no sequence holds, ends it) at once.
struct Fusion {
  Handler seq[6];
  Handler fused;
};

#define ARITH(OP)                                                       \
  {{H_LOCAL, H_LOCAL, H_##OP, H_SETLOCAL}, H_##OP##_LL_S},             \
  {{H_LOCAL, H_NUMBER, H_##OP, H_SETLOCAL}, H_##OP##_LK_S},            \
  {{H_LOCAL, H_LOCAL, H_##OP}, H_##OP##_LL},                           \
  {{H_LOCAL, H_NUMBER, H_##OP}, H_##OP##_LK},                          \
  {{H_LOCAL, H_##OP, H_SETLOCAL}, H_##OP##_L_S},                       \
  {{H_NUMBER, H_##OP, H_SETLOCAL}, H_##OP##_K_S},                      \
  {{H_LOCAL, H_##OP}, H_##OP##_L},                                     \
  {{H_NUMBER, H_##OP}, H_##OP##_K}
#define TEST(T, ...)                                                          \
  {{H_LOCAL, H_LOCAL, __VA_ARGS__, H_IFFALSEJMP}, H_##T##_LL_J},             \
  {{H_LOCAL, H_NUMBER, __VA_ARGS__, H_IFFALSEJMP}, H_##T##_LK_J},            \
  {{H_LOCAL, __VA_ARGS__, H_IFFALSEJMP}, H_##T##_L_J},                       \
  {{H_NUMBER, __VA_ARGS__, H_IFFALSEJMP}, H_##T##_K_J},                      \
  {{__VA_ARGS__, H_IFFALSEJMP}, H_##T##_J}

static const Fusion fusions[] = {
    ARITH(ADD), ARITH(SUB), ARITH(MUL), ARITH(DIV),
    TEST(NE, H_EQ, H_NOT), TEST(LT, H_LT), TEST(LE, H_LE), TEST(GT, H_GT), TEST(GE, H_GE),
    TEST(EQ, H_EQ),
    {{H_LOCAL, H_STRING, H_EQ, H_NOT, H_IFFALSEJMP}, H_NE_LS_J},
    {{H_LOCAL, H_STRING, H_EQ, H_IFFALSEJMP}, H_EQ_LS_J},
    {{H_STRING, H_EQ, H_NOT, H_IFFALSEJMP}, H_NE_S_J},
    {{H_STRING, H_EQ, H_IFFALSEJMP}, H_EQ_S_J},
    {{H_NOT, H_IFFALSEJMP}, H_NOT_J},
    {{H_LOCAL, H_IFFALSEJMP}, H_LOCAL_J},
    {{H_LOCAL, H_STRING, H_INDEX}, H_GETFIELD_L},
    {{H_STRING, H_INDEX}, H_GETFIELD},
    {{H_LOCAL, H_LOCAL, H_INDEX}, H_GETINDEX_LL},
    {{H_LOCAL, H_INDEX}, H_GETINDEX_L},
    {{H_NUMBER, H_INDEX}, H_GETINDEX_K},
    {{H_LOCAL, H_LOCAL, H_LOCAL, H_SETINDEX0}, H_SETINDEX0_LLL},
    {{H_LOCAL, H_LOCAL, H_NUMBER, H_SETINDEX0}, H_SETINDEX0_LLK},
    {{H_LOCAL, H_STRING, H_LOCAL, H_SETINDEX0}, H_SETINDEX0_LSL},
    {{H_LOCAL, H_STRING, H_NUMBER, H_SETINDEX0}, H_SETINDEX0_LSK},
    {{H_LOCAL, H_SETINDEX0}, H_SETINDEX0_L},
    {{H_NUMBER, H_SETINDEX0}, H_SETINDEX0_K},
    {{H_STRING, H_SETINDEX0}, H_SETINDEX0_S},
};
#undef ARITH
#undef TEST

// A push that has no effect but its value: a local, a constant, a global.
static bool simple_push(Handler h) { return h == H_LOCAL || h == H_STRING || h == H_NUMBER || h == H_GLOBAL; }

// The entries that the CONCAT at e[0] can join with those after it: parts
// that each end in a CONCAT, a part being a simple push or a read t[k] of a
// local or global table under a local or constant key (which runs no code
// while the key is there).
static int chain_after(const Ins *e, int left) {
  int n = 1;
  for (;;) {
    int part = 0;
    if (n + 1 < left && simple_push(e[n].op) && e[n + 1].op == H_CONCAT)
      part = 1;
    else if (n + 3 < left && (e[n].op == H_LOCAL || e[n].op == H_GLOBAL) && simple_push(e[n + 1].op) &&
             e[n + 1].op != H_GLOBAL && e[n + 2].op == H_INDEX && e[n + 3].op == H_CONCAT)
      part = 3;
    if (part == 0 || n + part > MAX_CHAIN) return n - 1;
    n += part + 1;
  }
}

// The twin of a test's superinstruction that a backward jump to it runs.
static Handler back_twin(Handler h) {
  switch (h) {
#define KEL_BACK_CASE(name) case H_##name: return H_BACK_##name;
    KEL_TESTS(KEL_BACK_CASE, )
#undef KEL_BACK_CASE
  default: return H_BAD;
  }
}

static Handler fuse(const Ins *e, int left) {
  if (!kel_current->translate.fuse_instructions) return e[0].op;
  if (e[0].op == H_CONCAT && e[0].a > 0) return H_CONCAT_N; // a .. b .. c joined at once
  for (const Fusion &f : fusions) {
    int n = 0;
    while (n < 6 && f.seq[n] != H_BAD && n < left && e[n].op == f.seq[n]) n++;
    if (n == 6 || f.seq[n] == H_BAD) return f.fused;
  }
  return e[0].op;
}

const Ins *kelI_translate(TFunc *f, const void *const *labels) {
  const unsigned char *code = f->code;
  int size = f->code_size;
  // Where each instruction starts: its entry, or -1 inside an instruction.
  // The form is charged against the memory cap like any block: a function
  // whose form does not fit fails its call with "not enough memory".
  int *entry_at = (int *)kelI_realloc(nullptr, (unsigned long)(size + 1) * sizeof(int));
  struct Scratch {
    int *block;
    ~Scratch() { kelI_free(block); }
  } scratch{entry_at};
  int count = 0;
  for (int at = 0; at <= size; at++) entry_at[at] = -1;
  for (int at = 0, length; at < size && (length = chunk_decode(code, at, size)) != 0; at += length)
    entry_at[at] = count++;
  // One more entry stops whatever runs past the last instruction.
  Ins *ins = (Ins *)kelI_realloc(nullptr, (unsigned long)(count + 1) * sizeof(Ins));
  for (int at = 0, i = 0; i < count; at++) {
    if (entry_at[at] < 0) continue;
    ins[i] = decode(code, at);
    if (op_layout[code[at]].jump_kind != 0) {
      int after = at + op_layout[code[at]].length;
      int target = after + ins[i].b;
      if (target >= 0 && target < size && entry_at[target] >= 0) ins[i].b = jump_distance(entry_at[target] - i);
      else if (target == size) ins[i].b = jump_distance(count - i);
      else ins[i] = {nullptr, H_BAD, H_BAD, 0, 0};
    }
    i++;
  }
  ins[count] = {nullptr, H_BAD, H_BAD, 0, 0};
  for (int i = 0; i <= count; i++) {
    if (ins[i].op == H_CONCAT) ins[i].a = (uint16_t)chain_after(ins + i, count - i);
    ins[i].fused = fuse(ins + i, count - i);
  }
  // Targets are fused first: a backward jump looks at its target's.
  for (int i = 0; i <= count; i++) {
    if (ins[i].op == H_BACKJMP && kel_current->translate.fuse_instructions) {
      Handler twin = back_twin(ins[i + entries_of(ins[i].b)].fused);
      if (twin != H_BAD) ins[i].fused = twin;
    }
    ins[i].go = labels != nullptr ? labels[ins[i].fused] : nullptr;
  }
  f->ins = ins;
  f->ins_count = count + 1;
  return ins;
}

const Ins *kelI_countedform(TFunc *f, const void *const *labels, const void *const *unchecked_labels) {
  const Ins *ins = f->ins != nullptr ? f->ins : kelI_translate(f, unchecked_labels);
  Ins *counted = (Ins *)kelI_realloc(nullptr, (unsigned long)f->ins_count * sizeof(Ins));
  for (int i = 0; i < f->ins_count; i++) {
    counted[i] = ins[i];
    counted[i].go = labels != nullptr ? labels[ins[i].op] : nullptr;
  }
  f->counted_ins = counted;
  return counted;
}

} // namespace kel
