// Missing keys looked up through an "index" handler that only reads.  The
// usual handler follows a chain of classes through a field,
//     function inherit(t, k) if k == "parent" then return nil end
//       local p = t.parent if p then return p[k] end end
// and a key found three classes up runs it four times, each a call with its
// frame, its line slot and its return.  Code of that kind does nothing but
// read, so its result depends only on what it reads: the evaluator runs its
// entries over values of its own and gives the same result, and counts the
// calls' only traces (their polls) alike.  Anything the calls could make
// visible (a hook, a limit, a fallback other than a nested miss, a
// conversion, an error, the growth of a stack) is left to the calls
// themselves: the evaluator gives up before it has changed anything.
//
// The lookups a run makes of its own (the class's, up the chain) are kept,
// with what they read marked, so that the next miss of the same key on
// another object of the class reads its own fields and then finds the rest.
#include <string.h>
#include <array>
#include "vm/lookup.h"
#include "vm/calls.h"
#include "vm/errors.h"
#include "vm/limits.h"
#include "vm/translate.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/values.h"
#include "runtime/state.h"

namespace kel {

// The plain handlers the evaluator runs, and the superinstructions it runs
// at once (it runs any other as its first instruction).  BAD, which ends
// every form, it meets only where the call would raise, and leaves to it.
static constexpr seq::Element READING =
    seq::NIL | seq::NUMBER | seq::DUP | seq::STRING | seq::LOCAL | seq::GLOBAL | seq::INDEX | seq::SETLOCAL |
    seq::ADJUST | seq::EQ | seq::LT | seq::LE | seq::GT | seq::GE | seq::ADD | seq::SUB | seq::MUL | seq::DIV |
    seq::NEG | seq::NOT | seq::ORJMP | seq::ANDJMP | seq::JMP | seq::BACKJMP | seq::IFFALSEJMP |
    seq::IFFALSEBACKJMP | seq::POP | seq::RETURN | seq::SETLINE | seq::BAD;
static constexpr Handler AT_ONCE[] = {H_EQ_LS_J, H_NE_LS_J, H_LOCAL_J, H_GETFIELD_L, H_GETINDEX_LL};

namespace chain {
// The entry a step starts at, line records skipped.
int skip_lines(const Ins *ins, int count, int i) {
  while (i < count && ins[i].op == H_SETLINE) i++;
  return i;
}
} // namespace chain

static bool only_reads(const Ins *ins, int count) {
  // A function's first instruction fixes its parameters (a vararg one's
  // makes a table instead); code compiled for a tool may record its line
  // first.
  int first = chain::skip_lines(ins, count, 0);
  if (first == count || ins[first].op != H_ADJUST) return false;
  for (int i = 0; i < count; i++)
    if ((seq::element_of(ins[i].op) & READING) == 0) return false;
  return true;
}

// The entries of the usual class-chain handler as the compiler makes them,
// line records left out: each step an instruction and its operand `a' (a
// count or a local, or STOP and LINK, the constants it reads), and for a
// jump the step it goes to.
namespace chain {
enum : int { ANY = -1, STOP = -2, LINK = -3 };
struct Step {
  Handler op;
  int a;
  int to;
};
constexpr Step steps[] = {
    {H_ADJUST, 2, ANY},                                                             // (t, k)
    {H_LOCAL, 1, ANY},     {H_STRING, STOP, ANY}, {H_EQ, ANY, ANY}, {H_IFFALSEJMP, ANY, 7}, // if k == STOP
    {H_NIL, ANY, ANY},     {H_RETURN, 2, ANY},                                      // then return nil end
    {H_LOCAL, 0, ANY},     {H_STRING, LINK, ANY}, {H_INDEX, ANY, ANY},              // local p = t.LINK
    {H_LOCAL, 2, ANY},     {H_IFFALSEJMP, ANY, 16},                                 // if p
    {H_LOCAL, 2, ANY},     {H_LOCAL, 1, ANY},     {H_INDEX, ANY, ANY}, {H_RETURN, 3, ANY}, // then return p[k]
    {H_ADJUST, 2, ANY},    {H_RETURN, 2, ANY},                                      // end
    {H_BAD, ANY, ANY},                                                              // the form's end
};
constexpr int STEPS = (int)(sizeof steps / sizeof steps[0]);

bool matches(TFunc *f, const Ins *ins, int count) {
  int at[STEPS];
  for (int j = 0, i = 0; j < STEPS; j++, i++) {
    i = skip_lines(ins, count, i);
    if (i == count || ins[i].op != steps[j].op) return false;
    int a = steps[j].a;
    if (a == STOP) f->chain_stop = ins[i].a;
    else if (a == LINK) f->chain_link = ins[i].a;
    else if (a != ANY && ins[i].a != a) return false;
    at[j] = i;
  }
  for (int j = 0; j < STEPS; j++)
    if (steps[j].to != ANY && skip_lines(ins, count, at[j] + entries_of(ins[at[j]].b)) != at[steps[j].to])
      return false;
  return at[STEPS - 1] == count - 1;
}
} // namespace chain

void kelI_readsshape(TFunc *f) {
  f->reads = !only_reads(f->ins, f->ins_count)             ? READS_NOT
             : chain::matches(f, f->ins, f->ins_count) ? READS_CHAIN
                                                            : READS_ONLY;
}

constexpr int LOOKUPS_KEPT = 1024; // a power of two: pairs of entries, each pair one hash

// A lookup kept: the handler, the table and the key it was made for, its
// result, and what the calls that made it counted.
struct KeptLookup {
  const TFunc *handler;
  const Table *table;
  uint64_t key; // its bits (key_bits), and its tag
  int key_tag;
  Object result;
  uint32_t generation; // of TableState::watched_changes when it was made
  uint16_t polls;
  uint8_t depth;       // the calls nested this deep, itself counted
};

void kelI_closelookups(LookupState &ls) {
  kelI_free(ls.kept);
  ls.kept = nullptr;
}

namespace {

// What one lookup may take: the values of one handler's run, the backward
// jumps run in all (a loop in a handler is left to the calls, which poll
// and can be stopped).  How deep the calls nest, the caller says.
constexpr int MAX_VALUES = 16;
constexpr int MAX_POLLS = 64;
// What a run's frame takes in the value stack, at most: its values, its
// line slot, and the copies a nested call pushes before entering.
constexpr int FRAME_ROOM = MAX_VALUES + 2;

struct Walk {
  KelState *S;
  const Object *lim; // the value stack's end, which the calls' pushes must stay below
  int frames;        // how deep the calls may nest
  int deepest;       // how deep they did
  int polls;         // the calls' and their backward jumps'
  bool marking;      // within a lookup to be kept: every table read is marked
  bool read_global;  // a global was read, which no mark watches: the lookup is not kept
};

bool run_handler(Walk &w, const TFunc *h, const Object &t, const Object &k, const Object *base, int depth,
                 Object *result);
bool run_entries(Walk &w, const TFunc *h, const Object &t, const Object &k, const Object *base, int depth,
                 Object *result);

// A key's value as bits: a number's own (a Number fills only part of the
// value), any other key's address.  Equal bits are the same key.
uint64_t key_bits(const Object &k) {
  if (k.tag != TAG_NUMBER) return (uint64_t)(uintptr_t)k.value.p;
  uint32_t bits;
  memcpy(&bits, &k.value.n, sizeof bits);
  return bits;
}

uint32_t kept_hash(const Table *t, uint64_t key) {
  uint64_t x = (uint64_t)(uintptr_t)t ^ (key * 0x9e3779b97f4a7c15ull);
  return (uint32_t)(x ^ (x >> 29)) & (LOOKUPS_KEPT - 2); // the first of a pair
}

// The lookup of k in t kept for handler h, or null.
[[gnu::always_inline]] inline const KeptLookup *find_kept(const KelState *S, const TFunc *h, const Object &t,
                                                         const Object &k) {
  const KeptLookup *all = S->lookups.kept;
  if (all == nullptr) return nullptr;
  uint64_t key = key_bits(k);
  const KeptLookup *pair = &all[kept_hash(avalue(&t), key)];
  for (int way = 0; way < 2; way++) {
    const KeptLookup *kept = pair + way;
    if (kept->generation == S->tables.watched_changes && kept->handler == h && kept->table == avalue(&t) &&
        kept->key == key && kept->key_tag == k.tag)
      return kept;
  }
  return nullptr;
}

// The lookup of k in the table t, which lacks it, through h at `base' and at
// the calls' depth `depth', run and then kept.  Every table the run reads is
// marked, so that a store into it forgets the lookup.
[[gnu::noinline]] bool run_and_keep(Walk &w, const TFunc *h, const Object &t, const Object &k, const Object *base,
                                    int depth, Object *result) {
  KelState *S = w.S;
  LookupState &ls = S->lookups;
  if (ls.kept == nullptr) {
    // Not counted against the cap: losing it would change nothing a
    // script sees, and a refusal here would fail a read.
    ls.kept = (KeptLookup *)kelI_forcerealloc(nullptr, LOOKUPS_KEPT * sizeof(KeptLookup));
    memset(ls.kept, 0, LOOKUPS_KEPT * sizeof(KeptLookup)); // no handler: none kept
  }
  int outer_deepest = w.deepest, outer_polls = w.polls;
  bool outer_marking = w.marking, outer_read_global = w.read_global;
  w.deepest = depth;
  w.read_global = false;
  // t itself is marked only where the run reads it: that t lacks k, every
  // use of the kept lookup has just found, since one is made only for a miss.
  w.marking = true;
  Object found;
  bool done = run_handler(w, h, t, k, base, depth, &found);
  int deepest = w.deepest;
  if (deepest < outer_deepest) w.deepest = outer_deepest;
  w.marking = outer_marking;
  bool read_global = w.read_global;
  w.read_global = outer_read_global || read_global; // nor is any lookup made of this one
  if (!done) return false;
  // The run stored nothing, so what it read is as the current generation has it.
  // The new lookup goes first in its pair, the one it displaces second.
  if (!read_global && w.polls - outer_polls <= UINT16_MAX) {
    KeptLookup *pair = &ls.kept[kept_hash(avalue(&t), key_bits(k))];
    pair[1] = pair[0];
    pair[0] = {h, avalue(&t), key_bits(k), k.tag, found, S->tables.watched_changes,
               (uint16_t)(w.polls - outer_polls), (uint8_t)(deepest - depth + 1)};
  }
  *result = found;
  return true;
}

// The same, found kept where it can be: then the calls it stands for are
// counted as they would count.
[[gnu::always_inline]] inline bool nested_lookup(Walk &w, const TFunc *h, const Object &t, const Object &k,
                                                 const Object *base, int depth, Object *result) {
  const KeptLookup *kept = find_kept(w.S, h, t, k);
  if (kept == nullptr) return run_and_keep(w, h, t, k, base, depth, result);
  int deepest = depth - 1 + kept->depth;
  if (deepest > w.frames || base + kept->depth * FRAME_ROOM >= w.lim) return false;
  if (deepest > w.deepest) w.deepest = deepest;
  w.polls += kept->polls;
  *result = kept->result;
  return true;
}

// A miss of k in t, met by a handler's run at `base' and depth `depth'.
[[gnu::always_inline]] inline bool miss(Walk &w, const Object &t, const Object &k, const Object *base, int depth,
                                        Object *result) {
  const Object &h = w.S->fallbacks.kelI_fallBacks[FB_INDEX].handler;
  if (h.tag == TAG_FUNCTION) {
    const TFunc *f = fvalue(&h);
    return f->reads != READS_NOT && nested_lookup(w, f, t, k, base, depth, result);
  }
  if (h.tag == TAG_CFUNCTION && h.value.f == indexFB) { // nil, and without a hook no one sees the call
    set_nil(result);
    return true;
  }
  return false;
}

// Numbers compare as comparison() compares them (a NaN counts as greater),
// strings by their bytes; any other pair goes to the "order" fallback, and a
// number and a string would make the number's text.
bool ordered(Handler op, const Object &a, const Object &b, bool *holds) {
  int c;
  if (a.tag == TAG_NUMBER && b.tag == TAG_NUMBER) {
    Number x = nvalue(&a), y = nvalue(&b);
    c = x < y ? -1 : x == y ? 0 : 1;
  } else if (a.tag == TAG_STRING && b.tag == TAG_STRING) {
    c = strcmp(svalue(&a)->text, svalue(&b)->text);
  } else {
    return false;
  }
  switch (op) {
  case H_LT: *holds = c < 0; break;
  case H_LE: *holds = c <= 0; break;
  case H_GT: *holds = c > 0; break;
  default: *holds = c >= 0; break; // H_GE
  }
  return true;
}

void set_truth(Object *o, bool holds) {
  if (holds) set_number(o, 1);
  else set_nil(o);
}

// For each handler an entry may have as its superinstruction, the one the
// evaluator runs it by: its own where it is one of AT_ONCE, else its first
// instruction's (which the entry's `op' names).
constexpr std::array<bool, NUM_HANDLERS> at_once = [] {
  std::array<bool, NUM_HANDLERS> all{};
  for (Handler h : AT_ONCE) all[h] = true;
  return all;
}();

// The read t[key] of a handler's run, its value in *value: found, or looked
// up through the fallback by a nested run, whose frame starts `above' slots
// above this one's base (where the copies of t and key would go, above the
// line slot).  False where the read would run a fallback or raise: t not a
// table, a nil key.
[[gnu::always_inline]] inline bool read(Walk &w, const Object &t, const Object &key, const Object *base, int above,
                                        int depth, Object *value) {
  if (t.tag != TAG_TABLE || key.tag == TAG_NIL) return false;
  if (w.marking) avalue(&t)->watched = 1;
  const Node *slot = find_slot(avalue(&t), &key);
  if (has_entry(slot)) {
    *value = slot->value;
    return true;
  }
  return miss(w, t, key, base + above, depth + 1, value);
}

// The class-chain handler's run, as the entries would run it: the frame
// holds t and k, then p above them (so that the reads' nested frames start
// 3 and 4 slots up), and each way out returns what its RETURN would.
[[gnu::always_inline]] inline bool run_chain(Walk &w, const TFunc *h, const Object &t, const Object &k,
                                             const Object *base, int depth, Object *result) {
  KelState *S = w.S;
  if (k.tag == TAG_STRING && svalue(&k) == S->symbols.kel_constant[h->chain_stop]) {
    set_nil(result);
    return true;
  }
  Object link, p;
  set_string(&link, S->symbols.kel_constant[h->chain_link]);
  if (!read(w, t, link, base, 3, depth, &p)) return false;
  if (p.tag == TAG_NIL) {
    set_nil(result);
    return true;
  }
  return read(w, p, k, base, 4, depth, result);
}

// A run of any other handler that only reads, entry by entry.
[[gnu::noinline]] bool run_entries(Walk &w, const TFunc *h, const Object &t, const Object &k, const Object *base,
                                   int depth, Object *result) {
  KelState *S = w.S;
  Object v[MAX_VALUES];
  Object *top = v + 2; // the frame's top
  v[0] = t;
  v[1] = k;
  const Ins *pc = h->ins;
  Object key; // of a read: *table[key]
  const Object *table;
#define PUSHED() (top < v + MAX_VALUES ? top++ : nullptr)
#define JUMP_BY(distance) (pc = (const Ins *)((const char *)pc + (distance)))
// Past the entries of fused row `name', or by its jump where `fails'.
#define PAST(name) (pc += fused_sequence(H_##name).length)
#define BRANCH_PAST(name, fails)                                                  \
  do {                                                                           \
    constexpr int jump_ = fused_sequence(H_##name).length - 1;                    \
    if (fails) JUMP_BY(pc[jump_].b + jump_distance(jump_));                       \
    else PAST(name);                                                             \
  } while (0)
  for (;;) {
    const Ins &e = *pc;
    Object *o;
    switch (at_once[e.fused] ? e.fused : e.op) {
    case H_EQ_LS_J: case H_NE_LS_J: { // local == "constant", jumping where it fails
      const Object &x = v[e.a];
      bool equal = x.tag == TAG_STRING && svalue(&x) == S->symbols.kel_constant[pc[1].a];
      if (e.fused == H_EQ_LS_J) BRANCH_PAST(EQ_LS_J, !equal);
      else BRANCH_PAST(NE_LS_J, equal);
      continue;
    }
    case H_LOCAL_J:
      BRANCH_PAST(LOCAL_J, v[e.a].tag == TAG_NIL);
      continue;
    case H_GETFIELD_L: // local.name
      set_string(&key, S->symbols.kel_constant[pc[1].a]);
      table = &v[e.a];
      PAST(GETFIELD_L);
      break;
    case H_GETINDEX_LL: // local[local]
      key = v[pc[1].a];
      table = &v[e.a];
      PAST(GETINDEX_LL);
      break;
    case H_INDEX:
      key = top[-1];
      top -= 2;
      table = top;
      pc++;
      break;
    case H_ADJUST: // the missing values are nil; more than the evaluator holds go to the call
      if (e.a > MAX_VALUES) return false;
      while (top < v + e.a) set_nil(top++);
      top = v + e.a;
      pc++;
      continue;
    case H_NIL:
      if ((o = PUSHED()) == nullptr) return false;
      set_nil(o);
      pc++;
      continue;
    case H_NUMBER:
      if ((o = PUSHED()) == nullptr) return false;
      set_number(o, entry_number(e));
      pc++;
      continue;
    case H_STRING:
      if ((o = PUSHED()) == nullptr) return false;
      set_string(o, S->symbols.kel_constant[e.a]);
      pc++;
      continue;
    case H_LOCAL:
      if (v + e.a >= top || (o = PUSHED()) == nullptr) return false;
      *o = v[e.a];
      pc++;
      continue;
    case H_DUP:
      if ((o = PUSHED()) == nullptr) return false;
      *o = o[-1];
      pc++;
      continue;
    case H_GLOBAL: {
      const Object &g = S->symbols.kel_table[e.a].value;
      if ((o = PUSHED()) == nullptr) return false;
      w.read_global = true;
      if (g.tag != TAG_NIL) {
        *o = g;
      } else {
        const Object &fb = S->fallbacks.kelI_fallBacks[FB_GETGLOBAL].handler;
        if (fb.tag != TAG_CFUNCTION || fb.value.f != indexFB) return false;
        set_nil(o);
      }
      pc++;
      continue;
    }
    case H_SETLOCAL:
      v[e.a] = *--top;
      pc++;
      continue;
    case H_POP:
      top--;
      pc++;
      continue;
    case H_EQ:
      top--;
      set_truth(top - 1, equal_values(top - 1, top));
      pc++;
      continue;
    case H_LT: case H_LE: case H_GT: case H_GE: {
      bool holds;
      if (!ordered(e.op, top[-2], top[-1], &holds)) return false;
      top--;
      set_truth(top - 1, holds);
      pc++;
      continue;
    }
    case H_ADD: case H_SUB: case H_MUL: case H_DIV: {
      Object *a = top - 2;
      if (a->tag != TAG_NUMBER || a[1].tag != TAG_NUMBER) return false; // a conversion or the fallback
      Number x = nvalue(a), y = nvalue(a + 1);
      set_number(a, e.op == H_ADD ? x + y : e.op == H_SUB ? x - y : e.op == H_MUL ? x * y : x / y);
      top--;
      pc++;
      continue;
    }
    case H_NEG:
      if (top[-1].tag != TAG_NUMBER) return false;
      top[-1].value.n = -top[-1].value.n;
      pc++;
      continue;
    case H_NOT:
      set_truth(top - 1, top[-1].tag == TAG_NIL);
      pc++;
      continue;
    case H_SETLINE: // a line slot, which only a hook or an error would read
      pc++;
      continue;
    case H_JMP:
      JUMP_BY(e.b);
      continue;
    case H_ORJMP:
      if (top[-1].tag != TAG_NIL) JUMP_BY(e.b);
      else pc++;
      continue;
    case H_ANDJMP:
      if (top[-1].tag == TAG_NIL) JUMP_BY(e.b);
      else pc++;
      continue;
    case H_IFFALSEJMP:
      if ((--top)->tag == TAG_NIL) JUMP_BY(e.b);
      else pc++;
      continue;
    case H_BACKJMP:
      if (++w.polls > MAX_POLLS) return false;
      JUMP_BY(e.b);
      continue;
    case H_IFFALSEBACKJMP:
      if ((--top)->tag == TAG_NIL) {
        if (++w.polls > MAX_POLLS) return false;
        JUMP_BY(e.b);
      } else {
        pc++;
      }
      continue;
    case H_RETURN: // the fallback keeps one result
      if (v + e.a < top) *result = v[e.a];
      else set_nil(result);
      return true;
    default: // BAD: the call raises
      return false;
    }
    // The read *table[key], its value pushed; pc is past it.
    if (top == v + MAX_VALUES || !read(w, *table, key, base, (int)(top - v) + 1, depth, top)) return false;
    top++;
  }
#undef PUSHED
#undef JUMP_BY
#undef PAST
#undef BRANCH_PAST
}

// One run of handler h with the arguments t and k, its local 0 where the
// call would place it (`base', in the value stack), at the calls' depth
// `depth': what the call would leave in *result.
[[gnu::always_inline]] inline bool run_handler(Walk &w, const TFunc *h, const Object &t, const Object &k,
                                               const Object *base, int depth, Object *result) {
  // Each call is a poll, and takes its frame's room.
  if (depth > w.frames || base + FRAME_ROOM >= w.lim) return false;
  w.polls++;
  if (h->reads == READS_CHAIN) return run_chain(w, h, t, k, base, depth, result);
  return run_entries(w, h, t, k, base, depth, result);
}

// The usual class-chain handler's run on an object t that no kept lookup
// read, where its class answers at once: t's link is there, and the class
// holds k or has its lookup of k kept (a class whose lookup of k is kept
// lacks k: the lookup was made for a miss and read the class's link, which
// marked it, and nothing has been stored there since).  It counts what
// run_handler would, without the walk.  ONCE_DONE with *result set,
// ONCE_CALL where the call must run, ONCE_WALK where the walk must find out.
enum Once { ONCE_DONE, ONCE_CALL, ONCE_WALK };
[[gnu::always_inline]] inline Once chain_at_once(KelState *S, const TFunc *h, const Object &t, const Object &k,
                                                 const Object *base, int frames, Object *result) {
  const Object *lim = S->stack.stackLimit;
  if (frames < 1 || base + FRAME_ROOM >= lim) return ONCE_CALL;
  int polls = 1;
  Object found; // *result may be where t lies, which a call would still need
  InternedString *const *constants = S->symbols.kel_constant;
  if (k.tag == TAG_STRING && svalue(&k) == constants[h->chain_stop]) {
    set_nil(&found);
  } else {
    const Node *link = string_slot(avalue(&t), constants[h->chain_link]);
    if (!has_entry(link)) return ONCE_WALK;
    const Object &p = link->value;
    if (p.tag == TAG_NIL) {
      set_nil(&found);
    } else if (p.tag != TAG_TABLE || k.tag == TAG_NIL) {
      return ONCE_CALL;
    } else if (const KeptLookup *kept = find_kept(S, h, p, k)) {
      // p[k] read from a frame 4 slots up, one call deeper (as run_chain)
      if (1 + kept->depth > frames || base + 4 + kept->depth * FRAME_ROOM >= lim) return ONCE_CALL;
      polls += kept->polls;
      found = kept->result;
    } else if (k.tag != TAG_STRING && k.tag != TAG_NUMBER) {
      return ONCE_WALK; // the general probe is a call, which this path leaves to the walk
    } else {
      const Node *slot = find_slot(avalue(&p), &k);
      if (!has_entry(slot)) return ONCE_WALK;
      found = slot->value;
    }
  }
  if (S->limits.poll_countdown - polls < 0) return ONCE_CALL;
  S->limits.poll_countdown -= polls;
  *result = found;
  return ONCE_DONE;
}

} // namespace

// Where kelI_lookupmissing's t, k, result and the handler's local 0 lie,
// given the top.
struct Missing {
  const Object *t, *k;
  Object *result;
  const Object *base;
};
static Missing missing_at(Object *top) { return {top - 2, top - 1, top - 2, top - 1}; }

// The lookup by the walk, for all that chain_at_once cannot answer.  Its
// arguments are kelI_lookupmissing's, so that the call is a jump.
[[gnu::noinline]] static bool walk_lookup(KelState *S, const TFunc *h, Object *top, int frames) {
  Missing m = missing_at(top);
  Walk w{S, S->stack.stackLimit, frames, 1, 0, false, false};
  Object found;
  bool done = avalue(m.t)->watched ? nested_lookup(w, h, *m.t, *m.k, m.base, 1, &found)
                                   : run_handler(w, h, *m.t, *m.k, m.base, 1, &found);
  // A poll that would look at the interrupt is left to the calls.
  if (!done || S->limits.poll_countdown - w.polls < 0) return false;
  S->limits.poll_countdown -= w.polls;
  *m.result = found;
  return true;
}

bool kelI_lookupmissing(KelState *S, TFunc *h, Object *top, int frames) {
  Missing m = missing_at(top);
  char here;
  const ToolHooks &tools = S->errors.tools;
  bool lines_unseen = S->errors.linehook == nullptr ||
                      (tools.counting == ToolHooks::LINES_UNCOUNTED && tools.no_line_wanted);
  if (S->errors.callhook != nullptr || !lines_unseen || S->limits.limits_on || !c_stack_left(S->guard, &here))
    return false;
  if (h->reads == READS_CHAIN && !avalue(m.t)->watched) {
    Once once = chain_at_once(S, h, *m.t, *m.k, m.base, frames, m.result);
    if (once != ONCE_WALK) return once == ONCE_DONE;
  }
  return walk_lookup(S, h, top, frames);
}

} // namespace kel
