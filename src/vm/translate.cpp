// Translation of bytecode into the interpreter's internal form: one pass
// decodes every instruction into its entry, a second turns jump distances in
// bytes into distances in entries, a third picks a superinstruction for each
// entry where the entries that follow make one of the sequences of fused.h.
// Code that does not decode to its end (only a host's own hand-made code can:
// the compiler's never does, and a loaded chunk's is verified) ends in an
// entry that raises "internal error - opcode doesn't match", as does a jump
// that lands inside an instruction, and falling off the end.
#include <string.h>
#include <array>
#include "vm/translate.h"
#include "vm/lookup.h"
#include "bytecode/codewalk.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/state.h"

namespace kel {

const char *const handler_names[NUM_HANDLERS] = {
#define KEL_PLAIN_NAME(name) #name,
#define KEL_ROW_NAME(name, ...) #name,
#define KEL_BACK_NAME(name, ...) "BACK_" #name,
    KEL_HANDLER_LIST(KEL_PLAIN_NAME, KEL_ROW_NAME, KEL_BACK_NAME)
#undef KEL_PLAIN_NAME
#undef KEL_ROW_NAME
#undef KEL_BACK_NAME
};

static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks of the opcode table's last two columns: a plain handler runs each
// opcode; every value an instruction's operands give has its place; a jump's
// distance goes to b, which translation turns into entries; a float goes
// only to a Number, and a Number only and always to a NUMBER entry; an
// offset is only that of OP_SETRECORD's Words.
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
  return d.handler < H_CONCAT_N && taken == values && numbers == (d.handler == H_NUMBER ? 1 : 0);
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

// Checks of the rows of fused.h.  Each element is a set of plain handlers
// other than BAD (which ends every form, and must end every sequence that
// reaches it); the tests, and only they, end in the jump their twins take;
// the room each needs on the stack is known; and no two rows of one length
// could match the same entries, so that the longest that matches is the one.
static constexpr bool holds_plain(seq::Element e) {
  return e != 0 && (e & seq::BAD) == 0 && (e >> H_CONCAT_N) == 0;
}
static constexpr bool may_match_alike(const seq::Sequence &s, const seq::Sequence &t) {
  if (s.length != t.length) return false;
  for (int i = 0; i < s.length; i++)
    if ((s.at[i] & t.at[i]) == 0) return false;
  return true;
}
static constexpr bool rows_are_sound() {
  for (int r = 0; r < NUM_FUSED; r++) {
    const seq::Sequence &s = seq::fused[r];
    if (s.length < 2 || seq::room_of(s) < 0) return false;
    for (int i = 0; i < s.length; i++)
      if (!holds_plain(s.at[i])) return false;
    if ((s.at[s.length - 1] == seq::IFFALSEJMP) != is_fused_test((Handler)(FIRST_FUSED + r))) return false;
    for (int other = 0; other < r; other++)
      if (may_match_alike(s, seq::fused[other])) return false;
  }
  return true;
}
static_assert(rows_are_sound(), "a row of fused.h is not as translation needs it");

// Whether the entries from e[0] on (left of them) begin with sequence s.
static bool begins_with(const Ins *e, int left, const seq::Sequence &s) {
  if (s.length > left) return false;
  for (int i = 0; i < s.length; i++)
    if ((s.at[i] & seq::element_of(e[i].op)) == 0) return false;
  return true;
}

// The entries that the CONCAT at e[0] can join with those after it: parts of
// the shapes of KEL_CHAIN_PARTS, up to MAX_CHAIN entries.
static int chain_after(const Ins *e, int left) {
  int n = 1; // where the next part would begin
  for (;;) {
    int part = 0;
    for (const seq::Sequence &p : seq::parts)
      if (begins_with(e + n, left - n, p)) {
        part = p.length;
        break;
      }
    if (part == 0 || n - 1 + part > MAX_CHAIN) return n - 1;
    n += part;
  }
}

// For each plain handler, the rows whose sequence may begin with it, longest
// first: the first of them that the entries match is the longest.
static_assert(NUM_FUSED <= 256);
struct Candidates {
  uint8_t count;
  uint8_t rows[NUM_FUSED];
};
static constexpr std::array<Candidates, H_CONCAT_N> candidates = [] {
  std::array<Candidates, H_CONCAT_N> all{};
  for (int h = 0; h < H_CONCAT_N; h++)
    for (int length = seq::MAX_LENGTH; length > 0; length--)
      for (int r = 0; r < NUM_FUSED; r++)
        if (seq::fused[r].length == length && (seq::fused[r].at[0] & seq::element_of((Handler)h)) != 0)
          all[h].rows[all[h].count++] = (uint8_t)r;
  return all;
}();

static Handler fuse(const Ins *e, int left) {
  if (!kel_current->translate.fuse_instructions) return e[0].op;
  if (e[0].op == H_CONCAT && e[0].a > 0) return H_CONCAT_N; // a .. b .. c joined at once
  const Candidates &c = candidates[e[0].op];
  for (int i = 0; i < c.count; i++)
    if (begins_with(e, left, seq::fused[c.rows[i]])) return (Handler)(FIRST_FUSED + c.rows[i]);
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
  for (int at = 0, length; at < size && (length = chunk_decode(code, at, size)) != 0; at += length) {
    if (count % POLL_ENTRIES == POLL_ENTRIES - 1) kelI_poll(kel_current->limits);
    entry_at[at] = count++;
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
    if (i % POLL_ENTRIES == POLL_ENTRIES - 1) kelI_poll(kel_current->limits);
    if (ins[i].op == H_CONCAT) ins[i].a = (uint16_t)chain_after(ins + i, count - i);
    ins[i].fused = fuse(ins + i, count - i);
  }
  // Targets are fused first: a backward jump looks at its target's.
  for (int i = 0; i <= count; i++) {
    if (i % POLL_ENTRIES == POLL_ENTRIES - 1) kelI_poll(kel_current->limits);
    if (ins[i].op == H_BACKJMP && kel_current->translate.fuse_instructions) {
      Handler target = ins[i + entries_of(ins[i].b)].fused;
      if (is_fused_test(target)) ins[i].fused = back_twin(target);
    }
    ins[i].go = labels != nullptr ? labels[ins[i].fused] : nullptr;
  }
  form.block = nullptr;
  f->ins = ins;
  f->ins_count = count + 1;
  // Evaluated or run as calls alike: the tests compare the two with fusion.
  if (kel_current->translate.fuse_instructions) kelI_readsshape(f);
  return ins;
}

const Ins *kelI_rethread(TFunc *f, bool counted, const void *const *labels, const void *const *unchecked_labels) {
  const Ins *ins = f->ins != nullptr ? f->ins : kelI_translate(f, unchecked_labels);
  Ins *form = (Ins *)kelI_realloc(nullptr, (unsigned long)f->ins_count * sizeof(Ins));
  for (int i = 0; i < f->ins_count; i++) {
    form[i] = ins[i];
    form[i].go = labels != nullptr ? labels[ins[i].fused] : nullptr;
  }
  (counted ? f->counted_ins : f->weighed_ins) = form;
  return form;
}

} // namespace kel
