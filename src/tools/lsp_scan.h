// The language server's tokens: the source cut where the compiler's lexer
// cuts it, each token with its byte offsets, comments and pragma lines
// included.  The server never interns or compiles anything here; the real
// compiler checks the source (lsp_check), and this only tells where things
// are.
#ifndef KEL_TOOLS_LSP_SCAN_H
#define KEL_TOOLS_LSP_SCAN_H

#include <stdint.h>
#include <string_view>
#include <vector>

namespace kel::lsp {

enum class Tok : uint8_t {
  Name,
  Keyword,    // code: a Keyword
  Number,
  String,     // quoted, closed on its line
  LongString, // [[ ... ]]
  Op,         // code: the character, or an Op2 for the longer operators
  Comment,    // -- to the end of the line
  Pragma,     // $word (and for $line and $file the rest of the line)
  Shebang,    // a first line starting with #, which kel skips
  Invalid,    // an unclosed string or long string, an exponent without digits
};

// The reserved words, in the lexer's alphabetical order.
enum Keyword : uint16_t {
  K_AND, K_CASE, K_DO, K_ELSE, K_ELSEIF, K_END, K_FUNCTION, K_GLOBMATCH, K_IF, K_LOCAL,
  K_NIL, K_NOT, K_OF, K_OR, K_REPEAT, K_RETURN, K_THEN, K_UNTIL, K_WHILE, KEYWORD_COUNT
};
extern const char *const KEYWORDS[KEYWORD_COUNT];

// Operators of more than one character (codes above every byte).
enum Op2 : uint16_t { OP_EQ2 = 256, OP_NE, OP_LE, OP_GE, OP_CONCAT2, OP_DOTS, OP_ARROW };

struct Token {
  uint32_t start, end; // byte offsets, end exclusive
  Tok kind;
  uint16_t code;
};

// Cuts the whole text.  A NUL byte ends the source, as it does for kel.
std::vector<Token> scan(std::string_view text);

inline bool is_op(const Token &t, int code) { return t.kind == Tok::Op && t.code == code; }
inline bool is_keyword(const Token &t, Keyword k) { return t.kind == Tok::Keyword && t.code == k; }
// Tokens the parser sees (not comments, pragmas or a skipped first line).
inline bool is_code(const Token &t) {
  return t.kind != Tok::Comment && t.kind != Tok::Pragma && t.kind != Tok::Shebang;
}

} // namespace kel::lsp

#endif
