// Malformed chunks: every truncation and many single-byte corruptions of a
// few valid files must each end in a Kel error or in a clean load, never in
// a crash or an access outside what was allocated (the sanitizers judge).
#include <algorithm>
#include "support.h"

using namespace kel;
using namespace test;

namespace {

// A function record with chains of one and three operands, OP_SELF, a jump
// and a float, besides its main function.
Chunk program_c(bool swap) {
  Asm m(swap);
  m.op(OP_SETLINE).w(1);
  m.op(OP_STRING).w(10).op(OP_SETGLOBAL).w(13); // K at 4, G at 7
  m.op(OP_STRING).w(0).op(OP_SETGLOBAL).w(0);   // K at 10, G at 13
  m.op(OP_NUMFLOAT).f(-1.5f).op(OP_POP);        // 15, 20
  m.op(OP_FUNCTION).p().op(OP_SETGLOBAL).w(0);  // P at 22, G at 27
  m.op(OP_JMP).w(0).op(OP_RETURN0);             // 29, 32
  Asm f(swap);
  f.op(OP_ADJUST0);
  f.op(OP_GLOBAL).w(5).op(OP_GLOBAL).w(8).op(OP_GLOBAL).w(0); // G at 2, 5, 8
  f.op(OP_STRING).w(0).op(OP_SELF).w(0).op(OP_RETURN0);       // K at 11, 14
  Chunk c(swap);
  c.header().main(m, "c.kel").constant(4, "k").global(7, "v").global(27, "h");
  c.function(2, 22, f).global(2, "v").constant(11, "k").constant(14, "m");
  return c;
}

struct Tally {
  int loaded = 0, refused = 0;
};

// One load of every chunk in the bytes: a clean load, or exactly one
// reported message.
void load_one(const Bytes &b, Tally *t, const std::string &what) {
  int status = load_all(b);
  ASSERT_TRUE(status == 0 || status == 1) << what;
  if (status == 0) {
    t->loaded++;
    EXPECT_EQ(messages(), "") << what;
  } else {
    t->refused++;
    EXPECT_EQ(std::count(messages().begin(), messages().end(), '\n'), 1) << what << ": " << messages();
  }
}

std::vector<Bytes> samples() {
  return {
      program_b(false).bytes,
      program_b(true).bytes,
      program_c(false).bytes,
      program_c(true).bytes,
      program_a(true).then(program_c(false)).bytes,
  };
}

TEST(ChunkFuzz, EveryTruncationEndsInAnErrorOrACleanLoad) {
  setup_chunks();
  int sample = 0;
  for (const Bytes &full : samples()) {
    ASSERT_EQ(load_all(full), 0) << "sample " << sample << ": " << messages();
    sample++;
    Tally t;
    for (size_t n = 0; n < full.size(); n++) {
      Bytes cut(full.begin(), full.begin() + (long)n);
      load_one(cut, &t, "first " + std::to_string(n) + " bytes");
    }
    // Cuts between records end a chunk early but cleanly; most cuts do not.
    EXPECT_GT(t.loaded, 0);
    EXPECT_GT(t.refused, (int)full.size() / 2);
  }
}

TEST(ChunkFuzz, SingleByteCorruptionsEndInAnErrorOrACleanLoad) {
  setup_chunks();
  for (const Bytes &full : samples()) {
    Tally t;
    for (size_t i = 0; i < full.size(); i++) {
      const int values[] = {0x00, 0xFF, full[i] ^ 0x01, full[i] ^ 0x80, full[i] ^ 0x10,
                            'F', 'V', 'S', 27, (int)full.size() - 1};
      for (int v : values) {
        Bytes bad = full;
        bad[i] = (unsigned char)v;
        load_one(bad, &t, "byte " + std::to_string(i) + " = " + std::to_string(v));
      }
    }
    EXPECT_GT(t.loaded, 0);
    EXPECT_GT(t.refused, 0);
  }
}

// Pairs of corrupted bytes inside the code and the references, where one
// change alone tends to leave a chain whole.
TEST(ChunkFuzz, CorruptedLinksAndPositionsNeverEscapeTheCode) {
  setup_chunks();
  Bytes full = program_c(false).bytes;
  Tally t;
  for (size_t i = 12; i + 1 < full.size(); i++) {
    for (int v : {0, 1, 2, 3, 4, 7, 10, 13, 22, 31, 32, 33, 255}) {
      Bytes bad = full;
      bad[i] = (unsigned char)v;
      bad[i + 1] = 0;
      load_one(bad, &t, "bytes " + std::to_string(i) + " = " + std::to_string(v) + " 0");
    }
  }
  EXPECT_GT(t.refused, 0);
}

} // namespace
