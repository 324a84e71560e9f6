// The interpreter's internal form: superinstructions change nothing a script
// can see.  Each case runs twice, once as translated and once with every
// instruction run by its own handler, and both runs must end alike: the same
// results, the same messages in the same order, the same status.  The cases
// take every superinstruction down its way out (operands that are not
// numbers, keys that are missing, values that are not tables, fallbacks that
// run scripts) as well as its common case.  Also: a jump into the middle of
// a fused sequence, and code that does not decode.
#include "support.h"
#include "vm/translate.h"

using namespace kel;
using test::K;

namespace {

// Helpers the cases share: `show' appends its arguments to `out'; `order' and
// `arith' are fallbacks that answer instead of failing.
const char *const PRELUDE = R"(
out = ""
function show(a, b, c)
  out = out .. tostring(a) .. " " .. tostring(b) .. " " .. tostring(c) .. ";"
end
function order(a, b, op) return op end
function arith(a, b, op) return op end
)";

// What a host could tell of a run: also how many polls it has left before
// the next look at the interrupt, which every call and backward jump counts.
// And what the hooks a host sets count (see the hooks' test).
int hooked_calls, hooked_lines;
struct Outcome {
  int status;
  std::string out, messages;
  int32_t polls_left;
  int calls, lines;
  bool operator==(const Outcome &) const = default;
};

// Each run in a state of its own, so that nothing one run leaves (fallbacks,
// globals, the stack's grown limit) meets the other.  `host' sets up what a
// host would before the run (hooks, limits).
Outcome run(const std::string &source, bool fused, void (*host)(void) = nullptr) {
  test::FreshState fresh;
  test::record_errors();
  strlib_open();
  K().translate.fuse_instructions = fused;
  hooked_calls = hooked_lines = 0;
  if (host != nullptr) host();
  int status = kel_dostring(source.c_str());
  return {status, test::global_text("out"), test::messages(), K().limits.poll_countdown, hooked_calls, hooked_lines};
}

std::string shown(const Outcome &o) {
  return std::to_string(o.status) + " " + o.out + " | " + o.messages + " | polls left " +
         std::to_string(o.polls_left) + ", hooks " + std::to_string(o.calls) + " " + std::to_string(o.lines);
}

// Runs each case fused and plain, which must end alike.
void expect_alike(const char *const *cases, size_t count, void (*host)(void) = nullptr) {
  for (size_t i = 0; i < count; i++) {
    std::string source = std::string(PRELUDE) + cases[i];
    // Every case compiles: a syntax error would end both runs alike.
    EXPECT_EQ(test::compile(source.c_str()).error, "") << cases[i];
    Outcome fused = run(source, true, host), plain = run(source, false, host);
    EXPECT_TRUE(fused == plain) << cases[i] << "\nfused: " << shown(fused) << "\nplain: " << shown(plain);
  }
}


TEST(Translate, SuperinstructionsEndAsTheInstructionsDo) {
  const char *cases[] = {
      // arithmetic on locals and constants, pushed or stored
      "local a, b, c = 6, 3, 0 c = a + b show(c, a - b, a * 2) c = a / b show(c, a - 1, 7 - a)",
      "local a, b = '6', ' 3 ' show(a + b, a * 2, b - 1) a = a + 1 show(a)",
      "local a, t = 2, {} setfallback('arith', arith) show(a + t, t * 2, t - a) t = t + 1 show(t)",
      "local a, t = 2, {} show(a + t)",
      "local t = {} local x = t - 1",
      // tests with their jumps
      "local a, b = 1, 2 if a < b then show('lt') end if a <= 1 then show('le') end "
      "if b > a then show('gt') end if b >= 3 then show('ge') end",
      "local a, b = 'a', 'b' if a < b then show('s') end if 2 < '10' then show('n') end "
      "if a >= 'a' then show('ge') end",
      "local n = 0 / 0 if n < n then show(1) end if n <= 1 then show(2) end if n > n then show(3) end "
      "if n >= n then show(4) end if n == n then show(5) end if n ~= n then show(6) end",
      "setfallback('order', order) local t = {} if t < 1 then show('fallback') end "
      "if 2 > t then show('gt') end",
      "local t = {} if t < 1 then show('never') end",
      "local a, b, s = 1, 1, 'k' if a == b then show(1) end if a ~= 2 then show(2) end "
      "if s == 'k' then show(3) end if s ~= 'k' then show(4) end if 'k' == s then show(5) end "
      "if nil == nil then show(6) end if a == '1' then show(7) end",
      "local x = nil if not x then show('not') end if x then show('x') end x = 0 if x then show(0) end",
      // reads: present, missing, through the fallback, of a non-table, nil keys
      "local t, k, i = {a = 1}, 'a', 3 t[3] = 'three' show(t.a, t[k], t[i]) show(t.b, t[2], t[4])",
      "function fi(t, k) return 'fb ' .. k end setfallback('index', fi) "
      "local t, k = {}, 'z' show(t.y, t[k], t[5]) E = {} show(E.w)",
      "local n = 5 show(n.x)",
      "local t, k = {}, nil show(t[k])",
      "function inherit(t, k) if k == 'parent' then return nil end local p = t.parent if p then return p[k] end end "
      "setfallback('index', inherit) C = {} function C:get() return self.v end "
      "local o = {parent = C, v = 7} show(o:get(), o.missing, o:get() + 1)",
      "local o = 4 o:method()",
      // stores: new keys, nil keys, non-tables, through the fallback
      "local t, k, v = {}, 'a', 1 t[k] = v t.b = 2 t[3] = 'x' t.c = v t[k] = 4 show(t.a, t.b, t[3])",
      "local t, k = {}, nil t[k] = 1",
      "local t = 5 t.x = 1",
      "function st(t, k, v) show('settable', k, v) end setfallback('settable', st) local t, k = 5, 'q' "
      "t.x = 1 t[k] = 2 t[1] = 'one'",
      "local t, i = {}, 1 while i <= 100 do t[i] = i i = i + 1 end show(t[1], t[50], t[100])",
      // globals through the default and a script "getglobal" fallback
      "show(undefined_global) function gg(n) return 'no ' .. n end setfallback('getglobal', gg) show(unset)",
      // chains of concatenations: strings, numbers, constants, globals; a
      // part that goes to the "concat" fallback or to a nil global; parts
      // too long for the joining buffer; a "gc" fallback that counts
      // collections, which the strings between must then reach
      "local a, n = 'x', 2.5 G = 'g' show(a .. n .. 'y' .. -3 .. a, 1 .. 2 .. 3 .. 0.125, a .. G .. G .. n)",
      // (tables by their type: the runs are in two states, whose addresses differ)
      "function shown(x) if type(x) == 'table' then return 'table' end return tostring(x) end "
      "function cf(a, b) return '<' .. shown(a) .. shown(b) .. '>' end setfallback('concat', cf) "
      "local t, s = {}, 's' show('a' .. 'b' .. t .. s, s .. t .. 'c' .. 'd', s .. 'e' .. s .. t)",
      "local s = 's' show(s .. 'a' .. undefined_part .. 'b')",
      "local s, t = 's', {} show(s .. 1 .. t .. 'x')",
      "local t, k, n = {a = 'A', b = 3}, 'a', 2 t[2] = 'two' G = t "
      "show('<' .. t[k] .. t.b .. G[n] .. t[2] .. '>', 'x' .. t.a .. G.a, t[k] .. t[n])",
      "function fi(t, k) show('index', k) return '?' end setfallback('index', fi) "
      "local t, k = {a = 'A'}, 'z' show('<' .. t.a .. t[k] .. t.zz .. '>')",
      "local t, k, n = {}, nil, 0 / 0 show('a' .. 'b' .. t[k])",
      "local t, n = {}, 0 / 0 show('a' .. 'b' .. t[n])",
      "local t = 5 show('a' .. 'b' .. t.x)",
      "local s = 's' show(s .. 'a' .. NOT_A_TABLE.x .. 'b')",
      "local big = strrep('x', 700) local s = 'a' .. big .. big .. 'b' .. big show(strlen(s), strsub(s, 700, 703))",
      "cycles = 0 function gc(t) if t == nil then cycles = cycles + 1 end end setfallback('gc', gc) "
      "local s, i = '', 0 while i < 3000 do s = 'k' .. i .. ':' .. i .. ';' i = i + 1 end show(cycles, s)",
      // the stack grown by fused code as by the instructions: the depth at
      // which a deep recursion overflows is the same, for frames of every
      // size (so that the overflow meets each instruction of the sequence)
      "function dive(n) local t = {} t.x = n + 1 depth = depth + 1 "
      "if t.x > 0 and t[1] == nil then local a, b = n, n + 1 if a < b then dive(n + 1) end end end "
      "local k = 0 while k < 12 do depth = 0 dostring(strrep('local x = 0 ', k) .. 'dive(0)') "
      "show(k, depth) k = k + 1 end",
      // the same with a chain that reads a table between its parts
      "function dive(n, s) depth = depth + 1 local t = {x = 'x'} "
      "if n >= 0 then dive(n + 1, 'd' .. n .. t.x .. t.x .. ';') end end "
      "local k = 0 while k < 16 do depth = 0 dostring(strrep('local x = 0 ', k) .. 'dive(0)') "
      "show(k, depth) k = k + 1 end",
  };
  expect_alike(cases, sizeof cases / sizeof cases[0]);
}

// An "index" handler whose code only reads is evaluated instead of called,
// and the lookups it makes up a chain of classes are kept until a table they
// read changes; plain runs call the handler every time.  The cases change
// classes between lookups (a key added, dropped, a link moved), collect
// (kept lookups must not outlive what they name), take every way the
// evaluator leaves to the call (a loop, a comparison that converts, a
// non-table, a nil global with a script "getglobal" fallback, an error,
// endless recursion, a stack about to grow) and use handlers of other
// shapes, also with line records.
const char *const HANDLER_CASES[] = {
    "function inherit(t, k) if k == 'parent' then return nil end local p = t.parent if p then return p[k] end end "
    "setfallback('index', inherit) A = {a = 'A'} B = {parent = A} C = {parent = B} local o = {parent = C} "
    "show(o.a, o.b, o.parent == C) B.b = 'B' show(o.a, o.b, C.b) A.a = nil show(o.a, o.b, B.a) "
    "C.parent = A A.a = 'A2' show(o.a, o.b, C.a) C.a = 'C' show(o.a, A.a, B.parent.a) "
    "local i, s = 0, '' while i < 5 do s = s .. tostring(o.a) .. tostring(o.zz) i = i + 1 end show(s)",
    // a class made and dropped per round, with collections between: a
    // lookup kept for one must never answer for the next
    "function inherit(t, k) if k == 'parent' then return nil end local p = t.parent if p then return p[k] end end "
    "setfallback('index', inherit) local r, s = 0, '' while r < 300 do "
    "local base = {v = r} local mid = {parent = base} local o = {parent = mid, pad = strrep('x', 50)} "
    "s = s .. o.v .. ',' r = r + 1 end show(strlen(s), strsub(s, 1, 20), strsub(s, -20))",
    "$debug\nfunction inherit(t, k)\n if k == 'parent' then return nil end\n local p = t.parent\n"
    " if p then return p[k] end\nend\nsetfallback('index', inherit) A = {} function A:f() return self.n end "
    "B = {parent = A} local o = {parent = B, n = 4} show(o:f(), o.missing, B.f == A.f)",
    // no stop test: a table without a parent recurses until the stack overflows
    "function chain(t, k) local p = t.parent if p then return p[k] end end setfallback('index', chain) "
    "local o = {parent = {x = 1}} show(o.x) show(o.y)",
    // other code that only reads: arithmetic, order, a loop, globals, `or'
    "function h(t, k) local i, n = 0, 0 while i < 3 do i = i + 1 n = n + i end "
    "if k < 'm' then return n, 'extra' end return -n end setfallback('index', h) local t = {} "
    "show(t.a, t.z, t[1])",
    "G = {a = 'ga'} function h(t, k) return G[k] or Unset end setfallback('index', h) local t = {} "
    "show(t.a, t.b) function gg(n) show('getglobal', n) return 'from gg' end setfallback('getglobal', gg) show(t.b)",
    // a global read up the chain, which no store into a table changes
    "G = 1 function h(t, k) if k == 'parent' then return nil end local p = t.parent if p then return p[k] end "
    "if k == 'g' then return G end end setfallback('index', h) A = {} B = {parent = A} "
    "local o = {parent = {parent = B}} local i, s = 0, '' while i < 4 do s = s .. o.g .. B.g G = G + 1 i = i + 1 end "
    "show(s, o.g)",
    "function h(t, k) if k == 1 then return 'one' elseif k ~= 'x' then return not k end return k == 'x', t.q end "
    "setfallback('index', h) local t = {} show(t[1], t.y, t.x)",
    "function zero(t, k) return 0 end setfallback('index', zero) local t = {} t.n = t.n + 1 show(t.n, t.m)",
    // code the evaluator leaves to the call, and errors
    "function h(t, k) local p = t.p return p[k] end setfallback('index', h) local t = {p = 5} show(t.x)",
    "function h(t, k) return t.p + 1 end setfallback('index', h) local t = {p = 'x'} show(t.x)",
    "function h(t, k) t[k] = 1 return 2 end setfallback('index', h) local t = {} show(t.x, t.x)",
    // the stack's growth comes at the same push, whatever the depth at
    // which a lookup starts
    "function inherit(t, k) if k == 'parent' then return nil end local p = t.parent if p then return p[k] end end "
    "setfallback('index', inherit) C = {parent = {parent = {}}} "
    "function dive(n) local o = {parent = C} depth = depth + 1 if o.q == nil then dive(n + 1) end end "
    "local k = 0 while k < 12 do depth = 0 dostring(strrep('local x = 0 ', k) .. 'dive(0)') "
    "show(k, depth) k = k + 1 end",
};

TEST(Translate, IndexHandlersEvaluatedEndAsTheirCallsDo) {
  expect_alike(HANDLER_CASES, sizeof HANDLER_CASES / sizeof HANDLER_CASES[0]);
}

// Hooks and limits make a handler's calls visible: the handlers are called
// then, and what the host sees is the same either way.
void count_call(ObjectHandle, const char *, int) { hooked_calls++; }
void count_line(int) { hooked_lines++; }
// Called at the polls that look: it sees the frames of the calls it meets.
void looks(void) { hooked_calls += kel_stackedfunction(3) != NOOBJECT; }

TEST(Translate, IndexHandlersRunAsCallsWhereAHostCouldSeeThem) {
  void (*hosts[])(void) = {
      [] { kel_callhook = count_call; },
      [] { kel_linehook = count_line; },
      [] { kel_setsteplimit(100000000); },
      [] { kel_setinterrupt(looks); },
  };
  for (void (*host)(void) : hosts) expect_alike(HANDLER_CASES, sizeof HANDLER_CASES / sizeof HANDLER_CASES[0], host);
}

// A jump may land inside a fused sequence: from there on the entries run one
// by one.  Here the entries LOCAL0 NUMBYTE ADD SETLOCAL0 make a fused
// increment, and the jump skips its first instruction.
TEST(Translate, AJumpIntoAFusedSequenceRunsFromThere) {
  test::record_errors();
  test::Asm a;
  a.op(OP_NUM2);                 // local 0 = 2
  a.op(OP_NUMBYTE).b(5);         // what LOCAL0 would have pushed
  int jump = a.here();
  a.op(OP_JMP).w(0);
  a.op(OP_LOCAL0);               // skipped
  int target = a.here();
  a.op(OP_NUMBYTE).b(10).op(OP_ADD).op(OP_SETLOCAL0); // local 0 = 5 + 10
  a.op(OP_LOCAL0).setglobal("out").op(OP_RETURN0);
  Word d = (Word)(target - (jump + 3));
  write_word(&a.bytes[jump + 1], d);
  a.finish("jumper");
  ASSERT_EQ(kel_call("jumper"), 0) << test::messages();
  EXPECT_EQ(test::global_text("out"), "15");
}

// Code that does not decode to its end, a jump that lands inside an
// instruction and code that runs past its end stop with the interpreter's
// error when they are reached, and only then.
TEST(Translate, CodeThatDoesNotDecodeStopsWhereItIsReached) {
  test::record_errors();
  struct Case {
    const char *name;
    test::Asm code;
  } cases[3];
  cases[0].name = "undecodable byte";
  cases[0].code.op(OP_NUM1).setglobal("out").b(200);
  cases[1].name = "jump into an operand";
  cases[1].code.op(OP_NUM1).setglobal("out").op(OP_JMP).w(1).op(OP_NUMWORD).w(7).op(OP_RETURN0);
  cases[2].name = "past the end";
  cases[2].code.op(OP_NUM1).setglobal("out");
  for (Case &c : cases) {
    test::clear_global("out");
    TFunc *f = c.code.record(1); // not finish(): the code need not decode
    Word g = kelI_findsymbolbyname("broken");
    K().symbols.kel_table[g].value.tag = TAG_FUNCTION;
    K().symbols.kel_table[g].value.value.p = f;
    test::messages().clear();
    EXPECT_EQ(kel_call("broken"), 1) << c.name;
    EXPECT_EQ(test::last_message(), "internal error - opcode doesn't match") << c.name;
    EXPECT_EQ(test::global_text("out"), "1") << c.name << ": what came before ran";
  }
}

} // namespace
