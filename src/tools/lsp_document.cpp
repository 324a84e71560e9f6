// Texts, their line index and the conversion of positions.  A character
// counts one UTF-16 code unit, or two for a sequence of four bytes (outside
// the basic plane); a byte that starts no valid sequence counts one, so that
// every offset has a position and every position an offset.
#include "tools/lsp_document.h"
#include <algorithm>

namespace kel::lsp {

static void index_lines(Text &t, uint32_t from_line) {
  t.line_starts.resize(from_line + 1);
  uint32_t start = t.line_starts[from_line];
  for (uint32_t i = start; i < t.bytes.size(); i++)
    if (t.bytes[i] == '\n') t.line_starts.push_back(i + 1);
}

void set_text(Text &t, std::string bytes) {
  t.bytes = std::move(bytes);
  t.line_starts.assign(1, 0);
  index_lines(t, 0);
}

void replace_text(Text &t, uint32_t from, uint32_t to, const std::string &with) {
  uint32_t first_line = line_of(t, from);
  t.bytes.replace(from, to - from, with);
  // Lines before the edit keep their starts; the rest are counted again.
  index_lines(t, first_line);
}

uint32_t line_of(const Text &t, uint32_t offset) {
  auto after = std::upper_bound(t.line_starts.begin(), t.line_starts.end(), offset);
  return (uint32_t)(after - t.line_starts.begin()) - 1;
}

// Bytes of the UTF-8 sequence that starts with byte c, 1 when it is none.
static uint32_t sequence_length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  return 1;
}

static uint32_t line_end(const Text &t, uint32_t line) {
  if (line + 1 < t.line_starts.size()) return t.line_starts[line + 1] - 1; // at its newline
  return (uint32_t)t.bytes.size();
}

// A sequence is taken whole only when its continuation bytes are there.
static uint32_t step(const Text &t, uint32_t at, uint32_t end) {
  uint32_t n = sequence_length((unsigned char)t.bytes[at]);
  if (at + n > end) return 1;
  for (uint32_t k = 1; k < n; k++)
    if (((unsigned char)t.bytes[at + k] & 0xC0) != 0x80) return 1;
  return n;
}

Position position_of(const Text &t, uint32_t offset, Encoding e) {
  offset = std::min(offset, (uint32_t)t.bytes.size());
  uint32_t line = line_of(t, offset);
  uint32_t at = t.line_starts[line];
  if (e == Encoding::Utf8) return {line, offset - at};
  uint32_t units = 0;
  uint32_t end = line_end(t, line);
  while (at < offset) {
    uint32_t n = step(t, at, end);
    units += n == 4 ? 2 : 1;
    at += n;
  }
  return {line, units};
}

uint32_t offset_of(const Text &t, Position p, Encoding e) {
  if (p.line >= t.line_starts.size()) return (uint32_t)t.bytes.size();
  uint32_t at = t.line_starts[p.line];
  uint32_t end = line_end(t, p.line);
  if (e == Encoding::Utf8) return std::min(at + p.character, end);
  uint32_t units = 0;
  while (at < end && units < p.character) {
    uint32_t n = step(t, at, end);
    units += n == 4 ? 2 : 1;
    at += n;
  }
  return at;
}

} // namespace kel::lsp
