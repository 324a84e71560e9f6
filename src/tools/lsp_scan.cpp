// Cutting the source into tokens as the lexer does (compiler/lexer.cpp),
// without interning or raising anything: a malformed token becomes an
// Invalid one and the cutting goes on.  Pragmas are recognised only at the
// start of a line reached between tokens, as the lexer recognises them.
#include "tools/lsp_scan.h"
#include <string.h>

namespace kel::lsp {

const char *const KEYWORDS[KEYWORD_COUNT] = {
    "and", "case", "do", "else", "elseif", "end", "function", "globmatch", "if", "local",
    "nil", "not", "of", "or", "repeat", "return", "then", "until", "while",
};

// The lexer classifies in the default locale: only ASCII letters and digits.
static bool is_digit(int c) { return c >= '0' && c <= '9'; }
static bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
static bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

namespace {

struct Cutter {
  std::string_view text;
  size_t at = 0;
  std::vector<Token> tokens;

  int peek(size_t ahead = 0) const { return at + ahead < text.size() ? (unsigned char)text[at + ahead] : 0; }
  void add(size_t start, Tok kind, uint16_t code = 0) {
    tokens.push_back({(uint32_t)start, (uint32_t)at, kind, code});
  }
  void to_line_end() {
    while (peek() != 0 && peek() != '\n') at++;
  }

  // At a $ that starts a line.  $debug and $nodebug leave the rest of the
  // line to the source; $line and $file take the whole line.
  void pragma() {
    while (peek() == '$') {
      size_t start = at++;
      size_t word = at;
      while (is_alnum(peek())) at++;
      std::string_view w = text.substr(word, at - word);
      if ((w == "line" || w == "file") && is_space(peek())) {
        to_line_end();
        add(start, Tok::Pragma);
        return;
      }
      add(start, Tok::Pragma);
      if (w != "debug" && w != "nodebug") return; // the compiler refuses the rest
    }
  }

  void long_string(size_t start) {
    int depth = 0;
    for (;;) {
      int c = peek();
      if (c == 0) {
        add(start, Tok::Invalid);
        return;
      }
      at++;
      if (c == '[' && peek() == '[') {
        at++;
        depth++;
      } else if (c == ']' && peek() == ']') {
        at++;
        if (depth-- == 0) {
          add(start, Tok::LongString);
          return;
        }
      }
    }
  }

  void string(size_t start) {
    int delimiter = peek();
    at++;
    for (;;) {
      int c = peek();
      if (c == 0 || c == '\n') {
        add(start, Tok::Invalid); // a string cannot run past its line
        return;
      }
      at++;
      if (c == delimiter) {
        add(start, Tok::String);
        return;
      }
      if (c == '\\' && peek() != 0) at++; // an escaped newline continues it
    }
  }

  void number(size_t start) {
    while (is_digit(peek())) at++;
    if (peek() == '.' && peek(1) != '.') {
      at++;
      while (is_digit(peek())) at++;
    } else if (peek() == '.') {
      at++; // "1..": the compiler's ambiguity error names the digits and the point
      add(start, Tok::Number);
      return;
    }
    if (peek() == 'e' || peek() == 'E') {
      at++;
      if (peek() == '+' || peek() == '-') at++;
      if (!is_digit(peek())) {
        add(start, Tok::Invalid);
        return;
      }
      while (is_digit(peek())) at++;
    }
    add(start, Tok::Number);
  }

  void name(size_t start) {
    while (is_alnum(peek()) || peek() == '_') at++;
    std::string_view w = text.substr(start, at - start);
    for (int k = 0; k < KEYWORD_COUNT; k++)
      if (w == KEYWORDS[k]) {
        add(start, Tok::Keyword, (uint16_t)k);
        return;
      }
    add(start, Tok::Name);
  }

  // One operator; two-character ones when the second character follows.
  void op(size_t start) {
    int c = peek();
    at++;
    int n = peek();
    uint16_t code = (uint16_t)c;
    if (c == '=' && n == '>') code = OP_ARROW;
    else if (c == '=' && n == '=') code = OP_EQ2;
    else if (c == '~' && n == '=') code = OP_NE;
    else if (c == '<' && n == '=') code = OP_LE;
    else if (c == '>' && n == '=') code = OP_GE;
    else if (c == '.' && n == '.') code = peek(1) == '.' ? OP_DOTS : OP_CONCAT2;
    if (code == OP_DOTS) at += 2;
    else if (code >= 256) at++;
    add(start, Tok::Op, code);
  }

  void run() {
    bool line_start = true;
    if (peek() == '#') { // kel skips such a first line unread
      to_line_end();
      add(0, Tok::Shebang);
    }
    for (;;) {
      int c = peek();
      if (c == 0) return;
      if (c == '\n') {
        at++;
        line_start = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        at++;
        continue;
      }
      bool at_line_start = line_start;
      line_start = false;
      size_t start = at;
      if (c == '$' && at_line_start) {
        pragma();
      } else if (c == '-' && peek(1) == '-') {
        to_line_end();
        add(start, Tok::Comment);
      } else if (c == '[' && peek(1) == '[') {
        at += 2;
        long_string(start);
      } else if (c == '"' || c == '\'') {
        string(start);
      } else if (is_digit(c) || (c == '.' && is_digit(peek(1)))) {
        number(start);
      } else if (is_alpha(c) || c == '_') {
        name(start);
      } else {
        op(start);
      }
    }
  }
};

} // namespace

std::vector<Token> scan(std::string_view text) {
  // The source ends at a NUL byte, as kel reads it.
  size_t nul = text.find('\0');
  Cutter cutter;
  cutter.text = nul == std::string_view::npos ? text : text.substr(0, nul);
  cutter.tokens.reserve(cutter.text.size() / 4 + 1);
  cutter.run();
  return std::move(cutter.tokens);
}

} // namespace kel::lsp
