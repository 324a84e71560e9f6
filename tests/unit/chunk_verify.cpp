// The verifier of loaded code: its decision on small crafted functions, each
// taken straight to the verifier (for the fault it names) and through the
// loader in both byte orders (for the message, and that nothing of the chunk
// ran); a count byte changed in real written code; and the run-time check
// that stands in for the slot types it does not follow.
#include <algorithm>
#include "support.h"
#include "chunk/verify.h"

using namespace kel;
using namespace test;

namespace {

const std::string REFUSED = "bad code in binary file\n";

struct Case {
  const char *what;
  bool main;               // the code of a main function, else of a record it pushes
  void (*code)(Asm &);     // appends the code under test
  const char *fault;       // what the verifier finds; null when it accepts the code
  bool both_orders = true; // false: the other order's conversion refuses it first
};

// Main code that sets the global "ran" before the code of a main case, or
// pushes the record of a function case.
Chunk chunk_of(const Case &c, bool swap) {
  Asm m(swap), f(swap);
  m.op(OP_NUM1).op(OP_SETGLOBAL).w(0); // "ran" at 2
  (c.main ? c.code(m) : c.code(f));
  if (!c.main) m.op(OP_FUNCTION).p().op(OP_POP).op(OP_RETURN0); // position 5
  Chunk chunk(swap);
  chunk.header().main(m).global(2, "ran");
  if (!c.main) chunk.function(2, 5, f);
  return chunk;
}

const Case cases[] = {
    // Decoding and operands.
    {"an opcode above the last", true, [](Asm &a) { a.op(OP_NUM1).b(NUM_OPCODES).op(OP_RETURN0); },
     "instruction that does not decode", false},
    {"an instruction cut off by the end", true, [](Asm &a) { a.op(OP_RETURN0).op(OP_NUMWORD).b(1); },
     "instruction that does not decode", false},
    {"a constant no table holds", true, [](Asm &a) { a.op(OP_STRING).w(60000).op(OP_POP).op(OP_RETURN0); },
     "constant index out of range"},
    {"a global no table holds", true, [](Asm &a) { a.op(OP_GLOBAL).w(60000).op(OP_POP).op(OP_RETURN0); },
     "global index out of range"},
    {"a function operand no record claims", true, [](Asm &a) { a.op(OP_FUNCTION).p().op(OP_POP).op(OP_RETURN0); },
     "function operand that names no record"},
    {"a function operand outside the main code", false,
     [](Asm &a) { a.op(OP_ADJUST0).op(OP_FUNCTION).p().op(OP_POP).op(OP_RETURN0); },
     "function operand outside the main function"},
    // Jumps: from the byte after the operand, onto the first byte of an
    // instruction, reached or not.
    {"a jump past the end", true, [](Asm &a) { a.op(OP_JMP).w(1).op(OP_RETURN0); },
     "jump that lands outside the instructions"},
    {"a jump into an operand", true, [](Asm &a) { a.op(OP_JMP).w(1).op(OP_NUMWORD).w(7).op(OP_RETURN0); },
     "jump that lands outside the instructions"},
    {"a jump back before the code", true, [](Asm &a) { a.op(OP_BACKJMP).w(4).op(OP_RETURN0); },
     "jump that lands outside the instructions"},
    {"an unreached jump to nowhere", true, [](Asm &a) { a.op(OP_RETURN0).op(OP_JMP).w(90).op(OP_RETURN0); },
     "jump that lands outside the instructions"},
    {"a jump to the last instruction", true, [](Asm &a) { a.op(OP_JMP).w(1).op(OP_NUM1).op(OP_RETURN0); },
     nullptr},
    // Depths below the base and at the edge of it.
    {"a pop of an empty frame", true, [](Asm &a) { a.op(OP_POP).op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"a local at the depth", true, [](Asm &a) { a.op(OP_NUM1).op(OP_LOCAL1).op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"a local below the depth", true, [](Asm &a) { a.op(OP_NUM1).op(OP_LOCAL0).op(OP_RETURN0); }, nullptr},
    {"a far local", true, [](Asm &a) { a.op(OP_NUM1).op(OP_LOCAL).b(200).op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"a store into the slot it pops", true, [](Asm &a) { a.op(OP_NUM1).op(OP_SETLOCAL0).op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"a store below the value", true, [](Asm &a) { a.op(OP_NUM1).op(OP_NUM2).op(OP_SETLOCAL0).op(OP_RETURN0); },
     nullptr},
    {"a far store", true,
     [](Asm &a) { a.op(OP_NUM1).op(OP_NUM2).op(OP_SETLOCAL).b(1).op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"more list items than values", true,
     [](Asm &a) { a.op(OP_NEWTABLE).w(0).op(OP_NUM1).op(OP_SETLIST0).b(5).op(OP_POP).op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"a list block with its items", true,
     [](Asm &a) { a.op(OP_NEWTABLE).w(0).op(OP_NUM1).op(OP_SETLIST).b(3).b(1).op(OP_POP).op(OP_RETURN0); },
     nullptr},
    {"more record fields than values", true,
     [](Asm &a) { a.op(OP_NEWTABLE).w(0).op(OP_NUM1).op(OP_SETRECORD).b(2).k("x").k("y").op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"an indexed store reaching below its table", true,
     [](Asm &a) { a.op(OP_NUM1).op(OP_NUM1).op(OP_NUM1).op(OP_SETINDEX).b(1).op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"a call with more arguments than values", true,
     [](Asm &a) { a.op(OP_NIL).op(OP_CALL).b(1).b(0).op(OP_RETURN0); },
     "instruction below the frame's base"},
    {"a return from above the top", true, [](Asm &a) { a.op(OP_NUM1).op(OP_RETURN).b(2); },
     "instruction below the frame's base"},
    {"a return from the top", true, [](Asm &a) { a.op(OP_NUM1).op(OP_RETURN).b(1); }, nullptr},
    // Paths.
    {"paths that meet one slot apart", true,
     [](Asm &a) { a.op(OP_NIL).op(OP_IFFALSEJMP).w(1).op(OP_NUM1).op(OP_RETURN0); },
     "paths that meet at different depths"},
    {"a loop that pushes", true, [](Asm &a) { a.op(OP_NUM1).op(OP_BACKJMP).w(4).op(OP_RETURN0); },
     "paths that meet at different depths"},
    {"a loop that keeps its depth", true,
     [](Asm &a) { a.op(OP_NIL).op(OP_IFFALSEBACKJMP).w(4).op(OP_RETURN0); }, nullptr},
    {"a conditional jump that keeps its test", true,
     [](Asm &a) { a.op(OP_NIL).op(OP_ORJMP).w(1).op(OP_POP).op(OP_RETURN0); },
     "paths that meet at different depths"},
    {"code that runs off its end", true, [](Asm &a) { a.op(OP_NUM1).op(OP_POP); }, "code that runs off its end"},
    {"a jump as the last instruction", true, [](Asm &a) { a.op(OP_NIL).op(OP_IFFALSEBACKJMP).w(4); },
     "code that runs off its end"},
    {"unreached code at any depth", true, [](Asm &a) { a.op(OP_RETURN0).op(OP_POP).op(OP_POP).op(OP_RETURN0); },
     nullptr},
    {"a frame that keeps growing", true,
     [](Asm &a) {
       for (int i = 0; i < 260; i++) a.op(OP_NIL).op(OP_CALL).b(0).b(254);
       a.op(OP_RETURN0);
     },
     "frame too deep"},
    // Depths only known at run time.
    {"a function that pushes before fixing its arguments", false,
     [](Asm &a) { a.op(OP_NUM1).op(OP_RETURN0); }, "instruction that depends on an unknown depth"},
    {"a function that reads a local before fixing its arguments", false,
     [](Asm &a) { a.op(OP_LOCAL0).op(OP_RETURN0); }, "instruction that depends on an unknown depth"},
    {"a function that jumps before fixing its arguments", false,
     [](Asm &a) { a.op(OP_JMP).w(0).op(OP_ADJUST0).op(OP_RETURN0); },
     "instruction that depends on an unknown depth"},
    {"a function that fixes its arguments after its lines", false,
     [](Asm &a) { a.op(OP_SETLINE).w(3).op(OP_SETLINE).w(4).op(OP_ADJUST).b(2).op(OP_LOCAL1).op(OP_RETURN).b(2); },
     nullptr},
    {"a function of variable arguments", false,
     [](Asm &a) { a.op(OP_VARARGS).b(1).op(OP_LOCAL1).op(OP_RETURN).b(2); }, nullptr},
    {"a function that returns its arguments unfixed", false, [](Asm &a) { a.op(OP_RETURN0); }, nullptr},
    {"a function that returns above them unfixed", false, [](Asm &a) { a.op(OP_RETURN).b(1); },
     "return from above the known depth"},
    {"every result of a call, returned", false,
     [](Asm &a) { a.op(OP_ADJUST0).op(OP_NUM1).op(OP_NIL).op(OP_CALL).b(0).b(ALL_RESULTS).op(OP_RETURN).b(1); },
     nullptr},
    {"every result of a call, returned from above the known ones", false,
     [](Asm &a) { a.op(OP_ADJUST0).op(OP_NIL).op(OP_CALL).b(0).b(ALL_RESULTS).op(OP_RETURN).b(1); },
     "return from above the known depth"},
    {"every result of a call, then a pop", true,
     [](Asm &a) { a.op(OP_NIL).op(OP_CALL).b(0).b(ALL_RESULTS).op(OP_POP).op(OP_RETURN0); },
     "instruction that depends on an unknown depth"},
    {"every result of a call, then adjusted", true,
     [](Asm &a) { a.op(OP_NIL).op(OP_CALL).b(0).b(ALL_RESULTS).op(OP_ADJUST).b(1).op(OP_POP).op(OP_RETURN0); },
     nullptr},
    {"an unknown depth meeting a known one", true,
     [](Asm &a) {
       a.op(OP_NIL).op(OP_IFFALSEJMP).w(4).op(OP_NIL).op(OP_CALL).b(0).b(ALL_RESULTS).op(OP_RETURN0);
     },
     "paths that meet at different depths"},
};

TEST(ChunkVerify, DecidesEachRuleOnCraftedCode) {
  setup_chunks();
  for (const Case &c : cases) {
    Asm a;
    c.code(a);
    TFunc *f = a.record(c.main ? 0 : 1);
    const char *fault = kelI_verify(f);
    EXPECT_STREQ(fault, c.fault) << c.what;
    kelI_freefunc(f);
  }
}

TEST(ChunkVerify, TheLoaderRefusesWhatTheVerifierFindsBeforeAnythingRuns) {
  setup_chunks();
  for (const Case &c : cases) {
    for (bool swap : {false, true}) {
      if (swap && !c.both_orders) continue;
      SCOPED_TRACE(std::string(c.what) + (swap ? ", reversed" : ", host order"));
      clear_global("ran");
      Bytes chunk = chunk_of(c, swap).bytes;
      if (c.fault != nullptr) {
        EXPECT_EQ(run(chunk), REFUSED);
        EXPECT_EQ(global_text("ran"), "nil");
      } else {
        EXPECT_EQ(load(chunk), "");
        release();
      }
    }
  }
}

// A chunk is refused as a whole: a fault in its last record keeps its main
// code, and the records before, from running.
TEST(ChunkVerify, AFaultInAnyRecordRefusesTheWholeChunk) {
  setup_chunks();
  for (bool swap : {false, true}) {
    Asm m(swap), good(swap), bad(swap);
    m.op(OP_NUM1).op(OP_SETGLOBAL).w(0);                 // "ran" at 2
    m.op(OP_FUNCTION).p().op(OP_FUNCTION).p();           // positions 5 and 10
    m.op(OP_POP).op(OP_POP).op(OP_RETURN0);
    good.op(OP_ADJUST0).op(OP_RETURN0);
    bad.op(OP_ADJUST0).op(OP_POP).op(OP_RETURN0);
    Chunk c(swap);
    c.header().main(m).global(2, "ran").function(2, 5, good).function(3, 10, bad);
    clear_global("ran");
    EXPECT_EQ(run(c.bytes), REFUSED) << swap;
    EXPECT_EQ(global_text("ran"), "nil") << swap;
  }
}

// The fault the issue reported: one count byte changed in written code
// sent the interpreter outside the value stack.
TEST(ChunkVerify, AChangedListCountInWrittenCodeIsRefused) {
  for (int swap : {0, 1}) {
    Bytes chunk = compile_chunks({"t = {1, 2, 3}\nran = 1"}, swap);
    const unsigned char items[] = {OP_NUMBYTE, 3, OP_SETLIST0, 3};
    auto at = std::search(chunk.begin(), chunk.end(), items, items + 4);
    ASSERT_NE(at, chunk.end()) << swap;
    clear_global("ran");
    EXPECT_EQ(run(chunk), "") << swap;
    EXPECT_EQ(global_text("ran"), "1") << swap;
    for (int count : {4, 40, 200, 255}) {
      Bytes bad = chunk;
      bad[(size_t)(at - chunk.begin()) + 3] = (unsigned char)count;
      clear_global("ran");
      EXPECT_EQ(run(bad), REFUSED) << swap << " " << count;
      EXPECT_EQ(global_text("ran"), "nil") << swap << " " << count;
    }
  }
}

// Depths are verified, the types of slots are not: items stored into
// anything but a table are an error when the constructor runs.
TEST(ChunkVerify, ConstructorItemsForANonTableAreARunTimeError) {
  setup_chunks();
  Asm list, record;
  list.op(OP_NUM1).op(OP_NUM2).op(OP_SETLIST0).b(1).op(OP_RETURN0);
  record.op(OP_NUM1).op(OP_NUM2).op(OP_SETRECORD).b(1).w(0).op(OP_RETURN0); // "x" at 4
  for (const Asm *code : {&list, &record}) {
    Chunk c;
    c.header().main(*code);
    if (code == &record) c.constant(4, "x");
    EXPECT_EQ(run(c.bytes), "status 1: internal error - constructor items stored into a non-table\n");
  }
}

} // namespace
