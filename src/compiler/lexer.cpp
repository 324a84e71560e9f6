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
#include "grammar.hpp"

namespace kel {

int kel_debug;
static int linelasttoken; // line of the token returned last, across calls
static bool debug_forced;    // every source starts with debug information on
static bool at_source_start; // the next line counted is a new source's first

void kelI_forcedebug(void) { debug_forced = true; }
void kelI_sourcestart(void) { at_source_start = true; }

// The token text: the shared buffer, which error messages show.
static char *text;
static unsigned long capacity;
static unsigned long textsize;

constexpr int MAX_PRAGMA = 260;

static void next(void) { current = input(); }

static void save(int c) {
  // Three free bytes are kept, so that a short token needs no NUL of its own.
  if (capacity - textsize < 3) {
    capacity *= 2;
    text = kelI_buffer(capacity);
  }
  text[textsize++] = (char)c;
}

static void save_and_next(void) {
  save(current);
  next();
}

// Interning may run a collection whose "gc" fallback runs scripts that use,
// and may move, the shared buffer.  So a private copy of the text is
// interned, and the buffer is fetched again afterwards.
static const char *private_copy(const char *s) {
  static char *copy;
  static size_t size;
  size_t n = strlen(s) + 1;
  if (n > size) {
    copy = (char *)kelI_realloc(copy, n);
    size = n;
  }
  memcpy(copy, s, n);
  return copy;
}

static InternedString *intern_name(void) {
  InternedString *name = kel_createstring(private_copy(text));
  text = kelI_buffer(capacity);
  return name;
}

static Word intern_constant(unsigned long offset) {
  Word constant = kelI_findconstantbyname(private_copy(text + offset));
  text = kelI_buffer(capacity);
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
static void line_pragma(void) {
  next();
  while (is_blank(current)) next();
  if (!isdigit(current)) kelI_syntaxerror("invalid $line pragma");
  kel_linenumber = 0;
  while (isdigit(current)) {
    kel_linenumber = (Word)(kel_linenumber * 10 + (current - '0'));
    next();
  }
  if (current != '\n') kelI_syntaxerror("invalid $line pragma");
  next();
}

// A file pragma: the rest of the line, blanks included, names the source.
static void file_pragma(void) {
  char name[MAX_PRAGMA + 1];
  int n = 0;
  next();
  while (current != '\n') {
    // The end of the input never ends the name: it runs into the limit.
    if (n >= MAX_PRAGMA) kelI_syntaxerror("pragma too long");
    name[n++] = (char)current;
    next();
  }
  name[n] = 0;
  next();
  ++kel_linenumber;
  kel_parsedfile = kelI_createfixedstring(name)->text;
}

static int inclinenumber(int pragma_allowed) {
  ++kel_linenumber;
  if (at_source_start) {
    // As if the source began with $debug: its own pragmas come after.
    at_source_start = false;
    if (debug_forced) kel_debug = 1;
  }
  if (pragma_allowed) {
    // Line and file pragmas consume their newline, so a pragma may follow.
    while (current == '$') {
      char word[MAX_PRAGMA + 1];
      int n = 0;
      next();
      while (isalnum(current)) {
        if (n >= MAX_PRAGMA) kelI_syntaxerror("pragma too long");
        word[n++] = (char)current;
        next();
      }
      word[n] = 0;
      if (strcmp(word, "debug") == 0)
        kel_debug = 1;
      else if (strcmp(word, "nodebug") == 0)
        kel_debug = 0;
      else if (strcmp(word, "line") == 0 && isspace(current))
        line_pragma();
      else if (strcmp(word, "file") == 0 && isspace(current))
        file_pragma();
      else
        kelI_syntaxerror("invalid pragma");
    }
  }
  return kel_linenumber;
}

// After the two opening brackets.  Nested bracket pairs must balance.
static int read_long_string(void) {
  int depth = 0;
  for (;;) {
    switch (current) {
    case 0:
      save(0);
      return TOKEN_INVALID;
    case '[':
      save_and_next();
      if (current == '[') {
        depth++;
        save_and_next();
      }
      continue;
    case ']':
      save_and_next();
      if (current == ']') {
        if (depth == 0) goto closed;
        depth--;
        save_and_next();
      }
      continue;
    case '\n':
      save_and_next();
      inclinenumber(0); // no pragmas inside a string
      continue;
    default:
      save_and_next();
    }
  }
closed:
  save_and_next();
  text[textsize - 2] = 0;
  kelY_lval.vWord = intern_constant(2);
  text[textsize - 2] = ']';
  save(0);
  return TOKEN_STRING;
}

static int read_string(void) {
  int delimiter = current;
  save_and_next();
  while (current != delimiter) {
    switch (current) {
    case 0:
    case '\n': // a string cannot run past the end of its line
      save(0);
      return TOKEN_INVALID;
    case '\\':
      next();
      switch (current) {
      case 'n': save('\n'); next(); break;
      case 't': save('\t'); next(); break;
      case 'r': save('\r'); next(); break;
      case '\n':
        save('\n');
        next();
        inclinenumber(0);
        break;
      default: save_and_next(); break;
      }
      break;
    default:
      save_and_next();
    }
  }
  next();
  save(0);
  kelY_lval.vWord = intern_constant(1);
  // The token text shows the closing delimiter too.
  text[textsize - 1] = (char)delimiter;
  save(0);
  return TOKEN_STRING;
}

// A numeral, accumulated in double precision and delivered rounded to a
// Number.  fraction_only: the point has been read, with no digit before it.
static int read_number(bool fraction_only) {
  double a = 0.0;
  if (!fraction_only) {
    while (isdigit(current)) {
      a = 10.0 * a + (current - '0');
      save_and_next();
    }
    if (current == '.') {
      save_and_next();
      if (current == '.') {
        save(0);
        kelI_syntaxerror("ambiguous syntax (decimal point x string concatenation)");
      }
    }
  }
  double f = 0.1;
  while (isdigit(current)) {
    a += (current - '0') * f;
    f /= 10.0;
    save_and_next();
  }
  if (current == 'e' || current == 'E') {
    save_and_next();
    bool negative = current == '-';
    if (current == '+' || current == '-') save_and_next();
    if (!isdigit(current)) {
      save(0);
      return TOKEN_INVALID;
    }
    // Past a few hundred the exponent only gives infinity or zero, so it
    // stops growing there instead of overflowing the int.
    int e = 0;
    while (isdigit(current)) {
      if (e < 100000) e = 10 * e + (current - '0');
      save_and_next();
    }
    double m = negative ? 0.1 : 10.0;
    while (e > 0) {
      if (e & 1) a *= m;
      m *= m;
      e >>= 1;
    }
  }
  save(0);
  kelY_lval.vReal = (Number)a;
  return TOKEN_NUMBER;
}

int kelY_lex(void) {
  capacity = 260;
  text = kelI_buffer(capacity);
  text[1] = text[2] = text[3] = 0;
  if (kel_debug) kelI_codedebugline(linelasttoken);
  linelasttoken = kel_linenumber;
  for (;;) {
    textsize = 0;
    switch (current) {
    case '\n':
      next();
      linelasttoken = inclinenumber(1);
      continue;
    case ' ':
    case '\t':
    case '\r':
      next();
      continue;
    case '-':
      save_and_next();
      if (current != '-') return '-';
      do {
        next();
      } while (current != '\n' && current != 0);
      continue;
    case '[':
      save_and_next();
      if (current != '[') return '[';
      save_and_next();
      return read_long_string();
    case '=':
      save_and_next();
      if (current == '>') {
        save_and_next();
        return TOKEN_ARROW;
      }
      if (current == '=') {
        save_and_next();
        return TOKEN_EQUAL;
      }
      return '=';
    case '<':
      save_and_next();
      if (current != '=') return '<';
      save_and_next();
      return TOKEN_LESS_EQUAL;
    case '>':
      save_and_next();
      if (current != '=') return '>';
      save_and_next();
      return TOKEN_GREATER_EQUAL;
    case '~':
      save_and_next();
      if (current != '=') return '~';
      save_and_next();
      return TOKEN_NOT_EQUAL;
    case '"':
    case '\'':
      return read_string();
    case '.':
      save_and_next();
      if (current == '.') {
        save_and_next();
        if (current == '.') {
          save_and_next();
          return TOKEN_ELLIPSIS;
        }
        return TOKEN_CONCAT;
      }
      if (!isdigit(current)) return '.';
      return read_number(true);
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return read_number(false);
    default:
      if (isalpha(current) || current == '_') {
        do {
          save_and_next();
        } while (isalnum(current) || current == '_');
        save(0);
        InternedString *name = intern_name();
        if (name->mark > 2) return name->mark; // a reserved word
        name->mark = 2; // names are never reclaimed
        kelY_lval.pStr = name;
        return TOKEN_NAME;
      }
      // Any other character is its own token; the end of input is token 0
      // with an empty text.
      {
        int c = current;
        save_and_next();
        return c;
      }
    }
  }
}

} // namespace kel
