// The lexer: one token per call for the parser, with line counting and the
// pragma lines ($debug, $nodebug, $line, $file).  Reserved words carry their
// token number in the mark of their interned string, so a name costs one
// interning and no search.
#include <ctype.h>
#include <string.h>
#include "compiler/codegen.h"
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/state.h"
#include "grammar.hpp"

namespace kel {

void kelI_forcedebug(void) { kel_current->lexer.debug_forced = true; }
void kelI_toolrecords(void) {
  kel_current->lexer.debug_forced = true;
  kel_current->lexer.tool_records = true;
}
void kelI_sourcestart(void) { kel_current->lexer.at_source_start = true; }

constexpr int MAX_PRAGMA = 260;

static void next(InputState &in) { in.current = in.input(); }

static void save(LexerState &lx, int c) {
  // Three free bytes are kept, so that a short token needs no NUL of its own.
  if (lx.capacity - lx.textsize < 3) {
    lx.capacity *= 2;
    lx.text = kelI_buffer(lx.capacity);
  }
  lx.text[lx.textsize++] = (char)c;
}

static void save_and_next(InputState &in, LexerState &lx) {
  save(lx, in.current);
  next(in);
}

// Interning may run a collection whose "gc" fallback runs scripts that use,
// and may move, the shared buffer.  So a private copy of the text is
// interned, and the buffer is fetched again afterwards.
static const char *private_copy(LexerState &lx, const char *s) {
  size_t n = strlen(s) + 1;
  if (n > lx.copy_size) {
    lx.copy = (char *)kelI_realloc(lx.copy, n);
    lx.copy_size = n;
  }
  memcpy(lx.copy, s, n);
  return lx.copy;
}

static InternedString *intern_name(LexerState &lx) {
  InternedString *name = kel_createstring(private_copy(lx, lx.text));
  lx.text = kelI_buffer(lx.capacity);
  return name;
}

static Word intern_constant(LexerState &lx, unsigned long offset) {
  Word constant = kelI_findconstantbyname(private_copy(lx, lx.text + offset));
  kelI_pinstring(kel_current->symbols.kel_constant[constant]); // and with it the index the token carries
  lx.text = kelI_buffer(lx.capacity);
  return constant;
}

static const struct {
  const char *word;
  int token;
} reserved[] = {
    {"and", TOKEN_AND},       {"case", TOKEN_CASE},     {"do", TOKEN_DO},
    {"else", TOKEN_ELSE},     {"elseif", TOKEN_ELSEIF}, {"end", TOKEN_END},
    {"function", TOKEN_FUNCTION}, {"globmatch", TOKEN_GLOBMATCH}, {"if", TOKEN_IF},
    {"local", TOKEN_LOCAL},   {"nil", TOKEN_NIL},       {"not", TOKEN_NOT},
    {"of", TOKEN_OF},         {"or", TOKEN_OR},         {"repeat", TOKEN_REPEAT},
    {"return", TOKEN_RETURN}, {"then", TOKEN_THEN},     {"until", TOKEN_UNTIL},
    {"while", TOKEN_WHILE},
};

void kelI_addReserved(void) {
  for (const auto &r : reserved) kel_createstring(r.word)->mark = r.token;
}

static bool is_blank(int c) { return c != '\n' && isspace(c); }

// A line pragma: digits right after the blanks, and the newline right after
// them, which is consumed without being counted.
static void line_pragma(InputState &in) {
  next(in);
  while (is_blank(in.current)) next(in);
  if (!isdigit(in.current)) kelI_syntaxerror("invalid $line pragma");
  in.kel_linenumber = 0;
  while (isdigit(in.current)) {
    in.kel_linenumber = (Word)(in.kel_linenumber * 10 + (in.current - '0'));
    next(in);
  }
  if (in.current != '\n') kelI_syntaxerror("invalid $line pragma");
  next(in);
}

// A file pragma: the rest of the line, blanks included, names the source.
static void file_pragma(InputState &in) {
  char name[MAX_PRAGMA + 1];
  int n = 0;
  next(in);
  while (in.current != '\n') {
    // The end of the input never ends the name: it runs into the limit.
    if (n >= MAX_PRAGMA) kelI_syntaxerror("pragma too long");
    name[n++] = (char)in.current;
    next(in);
  }
  name[n] = 0;
  next(in);
  ++in.kel_linenumber;
  kelI_setsourcename(name);
}

static int inclinenumber(InputState &in, LexerState &lx, int pragma_allowed) {
  ++in.kel_linenumber;
  if (lx.at_source_start) {
    // As if the source began with $debug: its own pragmas come after.
    lx.at_source_start = false;
    if (lx.debug_forced) lx.kel_debug = 1;
  }
  if (pragma_allowed) {
    // Line and file pragmas consume their newline, so a pragma may follow.
    while (in.current == '$') {
      char word[MAX_PRAGMA + 1];
      int n = 0;
      next(in);
      while (isalnum(in.current)) {
        if (n >= MAX_PRAGMA) kelI_syntaxerror("pragma too long");
        word[n++] = (char)in.current;
        next(in);
      }
      word[n] = 0;
      if (strcmp(word, "debug") == 0)
        lx.kel_debug = 1;
      else if (strcmp(word, "nodebug") == 0)
        lx.kel_debug = 0;
      else if (strcmp(word, "line") == 0 && isspace(in.current))
        line_pragma(in);
      else if (strcmp(word, "file") == 0 && isspace(in.current))
        file_pragma(in);
      else
        kelI_syntaxerror("invalid pragma");
    }
  }
  return in.kel_linenumber;
}

// After the two opening brackets.  Nested bracket pairs must balance.
static int read_long_string(InputState &in, LexerState &lx, KELY_STYPE *lval) {
  int depth = 0;
  for (;;) {
    switch (in.current) {
    case 0:
      save(lx, 0);
      return TOKEN_INVALID;
    case '[':
      save_and_next(in, lx);
      if (in.current == '[') {
        depth++;
        save_and_next(in, lx);
      }
      continue;
    case ']':
      save_and_next(in, lx);
      if (in.current == ']') {
        if (depth == 0) goto closed;
        depth--;
        save_and_next(in, lx);
      }
      continue;
    case '\n':
      save_and_next(in, lx);
      inclinenumber(in, lx, 0); // no pragmas inside a string
      continue;
    default:
      save_and_next(in, lx);
    }
  }
closed:
  save_and_next(in, lx);
  lx.text[lx.textsize - 2] = 0;
  (*lval).vWord = intern_constant(lx, 2);
  lx.text[lx.textsize - 2] = ']';
  save(lx, 0);
  return TOKEN_STRING;
}

static int read_string(InputState &in, LexerState &lx, KELY_STYPE *lval) {
  int delimiter = in.current;
  save_and_next(in, lx);
  while (in.current != delimiter) {
    switch (in.current) {
    case 0:
    case '\n': // a string cannot run past the end of its line
      save(lx, 0);
      return TOKEN_INVALID;
    case '\\':
      next(in);
      switch (in.current) {
      case 'n': save(lx, '\n'); next(in); break;
      case 't': save(lx, '\t'); next(in); break;
      case 'r': save(lx, '\r'); next(in); break;
      case '\n':
        save(lx, '\n');
        next(in);
        inclinenumber(in, lx, 0);
        break;
      default: save_and_next(in, lx); break;
      }
      break;
    default:
      save_and_next(in, lx);
    }
  }
  next(in);
  save(lx, 0);
  (*lval).vWord = intern_constant(lx, 1);
  // The token text shows the closing delimiter too.
  lx.text[lx.textsize - 1] = (char)delimiter;
  save(lx, 0);
  return TOKEN_STRING;
}

// A numeral, accumulated in double precision and delivered rounded to a
// Number.  fraction_only: the point has been read, with no digit before it.
static int read_number(InputState &in, LexerState &lx, KELY_STYPE *lval, bool fraction_only) {
  double a = 0.0;
  if (!fraction_only) {
    while (isdigit(in.current)) {
      a = 10.0 * a + (in.current - '0');
      save_and_next(in, lx);
    }
    if (in.current == '.') {
      save_and_next(in, lx);
      if (in.current == '.') {
        save(lx, 0);
        kelI_syntaxerror("ambiguous syntax (decimal point x string concatenation)");
      }
    }
  }
  double f = 0.1;
  while (isdigit(in.current)) {
    a += (in.current - '0') * f;
    f /= 10.0;
    save_and_next(in, lx);
  }
  if (in.current == 'e' || in.current == 'E') {
    save_and_next(in, lx);
    bool negative = in.current == '-';
    if (in.current == '+' || in.current == '-') save_and_next(in, lx);
    if (!isdigit(in.current)) {
      save(lx, 0);
      return TOKEN_INVALID;
    }
    // Past a few hundred the exponent only gives infinity or zero, so it
    // stops growing there instead of overflowing the int.
    int e = 0;
    while (isdigit(in.current)) {
      if (e < 100000) e = 10 * e + (in.current - '0');
      save_and_next(in, lx);
    }
    double m = negative ? 0.1 : 10.0;
    while (e > 0) {
      if (e & 1) a *= m;
      m *= m;
      e >>= 1;
    }
  }
  save(lx, 0);
  (*lval).vReal = (Number)a;
  return TOKEN_NUMBER;
}

int kelY_lex(KELY_STYPE *lval) {
  KelState *S = kel_current;
  kelI_poll(S->limits); // a source's compilation takes as long as it is: each token is a poll
  InputState &in = S->input;
  LexerState &lx = S->lexer;
  lx.capacity = 260;
  lx.text = kelI_buffer(lx.capacity);
  lx.text[1] = lx.text[2] = lx.text[3] = 0;
  if (lx.kel_debug) kelI_codedebugline(lx.linelasttoken);
  lx.linelasttoken = in.kel_linenumber;
  for (;;) {
    lx.textsize = 0;
    switch (in.current) {
    case '\n':
      next(in);
      lx.linelasttoken = inclinenumber(in, lx, 1);
      continue;
    case ' ':
    case '\t':
    case '\r':
      next(in);
      continue;
    case '-':
      save_and_next(in, lx);
      if (in.current != '-') return '-';
      do {
        next(in);
      } while (in.current != '\n' && in.current != 0);
      continue;
    case '[':
      save_and_next(in, lx);
      if (in.current != '[') return '[';
      save_and_next(in, lx);
      return read_long_string(in, lx, lval);
    case '=':
      save_and_next(in, lx);
      if (in.current == '>') {
        save_and_next(in, lx);
        return TOKEN_ARROW;
      }
      if (in.current == '=') {
        save_and_next(in, lx);
        return TOKEN_EQUAL;
      }
      return '=';
    case '<':
      save_and_next(in, lx);
      if (in.current != '=') return '<';
      save_and_next(in, lx);
      return TOKEN_LESS_EQUAL;
    case '>':
      save_and_next(in, lx);
      if (in.current != '=') return '>';
      save_and_next(in, lx);
      return TOKEN_GREATER_EQUAL;
    case '~':
      save_and_next(in, lx);
      if (in.current != '=') return '~';
      save_and_next(in, lx);
      return TOKEN_NOT_EQUAL;
    case '"':
    case '\'':
      return read_string(in, lx, lval);
    case '.':
      save_and_next(in, lx);
      if (in.current == '.') {
        save_and_next(in, lx);
        if (in.current == '.') {
          save_and_next(in, lx);
          return TOKEN_ELLIPSIS;
        }
        return TOKEN_CONCAT;
      }
      if (!isdigit(in.current)) return '.';
      return read_number(in, lx, lval, true);
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return read_number(in, lx, lval, false);
    default:
      if (isalpha(in.current) || in.current == '_') {
        do {
          save_and_next(in, lx);
        } while (isalnum(in.current) || in.current == '_');
        save(lx, 0);
        InternedString *name = intern_name(lx);
        if (name->mark > 2) return name->mark; // a reserved word
        kelI_pinstring(name); // the parser and the code generator hold it
        (*lval).pStr = name;
        return TOKEN_NAME;
      }
      // Any other character is its own token; the end of input is token 0
      // with an empty text.
      {
        int c = in.current;
        save_and_next(in, lx);
        return c;
      }
    }
  }
}

} // namespace kel
