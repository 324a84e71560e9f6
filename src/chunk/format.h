// The fixed parts of the binary chunk format, written once for the writer,
// the loader and the verifier: the header's bytes and test values, the
// record tags, and the conversion of code between the two byte orders.
#ifndef KEL_CHUNK_FORMAT_H
#define KEL_CHUNK_FORMAT_H

#include "bytecode/codewalk.h"

namespace kel {

constexpr int CHUNK_ID = 27;                 // the first byte of every chunk
constexpr const char CHUNK_SIGNATURE[] = "Kel";
constexpr int CHUNK_VERSION = 0x25;          // what the writer puts in the version byte
constexpr int CHUNK_SIZES_AFTER = 0x23;      // versions above it carry the three size bytes
constexpr int CHUNK_WORD_SIZE = 2;
constexpr int CHUNK_FLOAT_SIZE = 4;
constexpr int CHUNK_FUNCREF_SIZE = 4;        // the "pointer" size: the function operand
constexpr Word CHUNK_TEST_WORD = 0x1234;     // read in the other order, it tells a swapped chunk
constexpr Number CHUNK_TEST_FLOAT = 1.23456789e-24f;

// Record tags.
constexpr int CHUNK_FUNCTION = 'F';
constexpr int CHUNK_GLOBAL = 'V';
constexpr int CHUNK_CONSTANT = 'S';

inline void swap_bytes(unsigned char *p, int n) {
  for (int i = 0, j = n - 1; i < j; i++, j--) {
    unsigned char t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

// Operand kinds stored as a Word, whose bytes a change of byte order swaps.
inline bool chunk_wordkind(char kind) {
  return kind == 'W' || kind == 'G' || kind == 'K' || kind == 'J' || kind == 'B' || kind == 'L';
}

// Converts code to the other byte order in place: every Word operand
// swapped, every float reversed.  False when the code does not decode to
// its end (the bytes from the first that does not decode stay as they were):
// converting past it would scramble what follows.
inline bool chunk_swapcode(unsigned char *code, int size) {
  for (int pc = 0, length; pc < size; pc += length) {
    length = chunk_decode(code, pc, size);
    if (length == 0) return false;
    chunk_operands(code, pc, [code](char kind, int at) {
      if (chunk_wordkind(kind))
        swap_bytes(code + at, 2);
      else if (kind == 'F')
        swap_bytes(code + at, 4);
    });
  }
  return true;
}

} // namespace kel

#endif
