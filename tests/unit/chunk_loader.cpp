// The chunk loader on chunks assembled here: header checks and their
// messages in order, both byte orders, the resolution of threaded global and
// constant operands, and every structural fault it must refuse.
#include "support.h"

using namespace kel;
using namespace test;

namespace {

void clear_b() {
  for (const char *g : {"g1", "t", "fn", "g2", "r"}) clear_global(g);
}

std::string results_b() {
  kel_dostring("r = g1 .. ' ' .. t.a .. ' ' .. t.b .. ' ' .. g2");
  return global_text("r");
}

// A minimal chunk: main that only returns.
Chunk empty_chunk(bool swap = false, int version = 0x25) {
  Asm code(swap);
  code.op(OP_RETURN0);
  Chunk c(swap);
  c.header(version).main(code);
  return c;
}

TEST(ChunkLoader, RunsAChunkInEitherByteOrder) {
  setup_chunks();
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "reversed" : "host order");
    clear_b();
    EXPECT_EQ(run(program_b(swap).bytes), "");
    EXPECT_EQ(results_b(), "302.5 7 x 9");
  }
}

TEST(ChunkLoader, AFileWithOneChunkOfEachOrderLoadsBothInEitherSequence) {
  setup_chunks();
  for (bool first_swapped : {false, true}) {
    SCOPED_TRACE(first_swapped ? "reversed first" : "host order first");
    clear_b();
    clear_global("g");
    Chunk file = program_b(first_swapped);
    file.then(program_a(!first_swapped));
    EXPECT_EQ(run(file.bytes), "");
    EXPECT_EQ(results_b(), "302.5 7 x 9");
    EXPECT_EQ(global_text("g"), "x");
  }
}

TEST(ChunkLoader, ConvertsFloatAndRecordOperandsOfTheOtherByteOrder) {
  setup_chunks();
  ASSERT_EQ(load(program_b(true).bytes), "");
  const Bytes &code = loaded_main();
  ASSERT_EQ(code.size(), 44u);
  EXPECT_EQ(read_word(&code[1]), 300);
  EXPECT_EQ(read_float(&code[4]), 2.5f);
  EXPECT_EQ(read_word(&code[13]), 2);
  EXPECT_EQ(code[21], 2); // the count byte of OP_SETRECORD stays as it is
  EXPECT_EQ(read_word(&code[22]), kelI_findconstantbyname("a"));
  EXPECT_EQ(read_word(&code[24]), kelI_findconstantbyname("b"));
  EXPECT_EQ(read_word(&code[35]), kelI_findsymbolbyname("fn"));
  EXPECT_EQ(read_word(&code[38]), kelI_findsymbolbyname("fn"));
  TFunc *f = kelI_funcfromref(read_funcref(&code[30]));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->line_defined, 5);
  EXPECT_STREQ(f->file_name, "b.kel");
  EXPECT_STREQ(loaded_record()->file_name, "b.kel");
  EXPECT_EQ(loaded_record()->line_defined, 0);
  release();
}

TEST(ChunkLoader, AChainOfThreeOperandsGetsTheConstantIndexOfThisProcess) {
  setup_chunks();
  Word x = kelI_findconstantbyname("x");
  Asm code;
  code.op(OP_STRING).w(4).op(OP_STRING).w(7).op(OP_STRING).w(0);
  code.op(OP_CONCAT).op(OP_CONCAT).op(OP_SETGLOBAL).w(0).op(OP_RETURN0);
  Chunk c;
  c.header().main(code).constant(1, "x").global(12, "three");
  ASSERT_EQ(load(c.bytes), "");
  for (int at : {1, 4, 7}) EXPECT_EQ(read_word(&loaded_main()[at]), x) << "operand at " << at;
  release();
  clear_global("three");
  EXPECT_EQ(run(c.bytes), "");
  EXPECT_EQ(global_text("three"), "xxx");
}

TEST(ChunkLoader, AGlobalRecordWithHeadZeroCreatesTheGlobalAndChangesNoCode) {
  setup_chunks();
  const char *name = "never_named_before_in_this_test";
  for (Word i = 0; i < K().symbols.kel_ntable; i++) ASSERT_STRNE(K().symbols.kel_table[i].name->text, name);
  Word before = K().symbols.kel_ntable;
  Asm code;
  code.op(OP_NUMWORD).w(0).op(OP_RETURN0);
  Chunk c;
  c.header().main(code).global(0, name);
  ASSERT_EQ(load(c.bytes), "");
  EXPECT_EQ(loaded_main(), code.bytes);
  release();
  ASSERT_EQ(K().symbols.kel_ntable, before + 1);
  EXPECT_STREQ(K().symbols.kel_table[before].name->text, name);
  EXPECT_EQ(K().symbols.kel_table[before].value.tag, TAG_NIL);
}

TEST(ChunkLoader, VersionsUpTo0x23HaveNoSizeBytes) {
  setup_chunks();
  for (int version : {0x00, 0x23}) EXPECT_EQ(run(empty_chunk(false, version).bytes), "") << version;
  // Above 0x23 the next three bytes are sizes: 2 4 4 read as sizes fails
  // when a version byte of 0x23 is rewritten to 0x24.
  Chunk c = empty_chunk(false, 0x23);
  c.bytes[4] = 0x24;
  EXPECT_NE(run(c.bytes), "");
}

TEST(ChunkLoader, HeaderMessagesInTheirCheckingOrder) {
  setup_chunks();
  const std::string word = "cannot load binary file created on machine with sizeof(Word)!=2\n";
  const std::string flt =
      "cannot load binary file created on machine with sizeof(float)!=4. not an IEEE machine?\n";
  const std::string ptr = "cannot load binary file: different pointer sizes\n";
  struct Case {
    const char *what;
    Bytes bytes;
    std::string message;
  };
  auto header = [](int w, int f, int p) {
    Chunk c;
    c.header(0x25, w, f, p);
    return c.bytes;
  };
  Bytes bad_float = empty_chunk().bytes;
  bad_float[11] ^= 0x01; // a bit of the test float, in either order no longer the value
  Bytes bad_sig = empty_chunk().bytes;
  bad_sig[2] = 'x';
  const Case cases[] = {
      {"not a chunk", {'-', '-'}, "not a kel binary file\n"},
      {"bad signature", bad_sig, "bad signature\n"},
      {"Word size first", header(4, 8, 8), word},
      {"then float size", header(2, 8, 8), flt},
      {"then pointer size", header(2, 4, 8), ptr},
      {"test float", bad_float, "different float representation\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.bytes), c.message) << c.what;
}

TEST(ChunkLoader, CodeAndOrderMessages) {
  setup_chunks();
  Chunk too_long;
  too_long.header().byte('F').word(1).word(0).word(0).str("x.kel");
  EXPECT_EQ(run(too_long.bytes), "code too long\n");

  // An opcode above 69: refused in the other byte order while the code is
  // converted, in host order by the verifier once the chunk is complete.
  for (bool swap : {true, false}) {
    Asm code(swap);
    code.op(OP_NUM1).b(70).op(OP_RETURN0);
    Chunk c(swap);
    c.header().main(code);
    EXPECT_EQ(load(c.bytes), swap ? "corrupt binary file\n" : "bad code in binary file\n") << swap;
    release();
  }
  // An instruction cut off by the end of the code is as corrupt.
  Asm cut(true);
  cut.op(OP_RETURN0).op(OP_NUMWORD).b(1);
  Chunk c(true);
  c.header().main(cut);
  EXPECT_EQ(load(c.bytes), "corrupt binary file\n");
}

TEST(ChunkLoader, TheChunkBeforeABadByteHasRunAlready) {
  setup_chunks();
  clear_global("g");
  Chunk c = program_a(false);
  c.byte('X');
  EXPECT_EQ(run(c.bytes), "not a kel binary file\n");
  EXPECT_EQ(global_text("g"), "x");
  // An empty file, and a file that ends right after a chunk, end cleanly.
  EXPECT_EQ(run({}), "");
  EXPECT_EQ(run(empty_chunk().then(empty_chunk()).bytes), "");
}

TEST(ChunkLoader, AFailedRunStopsTheLoading) {
  setup_chunks();
  Asm code;
  code.op(OP_GLOBAL).w(0).op(OP_CALL).b(0).b(0).op(OP_RETURN0);
  Chunk c;
  c.header().main(code).global(1, "no_such_function_here");
  clear_global("g");
  c.then(program_a(false));
  EXPECT_EQ(run(c.bytes), "status 1: call expression not a function\n");
  EXPECT_EQ(global_text("g"), "nil");
}

// Structural faults that the format leaves unchecked: each is refused
// before anything of its chunk runs.
TEST(ChunkLoader, RefusesMalformedStructure) {
  setup_chunks();
  Asm ret;
  ret.op(OP_RETURN0);
  Asm two;  // g = "x"; g = "x", two operands of each chain
  two.op(OP_STRING).w(0).op(OP_SETGLOBAL).w(0).op(OP_STRING).w(0).op(OP_SETGLOBAL).w(0).op(OP_RETURN0);
  Asm fn;   // an OP_FUNCTION at position 1
  fn.op(OP_FUNCTION).p().op(OP_POP).op(OP_RETURN0);

  struct Case {
    const char *what;
    Chunk chunk;
    std::string message;
  };
  auto chunk = [] { Chunk c; c.header(); return c; };
  const std::string eof = "unexpected end of binary file\n", ref = "bad reference in binary file\n",
                    pos = "bad function position in binary file\n",
                    loop = "reference chain loops in binary file\n";
  Chunk cut_code = chunk().main(two);
  cut_code.bytes.resize(cut_code.bytes.size() - 3);
  Chunk cut_name = chunk().main(two);
  cut_name.byte('S').word(1).word(2).text("x", 1);
  Chunk unterminated = chunk();
  unterminated.byte('F').word(0).word(1).word(0).word(3).text("abc", 3).byte(OP_RETURN0);
  Chunk empty_file_name = chunk();
  empty_file_name.byte('F').word(0).word(1).word(0).word(0).byte(OP_RETURN0);
  Chunk empty_ref_name = chunk().main(two);
  empty_ref_name.byte('V').word(4).word(0);
  Chunk cut_header = chunk();
  cut_header.bytes.resize(9);
  const Case cases[] = {
      {"file ends in the header", cut_header, eof},
      {"file ends in a record", chunk().byte('F').word(0), eof},
      {"file ends in the code", cut_code, eof},
      {"file ends in a name", cut_name, eof},
      {"file ends in a reference head", chunk().main(two).byte('V').byte(1), eof},
      {"code size 0", chunk().byte('F').word(0).word(0).word(0).str("x.kel"), "empty code in binary file\n"},
      {"file name of length 0", empty_file_name, "empty name in binary file\n"},
      {"reference name of length 0", empty_ref_name, "empty name in binary file\n"},
      {"name without its NUL", unterminated, "unterminated name in binary file\n"},
      {"head outside the code", chunk().main(two).constant(13, "x"), ref},
      {"head past the end", chunk().main(two).constant(400, "x"), ref},
      {"head on an opcode", chunk().main(two).constant(3, "x"), ref},
      {"head inside an operand", chunk().main(two).constant(2, "x"), ref},
      {"global chain through a constant operand", chunk().main(two).global(1, "g"), ref},
      {"constant chain through a global operand", chunk().main(two).constant(4, "x"), ref},
      {"function operand named by a chain", chunk().main(fn).global(1, "g"), ref},
      {"function position outside the code", chunk().main(fn).function(3, 4, ret), pos},
      {"function position past the end", chunk().main(fn).function(3, 900, ret), pos},
      {"function position not an OP_FUNCTION operand", chunk().main(two).function(3, 1, ret), pos},
      {"two records at one position", chunk().main(fn).function(3, 1, ret).function(4, 1, ret), pos},
      {"function record before the main record", chunk().function(3, 1, ret).main(fn),
       "function record before the main function in binary file\n"},
  };
  for (const Case &c : cases) {
    clear_global("g");
    EXPECT_EQ(run(c.chunk.bytes), c.message) << c.what;
  }

  // Links, written into the code itself.
  struct Link {
    const char *what;
    int first, second; // the stored links of the two OP_STRING operands (at 1 and 7)
    std::string message;
  };
  const Link links[] = {
      {"a link outside the code", 20, 0, ref},
      {"a link to the operand's own last byte", 8, 0, ref},
      {"a link into a global operand", 4, 0, ref},
      {"a chain that returns to its head", 7, 1, loop},
      {"a chain that returns to itself", 1, 0, loop},
  };
  for (const Link &l : links) {
    Asm code;
    code.op(OP_STRING).w(l.first).op(OP_SETGLOBAL).w(0).op(OP_STRING).w(l.second).op(OP_SETGLOBAL).w(0);
    code.op(OP_RETURN0);
    clear_global("g");
    EXPECT_EQ(run(chunk().main(code).constant(1, "x").global(4, "g").bytes), l.message) << l.what;
    EXPECT_EQ(global_text("g"), "nil") << l.what;
  }
  // Two chains may not share an operand.
  Asm shared;
  shared.op(OP_STRING).w(0).op(OP_SETGLOBAL).w(0).op(OP_RETURN0);
  EXPECT_EQ(run(chunk().main(shared).constant(1, "x").constant(1, "y").bytes), loop);
}

TEST(ChunkLoader, NothingOfARefusedChunkRuns) {
  setup_chunks();
  clear_global("g");
  Chunk c = program_a(false);
  Asm ret;
  ret.op(OP_RETURN0);
  c.function(3, 2, ret);
  EXPECT_EQ(run(c.bytes), "bad function position in binary file\n");
  EXPECT_EQ(global_text("g"), "nil");
}

TEST(ChunkLoader, AFunctionOperandNoRecordNamesIsRefused) {
  setup_chunks();
  // The stored operand bytes name nothing in this process, whatever they hold.
  Asm code;
  code.op(OP_FUNCTION).p().op(OP_POP).op(OP_RETURN0);
  Chunk c;
  c.header().main(code);
  EXPECT_EQ(load(c.bytes), "bad code in binary file\n");
  EXPECT_EQ(run(c.bytes), "bad code in binary file\n");
}

// A second main record in one chunk replaces the first, which never runs,
// together with the records that the first one's code named.
TEST(ChunkLoader, ASecondMainRecordReplacesTheFirst) {
  setup_chunks();
  Asm first, record, second;
  first.op(OP_NUM1).op(OP_SETGLOBAL).w(0).op(OP_FUNCTION).p().op(OP_POP).op(OP_RETURN0); // "ran" at 2
  record.op(OP_ADJUST0).op(OP_RETURN0);
  second.op(OP_STRING).w(0).op(OP_SETGLOBAL).w(0).op(OP_RETURN0); // "x" at 1, "g" at 4
  Chunk c;
  c.header().main(first).global(2, "ran").function(2, 5, record);
  c.main(second).constant(1, "x").global(4, "g");
  clear_global("ran");
  clear_global("g");
  EXPECT_EQ(run(c.bytes), "");
  EXPECT_EQ(global_text("ran"), "nil");
  EXPECT_EQ(global_text("g"), "x");
}

// A record whose OP_FUNCTION never runs (the run fails first, or the code
// returns before it) is freed with its chunk: loading such chunks again and
// again holds no more records than loading one.
TEST(ChunkLoader, RecordsAChunkNeverPushedAreFreedWithIt) {
  setup_chunks();
  Asm fails, returns, record;
  fails.op(OP_GLOBAL).w(0).op(OP_CALL).b(0).b(0); // "no_such_function_here" at 1
  fails.op(OP_FUNCTION).p().op(OP_POP).op(OP_RETURN0); // position 7
  returns.op(OP_RETURN0).op(OP_FUNCTION).p().op(OP_POP).op(OP_RETURN0); // position 2
  record.op(OP_ADJUST0).op(OP_RETURN0);
  Chunk failing, returning;
  failing.header().main(fails).global(1, "no_such_function_here").function(3, 7, record);
  returning.header().main(returns).function(3, 2, record);
  uint32_t before = fresh_reference();
  for (int i = 0; i < 1000; i++) {
    EXPECT_EQ(run(failing.bytes), "status 1: call expression not a function\n");
    EXPECT_EQ(run(returning.bytes), "");
  }
  EXPECT_LE(fresh_reference(), before + 1);
}

TEST(ChunkLoader, TheTestFloatIsTheDocumentedBytes) {
  float t = 1.23456789e-24f;
  uint32_t bits;
  memcpy(&bits, &t, 4);
  EXPECT_EQ(bits, 0x17BF0A46u);
}

} // namespace

namespace {

FILE *inner_file = nullptr;
int inner_runs = 0;
bool inner_loading = false;

// A gc fallback that loads and runs a chunk of its own.
void gc_loads_a_chunk(void) {
  if (inner_loading) return;
  inner_loading = true;
  rewind(inner_file);
  if (kelI_undump(inner_file) == 0) inner_runs++;
  inner_loading = false;
}

// Entering names may start a collection, and its gc fallback may load
// another chunk meanwhile: the chunk being loaded keeps its own byte order
// and records.
TEST(ChunkLoader, AChunkLoadedByTheGcFallbackLeavesTheOuterLoadIntact) {
  setup_chunks();
  clear_global("g");
  clear_global("outer");
  Bytes inner = program_a(false).bytes;
  inner_file = open_bytes(inner);
  inner_runs = 0;
  // Reversed order outside, host order inside.
  Asm code(true);
  code.op(OP_NUMFLOAT).f(0.5f).op(OP_SETGLOBAL).w(0).op(OP_RETURN0);
  Chunk outer(true);
  outer.header().main(code);
  for (int i = 0; i < 3000; i++) outer.global(0, ("fresh_name_" + std::to_string(i)).c_str());
  outer.global(6, "outer");
  kel_beginblock();
  HostFunction previous = kel_getcfunction(kel_setfallback("gc", gc_loads_a_chunk));
  kel_endblock();
  ASSERT_NE(previous, nullptr);
  std::string result = run(outer.bytes);
  kel_beginblock();
  kel_setfallback("gc", previous);
  kel_endblock();
  fclose(inner_file);
  EXPECT_EQ(result, "");
  EXPECT_GT(inner_runs, 0) << "no collection ran while the names were entered";
  EXPECT_EQ(global_text("outer"), "0.5");
  EXPECT_EQ(global_text("g"), "x");
}

} // namespace
