// One random mutant of a chunk file, for mutate_chunks.sh:
//   mutate_chunk SEED IN OUT
// applies one to four changes to the bytes of IN and writes them to OUT:
// a bit flipped, a byte overwritten with a value the format treats
// specially, bytes inserted or deleted, or, inside the code of a function
// record, an opcode replaced or an operand that counts slots, items,
// arguments or results, or that gives a jump's distance, moved a little.
// The code is found by reading the records as the loader does; a file it
// cannot read gets only the blind changes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "chunk/format.h"

using namespace kel;

namespace {

uint64_t rng_state;
uint32_t next_random() { // xorshift64*: the same seed gives the same mutant
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  return (uint32_t)((rng_state * 0x2545F4914F6CDD1DULL) >> 32);
}
int below(int n) { return n <= 0 ? 0 : (int)(next_random() % (uint32_t)n); }

struct Operand {
  size_t at;
  char kind; // 'o' an opcode, 'b' a count byte, 'J' a jump Word
};

// Reads the records of every chunk in the file and notes where its opcodes,
// count bytes and jump Words lie.  Stops quietly at anything unexpected.
std::vector<Operand> find_operands(const std::vector<unsigned char> &b) {
  std::vector<Operand> found;
  size_t at = 0;
  auto word = [&](size_t p, bool swap) {
    unsigned char w[2] = {b[p], b[p + 1]};
    if (swap) swap_bytes(w, 2);
    return (int)read_word(w);
  };
  while (at + 8 < b.size() && b[at] == CHUNK_ID) {
    size_t header = at + 5 + (b[at + 4] > CHUNK_SIZES_AFTER ? 3 : 0);
    if (header + 6 > b.size()) break;
    bool swap = word(header, false) != CHUNK_TEST_WORD;
    at = header + 6;
    while (at + 7 <= b.size() && b[at] == CHUNK_FUNCTION) {
      int size = word(at + 3, swap);
      bool main = word(at + 5, swap) == 0;
      at += 7;
      if (at + 2 > b.size()) return found;
      at += main ? 2 + word(at, swap) : 2;
      if (at + size > b.size()) return found;
      const unsigned char *code = &b[at];
      for (int pc = 0, length; pc < size && (length = chunk_decode(code, pc, size)) != 0; pc += length) {
        found.push_back({at + pc, 'o'});
        chunk_operands(code, pc, [&](char kind, int op) {
          if (kind == 'b') found.push_back({at + op, 'b'});
          if (kind == 'J' || kind == 'B') found.push_back({at + op, 'J'});
        });
      }
      at += size;
      while (at + 5 <= b.size() && (b[at] == CHUNK_GLOBAL || b[at] == CHUNK_CONSTANT))
        at += 5 + word(at + 3, swap);
    }
  }
  return found;
}

const int special[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF, CHUNK_ID, CHUNK_FUNCTION, CHUNK_GLOBAL,
                       CHUNK_CONSTANT, NUM_OPCODES - 1, NUM_OPCODES, ALL_RESULTS, 40};

// One operand of the kinds given, at random; null when there is none.
const Operand *pick(const std::vector<Operand> &operands, const char *kinds) {
  std::vector<const Operand *> fit;
  for (const Operand &o : operands)
    if (strchr(kinds, o.kind)) fit.push_back(&o);
  return fit.empty() ? nullptr : fit[below((int)fit.size())];
}

void mutate(std::vector<unsigned char> &b, const std::vector<Operand> &operands) {
  int choice = b.empty() ? 2 : below(operands.empty() ? 4 : 7);
  // An earlier insertion or deletion may have shifted the operands found:
  // then some byte nearby changes instead, which is as good a mutant.
  const Operand *o = choice == 4 ? pick(operands, "o") : choice > 4 ? pick(operands, "bJ") : nullptr;
  if (o != nullptr && o->at + 1 >= b.size()) return;
  switch (choice) {
    case 0: b[below((int)b.size())] ^= (unsigned char)(1u << below(8)); break;
    case 1: b[below((int)b.size())] = (unsigned char)special[below(sizeof special / sizeof *special)]; break;
    case 2: {
      size_t at = (size_t)below((int)b.size() + 1);
      for (int n = 1 + below(4); n > 0; n--) b.insert(b.begin() + (long)at, (unsigned char)next_random());
      break;
    }
    case 3: {
      size_t at = (size_t)below((int)b.size());
      size_t n = (size_t)(1 + below(4));
      b.erase(b.begin() + (long)at, b.begin() + (long)(at + n > b.size() ? b.size() : at + n));
      break;
    }
    case 4: // an opcode: any, now and then one above the last
      if (o) b[o->at] = (unsigned char)below(NUM_OPCODES + 2);
      break;
    default: { // a count or a jump distance, moved a little or anywhere
      if (!o) break;
      int delta = (1 + below(3)) * (below(2) ? 1 : -1);
      // Either byte of a jump's Word: in either byte order, one of them
      // moves it a little.
      size_t at = o->at + (o->kind == 'J' ? (size_t)below(2) : 0);
      b[at] = (unsigned char)(below(4) == 0 ? next_random() : b[at] + delta);
      break;
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: mutate_chunk SEED IN OUT\n");
    return 2;
  }
  rng_state = 0x9E3779B97F4A7C15ULL ^ strtoull(argv[1], nullptr, 10);
  for (int i = 0; i < 4; i++) next_random();
  FILE *in = fopen(argv[2], "rb");
  if (in == nullptr) {
    perror(argv[2]);
    return 2;
  }
  std::vector<unsigned char> b;
  for (int c; (c = getc(in)) != EOF;) b.push_back((unsigned char)c);
  fclose(in);
  std::vector<Operand> operands = find_operands(b);
  for (int n = 1 + below(4); n > 0; n--) mutate(b, operands);
  FILE *out = fopen(argv[3], "wb");
  if (out == nullptr || fwrite(b.data(), 1, b.size(), out) != b.size() || fclose(out) != 0) {
    perror(argv[3]);
    return 2;
  }
  return 0;
}
