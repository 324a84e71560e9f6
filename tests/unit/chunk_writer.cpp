// The chunk writer and the lister: compiled sources written as chunks in both
// byte orders and loaded back, the threading of their operands, and the
// listing's names and jump targets.
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include "support.h"
#include "compiler/input.h"
#include "compiler/parser.h"

using namespace kel;
using namespace test;

namespace {

// Run, it leaves "2.25 1.5 q z 123 70000.5 3" in out. The value 70000.5 fits no Word, so floats
// are converted as well as Words, and the functions and the loop add function records and jumps.
const char *PROGRAM =
    "function add(a, b) return a + b end\n"
    "t = {'p', 'q'; n = 1.5, m = 'z'}\n"
    "function t:get(k) return self[k] end\n"
    "function count(...) return arg.n end\n"
    "s = ''\n"
    "i = 0\n"
    "while i < 3 do i = i + 1; s = s .. i end\n"
    "if s == '123' then big = 70000.5 else big = -1 end\n"
    "out = add(2, 0.25) .. ' ' .. t:get('n') .. ' ' .. t[2] .. ' ' .. t.m .. ' ' .. s .. ' ' ..\n"
    "      big .. ' ' .. count(1, nil, 3)\n";

TEST(ChunkWriter, ACompiledProgramRunsTheSameFromAChunkOfEitherOrder) {
  setup_chunks();
  ASSERT_EQ(kel_dostring(PROGRAM), 0);
  std::string expected = global_text("out");
  ASSERT_EQ(expected, "2.25 1.5 q z 123 70000.5 3");
  for (int swap : {0, 1}) {
    SCOPED_TRACE(swap ? "reversed" : "host order");
    Bytes chunk = compile_chunks({PROGRAM}, swap);
    ASSERT_FALSE(chunk.empty());
    // The direct run, or the previous order, left the right answer in out; uncleared, a chunk that
    // did nothing would still pass.
    clear_global("out");
    EXPECT_EQ(run(chunk), "");
    EXPECT_EQ(global_text("out"), expected);
  }
}

TEST(ChunkWriter, BothOrdersLoadToTheSameCode) {
  Bytes host = compile_chunks({PROGRAM}, 0), swapped = compile_chunks({PROGRAM}, 1);
  ASSERT_EQ(host.size(), swapped.size());
  // The mark, the version and the three sizes are single bytes, so byte order can't touch them.
  // The test Word at 8 and the test float at 10 follow, each mirrored within its own width:
  // host[8] equals swapped[9], host[10] equals swapped[13].
  EXPECT_EQ(Bytes(host.begin(), host.begin() + 8), Bytes(swapped.begin(), swapped.begin() + 8));
  EXPECT_EQ(host[5], 2);
  EXPECT_EQ(host[6], 4);
  EXPECT_EQ(host[7], 4);
  // Only versions above 0x23 carry the size bytes, so the offsets used here depend on this.
  EXPECT_GT(host[4], 0x23);
  for (int i = 0; i < 2; i++) EXPECT_EQ(host[8 + i], swapped[9 - i]);
  for (int i = 0; i < 4; i++) EXPECT_EQ(host[10 + i], swapped[13 - i]);
  // Equal but for the function operands, which name each load's own records.
  auto without_functions = [](Bytes code) {
    // Steps by whole instructions, since an operand byte may happen to equal OP_FUNCTION.
    for (size_t pc = 0; pc < code.size(); pc += instruction_length(&code[pc]))
      if (code[pc] == OP_FUNCTION) memset(&code[pc + 1], 0, 4);
    return code;
  };
  ASSERT_EQ(load(host), "");
  // The lambda takes its argument by value, so this is a separate copy that outlasts release() and
  // the second load.
  Bytes a = without_functions(loaded_main());
  release();
  ASSERT_EQ(load(swapped), "");
  EXPECT_EQ(without_functions(loaded_main()), a);
  release();
}

TEST(ChunkWriter, SourcesWrittenBackToBackAllRun) {
  // Each source needs the global set by the one before, so "2!" appears only if all three chunks
  // run, in order.
  Bytes file = compile_chunks({"first = 1", "second = first + 1", "third = second .. '!'"}, 0);
  clear_global("third");
  EXPECT_EQ(run(file), "");
  EXPECT_EQ(global_text("third"), "2!");
}

// Reads the main record of a host-order chunk: its code and, per name, the
// chain of offsets that the reference records start.
struct MainRecord {
  Bytes code;
  std::string file;
  std::vector<std::pair<std::string, std::vector<int>>> chains; // "V name" / "S name"
};
// Offsets count from the 'F' byte: the code size at 3, the line at 5 (0 for main), the name's
// length with its final zero at 7, the name at 9, then the code. Reference records follow until a
// byte that is neither 'V' nor 'S'.
MainRecord read_main(const Bytes &b) {
  MainRecord r;
  size_t at = 14;
  auto word = [&](size_t p) { return (int)read_word(&b[p]); };
  EXPECT_EQ(b[at], 'F');
  EXPECT_EQ(word(at + 1), 0);
  int size = word(at + 3);
  EXPECT_EQ(word(at + 5), 0);
  int n = word(at + 7);
  r.file = std::string((const char *)&b[at + 9]);
  EXPECT_EQ((int)r.file.size() + 1, n);
  at += 9 + n;
  r.code.assign(b.begin() + (long)at, b.begin() + (long)at + size);
  at += size;
  while (at < b.size() && (b[at] == 'V' || b[at] == 'S')) {
    std::string name = std::string(1, (char)b[at]) + " " + (const char *)&b[at + 5];
    std::vector<int> chain;
    // Each operand holds the code offset of the next one. Zero can end the chain because offset 0
    // is always an opcode; the limit of 100 stops a chain that loops.
    for (int link = word(at + 1); link != 0 && chain.size() < 100; link = read_word(&r.code[link]))
      chain.push_back(link);
    r.chains.push_back({name, chain});
    at += 5 + word(at + 3);
  }
  return r;
}

TEST(ChunkWriter, ThreadsEachNameIntoOneChainThroughItsOperands) {
  Bytes b = compile_chunks({"x = 's' .. 's' .. 's'\nx = x .. 'y'"}, 0);
  MainRecord m = read_main(b);
  EXPECT_EQ(m.file.substr(0, 14), "(dostring) >> ");
  std::map<std::string, std::vector<int>> chains(m.chains.begin(), m.chains.end());
  ASSERT_EQ(chains.size(), 3u);
  ASSERT_EQ(chains["S s"].size(), 3u);
  // Links point at the operand, so its opcode is one byte earlier.
  for (int at : chains["S s"]) EXPECT_EQ(m.code[at - 1], OP_STRING) << at;
  ASSERT_EQ(chains["S y"].size(), 1u);
  ASSERT_EQ(chains["V x"].size(), 3u); // set, read, set
  EXPECT_EQ(m.code[chains["V x"][0] - 1], OP_SETGLOBAL);
  EXPECT_EQ(m.code[chains["V x"][1] - 1], OP_GLOBAL);
  EXPECT_EQ(m.code[chains["V x"][2] - 1], OP_SETGLOBAL);
  // Chains run forward through the code.
  for (auto &c : m.chains)
    for (size_t i = 1; i < c.second.size(); i++) EXPECT_LT(c.second[i - 1], c.second[i]) << c.first;
}

TEST(ChunkWriter, RefusesCodeNoChunkCanHoldAndWritesNothing) {
  setup_chunks();
  static TFunc f;
  kelI_initTFunc(&f);
  // A Word holds at most 65535, so this size can't be written in a function record. The code
  // itself is plain one-byte instructions ending in a return.
  f.code_size = 70000;
  f.code = (unsigned char *)kelI_realloc(nullptr, 70000);
  memset(f.code, OP_NIL, 69999);
  f.code[69999] = OP_RETURN0;
  f.file_name = "big.kel";
  compiled = &f;
  output = tmpfile();
  struct Dump {
    static void fn(void) { kelI_dump(output, compiled, 0); }
  };
  install("host_dump", Dump::fn);
  EXPECT_EQ(kel_call("host_dump"), 1);
  EXPECT_EQ(messages(), "function too long for a binary chunk\n");
  // The refusal has to come before the first byte is written, header included.
  EXPECT_TRUE(read_all(output).empty());
  fclose(output);
  output = nullptr;
  // Only the code was allocated here; f is static and its name is a literal.
  kelI_free(f.code);
}

std::string listing(const char *source) {
  compile_chunks({}, 0);
  install("host_compile", host_compile);
  source_text = source;
  output = nullptr;
  EXPECT_EQ(kel_call("host_compile"), 0) << messages();
  FILE *f = tmpfile();
  kelI_listchunk(f, compiled);
  Bytes b = read_all(f);
  fclose(f);
  return std::string(b.begin(), b.end());
}

TEST(ChunkWriter, ListingNamesGlobalsAndConstantsAndShowsJumpTargets) {
  std::string text = listing("function f(a)\n  while a do a = nil end\n  return 'v\\n'\nend\ng = f(1)\n");
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_TRUE(std::regex_match(line, std::regex("main <\\(dostring\\) >> .*:0>, [0-9]+ bytes"))) << line;
  // Every jump lands on an instruction of its own function.
  std::set<int> offsets;
  std::vector<int> targets;
  int jumps = 0;
  // Targets wait until a function's listing ends, because a forward jump names an offset not yet
  // read. Offsets restart with each function, so both collections are emptied.
  auto check_targets = [&] {
    for (int t : targets) EXPECT_TRUE(offsets.count(t)) << "jump to " << t << " in\n" << text;
    jumps += (int)targets.size();
    offsets.clear();
    targets.clear();
  };
  bool function_seen = false;
  const std::regex instruction(" *([0-9]+)  (OP_[A-Z0-9]+) *(.*)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (line.rfind("function <", 0) == 0) {
      EXPECT_NE(line.find(":1>"), std::string::npos) << line;
      check_targets();
      function_seen = true;
      continue;
    }
    ASSERT_TRUE(std::regex_match(line, m, instruction)) << line;
    offsets.insert(std::stoi(m[1]));
    std::string op = m[2], operand = m[3];
    // Main is listed first, so until a function heading appears the stores are main's own, to f
    // and g.
    if (op == "OP_SETGLOBAL" && !function_seen) {
      EXPECT_TRUE(operand == "f" || operand == "g") << line;
    }
    if (op == "OP_STRING") {
      // The newline must be listed as an escape; printed raw, it would split the line and fail the
      // instruction pattern.
      EXPECT_EQ(operand, "\"v\\n\"");
    }
    if (op.find("JMP") != std::string::npos) targets.push_back(std::stoi(operand));
    if (op == "OP_FUNCTION") {
      EXPECT_NE(operand.find(":1>"), std::string::npos) << line;
    }
  }
  // No heading follows the last function, so its jumps are checked here.
  check_targets();
  EXPECT_TRUE(function_seen);
  EXPECT_EQ(jumps, 2) << text; // the loop's exit and its way back
}

} // namespace
