// A text the language server knows: its bytes, where its lines start, and
// the conversion between byte offsets and the protocol's positions (a line
// and a character counted in UTF-16 code units, or in bytes when the client
// agreed to UTF-8).  Edits replace a range, as incremental sync sends them.
#ifndef KEL_TOOLS_LSP_DOCUMENT_H
#define KEL_TOOLS_LSP_DOCUMENT_H

#include <stdint.h>
#include <string>
#include <vector>

namespace kel::lsp {

enum class Encoding { Utf16, Utf8 };

struct Position {
  uint32_t line, character;
};

struct Text {
  std::string bytes;
  std::vector<uint32_t> line_starts; // offset of each line's first byte
};

void set_text(Text &t, std::string bytes);
// Replaces the bytes from offset `from' to `to' (from <= to <= size).
void replace_text(Text &t, uint32_t from, uint32_t to, const std::string &with);

uint32_t line_of(const Text &t, uint32_t offset);
Position position_of(const Text &t, uint32_t offset, Encoding e);
// The offset of a position; a character past the end of its line is the end
// of the line, a line past the last is the end of the text.
uint32_t offset_of(const Text &t, Position p, Encoding e);

} // namespace kel::lsp

#endif
