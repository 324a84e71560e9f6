// The chunk writer and the lister.  A chunk names globals and constants by
// text, so the writer threads each function's operands into one chain per
// name (every operand holds the offset of the next, 0 ending it) and records
// the head of each chain beside the name; the loader resolves them again.
#include <stdio.h>
#include <string.h>
#include <vector>
#include "chunk/dump.h"
#include "chunk/format.h"
#include "runtime/functions.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/state.h"
#include "bytecode/opcodes.h"

namespace kel {

// The chunk is assembled in memory first, so that a function that cannot be
// written leaves the output untouched.
struct Writer {
  std::vector<unsigned char> bytes;
  int swap;
};

static void put_byte(Writer *w, int b) {
  w->bytes.push_back((unsigned char)b);
}

static void put_bytes(Writer *w, const unsigned char *p, int n, int reverse) {
  for (int i = 0; i < n; i++) put_byte(w, p[reverse ? n - 1 - i : i]);
}

static void put_word(Writer *w, Word x) {
  unsigned char p[2];
  write_word(p, x);
  put_bytes(w, p, 2, w->swap);
}

static void put_string(Writer *w, const char *text) {
  size_t n = strlen(text) + 1;
  if (n > 65535) kel_error("name too long for a binary chunk");
  put_word(w, (Word)n);
  put_bytes(w, (const unsigned char *)text, (int)n, 0);
}

// One chain: every operand of a function that names the same global ('G')
// or constant ('K').
struct Chain {
  char kind;
  Word index;
  int head, last;
};

// A function the main code pushes, and the offset of the operand naming it.
struct Named {
  TFunc *function; // null when the operand names no record
  int position;
};

// False when the main code does not decode to its end.
static bool collect_functions(TFunc *main, std::vector<Named> *named) {
  const unsigned char *code = main->code;
  for (int pc = 0, length; pc < main->code_size; pc += length) {
    length = chunk_decode(code, pc, main->code_size);
    if (length == 0) return false;
    chunk_operands(code, pc, [&](char kind, int at) {
      if (kind == 'P') named->push_back({kelI_funcfromref(read_funcref(code + at)), at});
    });
  }
  return true;
}

static void put_function(Writer *w, TFunc *f, int position) {
  const SymbolState &sy = kel_current->symbols;
  if (f->code_size <= 0 || f->code_size > 65535) kel_error("function too long for a binary chunk");
  if (position >= 0 && (f->line_defined <= 0 || f->line_defined > 65535))
    kel_error("function defined at a line a binary chunk cannot hold");
  int size = f->code_size;
  std::vector<unsigned char> code(f->code, f->code + size);
  std::vector<Chain> chains;
  std::vector<int> by_symbol(sy.kel_ntable, -1), by_constant(sy.kel_nconstant, -1);
  for (int pc = 0, length; pc < size; pc += length) {
    length = chunk_decode(code.data(), pc, size);
    if (length == 0) kel_error("cannot write code that does not decode");
    chunk_operands(code.data(), pc, [&](char kind, int at) {
      if (kind == 'P') {
        write_funcref(&code[at], 0); // the loader writes its own reference here
        return;
      }
      if (kind != 'G' && kind != 'K') return;
      Word index = read_word(&code[at]);
      std::vector<int> &slot = kind == 'G' ? by_symbol : by_constant;
      bool known = index < slot.size() && (kind == 'G' ? sy.kel_table[index].name : sy.kel_constant[index]) != nullptr;
      if (!known) kel_error("cannot write code naming an unknown global or constant");
      if (slot[index] < 0) {
        slot[index] = (int)chains.size();
        chains.push_back({kind, index, at, at});
      } else {
        Chain &c = chains[slot[index]];
        write_word(&code[c.last], (Word)at);
        c.last = at;
      }
    });
  }
  for (const Chain &c : chains) write_word(&code[c.last], 0);
  // Only now: the links just written are Word operands like the others.
  // The code decoded above, so the conversion cannot stop short.
  if (w->swap) chunk_swapcode(code.data(), size);
  put_byte(w, CHUNK_FUNCTION);
  put_word(w, 0);
  put_word(w, (Word)size);
  if (position < 0) {
    put_word(w, 0);
    put_string(w, f->file_name != nullptr ? f->file_name : "?");
  } else {
    put_word(w, (Word)f->line_defined);
    put_word(w, (Word)position);
  }
  put_bytes(w, code.data(), size, 0);
  for (const Chain &c : chains) {
    put_byte(w, c.kind == 'G' ? CHUNK_GLOBAL : CHUNK_CONSTANT);
    put_word(w, (Word)c.head);
    put_string(w, c.kind == 'G' ? sy.kel_table[c.index].name->text : sy.kel_constant[c.index]->text);
  }
}

void kelI_dump(FILE *out, TFunc *main, int swap) {
  Writer w{{}, swap};
  std::vector<Named> named;
  if (!collect_functions(main, &named)) kel_error("cannot write code that does not decode");
  put_byte(&w, CHUNK_ID);
  put_bytes(&w, (const unsigned char *)CHUNK_SIGNATURE, 3, 0);
  put_byte(&w, CHUNK_VERSION);
  put_byte(&w, CHUNK_WORD_SIZE);
  put_byte(&w, CHUNK_FLOAT_SIZE);
  put_byte(&w, CHUNK_FUNCREF_SIZE);
  put_word(&w, CHUNK_TEST_WORD);
  unsigned char p[4];
  write_float(p, CHUNK_TEST_FLOAT);
  put_bytes(&w, p, 4, swap);
  put_function(&w, main, -1);
  for (const Named &n : named) {
    if (n.function == nullptr) kel_error("cannot write code naming an unknown function");
    put_function(&w, n.function, n.position);
  }
  if (fwrite(w.bytes.data(), 1, w.bytes.size(), out) != w.bytes.size()) kel_error("cannot write binary chunk");
}

// ---- listing -----------------------------------------------------------------

// Text with its control characters escaped, so that every listed item stays
// on its line; constants are quoted as well.
static void list_text(FILE *out, const char *s, bool quoted) {
  if (quoted) putc('"', out);
  for (; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (quoted && (c == '"' || c == '\\'))
      fprintf(out, "\\%c", c);
    else if (c == '\n')
      fputs("\\n", out);
    else if (c == '\t')
      fputs("\\t", out);
    else if (c < 32 || c == 127)
      fprintf(out, "\\%03d", c);
    else
      putc(c, out);
  }
  if (quoted) putc('"', out);
}

static void list_origin(FILE *out, const TFunc *f) {
  putc('<', out);
  list_text(out, f->file_name ? f->file_name : "?", false);
  fprintf(out, ":%d>", f->line_defined);
}

static void list_operand(FILE *out, const unsigned char *code, int pc, int length, char kind, int at) {
  const SymbolState &sy = kel_current->symbols;
  putc(' ', out);
  switch (kind) {
    case 'b': fprintf(out, "%d", code[at]); break;
    case 'W': case 'L': fprintf(out, "%d", read_word(code + at)); break;
    case 'F': fprintf(out, "%.9g", (double)read_float(code + at)); break;
    case 'J': case 'B': fprintf(out, "%d", pc + length + operand_value(kind, code + at)); break;
    case 'G': {
      Word g = read_word(code + at);
      if (g < sy.kel_ntable && sy.kel_table[g].name != nullptr) fputs(sy.kel_table[g].name->text, out);
      else fprintf(out, "<global %d>", g);
      break;
    }
    case 'K': {
      Word k = read_word(code + at);
      if (k < sy.kel_nconstant && sy.kel_constant[k] != nullptr) list_text(out, sy.kel_constant[k]->text, true);
      else fprintf(out, "<constant %d>", k);
      break;
    }
    case 'P': {
      TFunc *f = kelI_funcfromref(read_funcref(code + at));
      if (f != nullptr) {
        fputs("function ", out);
        list_origin(out, f);
      } else {
        fputs("<no function>", out);
      }
      break;
    }
    default: break;
  }
}

static void list_function(FILE *out, TFunc *f) {
  fputs(f->line_defined == 0 ? "main " : "function ", out);
  list_origin(out, f);
  fprintf(out, ", %d bytes\n", f->code_size);
  const unsigned char *code = f->code;
  for (int pc = 0, length; pc < f->code_size; pc += length) {
    length = chunk_decode(code, pc, f->code_size);
    if (length == 0) {
      fprintf(out, "%6d  ??? %d\n", pc, code[pc]);
      break;
    }
    const OpInfo &op = op_info[code[pc]];
    fprintf(out, op.operands[0] ? "%6d  %-17s" : "%6d  %s", pc, op.name);
    chunk_operands(code, pc, [&](char kind, int at) { list_operand(out, code, pc, length, kind, at); });
    putc('\n', out);
  }
}

void kelI_listchunk(FILE *out, TFunc *main) {
  std::vector<Named> named;
  collect_functions(main, &named);
  list_function(out, main);
  for (const Named &n : named)
    if (n.function != nullptr) list_function(out, n.function);
}

} // namespace kel
