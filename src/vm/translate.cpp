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
#include "bytecode/opcodes.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/state.h"

namespace kel {

const char *const handler_names[NUM_HANDLERS] = {
#define KEL_HANDLER_NAME(name) #name,
    KEL_HANDLERS(KEL_HANDLER_NAME)
#undef KEL_HANDLER_NAME
};

// The entry for the instruction at code[at] (length bytes), the jump's
// distance still in bytes, counted from the byte after it.
static Ins decode(const unsigned char *code, int at) {
  const unsigned char *p = code + at + 1;
  Ins e{nullptr, H_BAD, H_BAD, 0, 0};
  auto number = [&e](Number n) {
    e.op = H_NUMBER;
    memcpy(&e.b, &n, 4);
  };
  OpCode op = (OpCode)code[at];
  switch (op) {
  case OP_NIL: e.op = H_NIL; break;
  case OP_NUM0: case OP_NUM1: case OP_NUM2: number((Number)(op - OP_NUM0)); break;
  case OP_NUMBYTE: number((Number)p[0]); break;
  case OP_NUMWORD: number((Number)read_word(p)); break;
  case OP_NUMFLOAT: number(read_float(p)); break;
  case OP_DUP: e.op = H_DUP; break;
  case OP_STRING: e.op = H_STRING; e.a = read_word(p); break;
  case OP_FUNCTION: e.op = H_FUNCTION; e.b = (int32_t)read_funcref(p); break;
  case OP_LOCAL: e.op = H_LOCAL; e.a = p[0]; break;
  case OP_GLOBAL: e.op = H_GLOBAL; e.a = read_word(p); break;
  case OP_INDEX: e.op = H_INDEX; break;
  case OP_SELF: e.op = H_SELF; e.a = read_word(p); break;
  case OP_SETLOCAL: e.op = H_SETLOCAL; e.a = p[0]; break;
  case OP_SETGLOBAL: e.op = H_SETGLOBAL; e.a = read_word(p); break;
  case OP_SETINDEX0: e.op = H_SETINDEX0; break;
  case OP_SETINDEX: e.op = H_SETINDEX; e.a = p[0]; break;
  case OP_SETLIST0: e.op = H_SETLIST; e.a = p[0]; break;
  case OP_SETLIST: e.op = H_SETLIST; e.a = p[1]; e.b = p[0] * LIST_BLOCK_SIZE; break;
  case OP_SETRECORD: e.op = H_SETRECORD; e.a = p[0]; e.b = at + 2; break;
  case OP_ADJUST0: e.op = H_ADJUST; break;
  case OP_ADJUST: e.op = H_ADJUST; e.a = p[0]; break;
  case OP_NEWTABLE: e.op = H_NEWTABLE; e.a = read_word(p); break;
  case OP_GLOBMATCH: e.op = H_GLOBMATCH; break;
  case OP_EQ: e.op = H_EQ; break;
  case OP_LT: e.op = H_LT; break;
  case OP_LE: e.op = H_LE; break;
  case OP_GT: e.op = H_GT; break;
  case OP_GE: e.op = H_GE; break;
  case OP_ADD: e.op = H_ADD; break;
  case OP_SUB: e.op = H_SUB; break;
  case OP_MUL: e.op = H_MUL; break;
  case OP_DIV: e.op = H_DIV; break;
  case OP_POW: e.op = H_POW; break;
  case OP_CONCAT: e.op = H_CONCAT; break;
  case OP_NEG: e.op = H_NEG; break;
  case OP_NOT: e.op = H_NOT; break;
  case OP_ORJMP: e.op = H_ORJMP; e.b = read_word(p); break;
  case OP_ANDJMP: e.op = H_ANDJMP; e.b = read_word(p); break;
  case OP_JMP: e.op = H_JMP; e.b = read_word(p); break;
  case OP_BACKJMP: e.op = H_BACKJMP; e.b = -(int32_t)read_word(p); break;
  case OP_IFFALSEJMP: e.op = H_IFFALSEJMP; e.b = read_word(p); break;
  case OP_IFFALSEBACKJMP: e.op = H_IFFALSEBACKJMP; e.b = -(int32_t)read_word(p); break;
  case OP_POP: e.op = H_POP; break;
  case OP_CALL: e.op = H_CALL; e.a = p[0]; e.b = p[1]; break;
  case OP_RETURN0: e.op = H_RETURN; break;
  case OP_RETURN: e.op = H_RETURN; e.a = p[0]; break;
  case OP_SETLINE: e.op = H_SETLINE; e.a = read_word(p); break;
  case OP_VARARGS: e.op = H_VARARGS; e.a = p[0]; break;
  default:
    if (op >= OP_LOCAL0 && op <= OP_LOCAL9) {
      e.op = H_LOCAL;
      e.a = (uint16_t)(op - OP_LOCAL0);
    } else if (op >= OP_SETLOCAL0 && op <= OP_SETLOCAL9) {
      e.op = H_SETLOCAL;
      e.a = (uint16_t)(op - OP_SETLOCAL0);
    }
    break;
  }
  return e;
}

static bool is_jump(Handler h) {
  return h == H_ORJMP || h == H_ANDJMP || h == H_JMP || h == H_BACKJMP || h == H_IFFALSEJMP ||
         h == H_IFFALSEBACKJMP;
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
  for (int at = 0; at < size;) {
    int length = code[at] < NUM_OPCODES ? op_layout[code[at]].length : 0;
    if (length == 0 || length > size - at) break;
    length = op_layout[code[at]].length_of(code + at);
    if (length > size - at) break;
    if (count % POLL_ENTRIES == POLL_ENTRIES - 1) kelI_poll(kel_current->limits);
    entry_at[at] = count++;
    at += length;
  }
  // One more entry stops whatever runs past the last instruction.
  Ins *ins = (Ins *)kelI_realloc(nullptr, (unsigned long)(count + 1) * sizeof(Ins));
  // A long function takes a while: a poll every so many entries (an error
  // from one frees the form made so far).
  struct Form {
    Ins *block;
    ~Form() { kelI_free(block); }
  } form{ins};
  for (int at = 0, i = 0; i < count; at++) {
    if (entry_at[at] < 0) continue;
    if (i % POLL_ENTRIES == POLL_ENTRIES - 1) kelI_poll(kel_current->limits);
    ins[i] = decode(code, at);
    if (is_jump(ins[i].op)) {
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
    if (i % POLL_ENTRIES == POLL_ENTRIES - 1) kelI_poll(kel_current->limits);
    if (ins[i].op == H_CONCAT) ins[i].a = (uint16_t)chain_after(ins + i, count - i);
    ins[i].fused = fuse(ins + i, count - i);
  }
  // Targets are fused first: a backward jump looks at its target's.
  for (int i = 0; i <= count; i++) {
    if (i % POLL_ENTRIES == POLL_ENTRIES - 1) kelI_poll(kel_current->limits);
    if (ins[i].op == H_BACKJMP && kel_current->translate.fuse_instructions) {
      Handler twin = back_twin(ins[i + entries_of(ins[i].b)].fused);
      if (twin != H_BAD) ins[i].fused = twin;
    }
    ins[i].go = labels != nullptr ? labels[ins[i].fused] : nullptr;
  }
  form.block = nullptr;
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
