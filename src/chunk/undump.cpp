// The binary chunk loader.  A chunk is a header followed by function records;
// each record's global and constant operands are threaded into chains, one
// per name, which the loader replaces by this process's symbol and constant
// indices.  Every structural fault, and code the verifier refuses, stops the
// load before anything of the chunk runs.
#include <stdio.h>
#include <string.h>
#include "chunk/undump.h"
#include "chunk/format.h"
#include "chunk/verify.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "vm/entry.h"
#include "bytecode/opcodes.h"

namespace kel {

// Per code offset: the letter of the operand that starts there ('G', 'K' or
// 'P'), 0 for any other byte, USED once a chain or a function record has
// claimed it.  Offsets at or beyond `decoded` follow a byte that does not
// decode; there only the bounds can be checked.
static const unsigned char USED = 'x';
struct OperandMap {
  unsigned char *kind = nullptr;
  int capacity = 0;
  int decoded = 0;
};

// The state of one chunk being loaded.  It lives on the loader's own stack
// frame because loading may run scripts (a collection's gc fallback), which
// may load another chunk meanwhile.  An error unwinds through the destructor,
// which frees what the abandoned chunk had allocated.
struct Loader {
  FILE *file;
  int swapword = 0;
  int swapfloat = 0;
  TFunc *Main = nullptr;
  TFunc *pending = nullptr; // this chunk's records, chained by next_function
  OperandMap main_map, func_map;
  char *names = nullptr; // the name being read
  int names_capacity = 0;

  explicit Loader(FILE *f) : file(f) {}
  ~Loader() {
    while (pending != nullptr) {
      TFunc *next = pending->next_function;
      kelI_freefunc(pending);
      pending = next;
    }
    kelI_free(main_map.kind);
    kelI_free(func_map.kind);
    kelI_free(names);
  }
};

static int load_byte(Loader *L) {
  int c = getc(L->file);
  if (c == EOF) kel_error("unexpected end of binary file");
  return c;
}

// The byte after a record, left in the file unless it is `want'.
static bool next_is(Loader *L, int want) {
  int c = getc(L->file);
  if (c == want) return true;
  if (c != EOF) ungetc(c, L->file);
  return false;
}

static void LoadBlock(Loader *L, void *block, int size) {
  if (fread(block, 1, (size_t)size, L->file) != (size_t)size)
    kel_error("unexpected end of binary file");
}

static Word LoadWord(Loader *L) {
  unsigned char p[2];
  LoadBlock(L, p, 2);
  if (L->swapword) swap_bytes(p, 2);
  return read_word(p);
}

static int LoadSize(Loader *L) {
  Word high = LoadWord(L);
  Word low = LoadWord(L);
  if (high != 0) kel_error("code too long");
  return low;
}

// Reads a string: a Word n, then n bytes that end in NUL.  Returns its
// length n, the NUL included.  The text stays in the loader's own buffer
// rather than the shared one: entering the name may run a collection whose
// gc fallback uses the shared buffer before the text has been copied.
static int LoadString(Loader *L, char **text) {
  int n = LoadWord(L);
  if (n == 0) kel_error("empty name in binary file");
  if (L->names_capacity < n) {
    L->names = (char *)kelI_realloc(L->names, (unsigned long)n);
    L->names_capacity = n;
  }
  LoadBlock(L, L->names, n);
  if (L->names[n - 1] != '\0') kel_error("unterminated name in binary file");
  *text = L->names;
  return n;
}

// A file name, shared by the records of the chunk: pinned while the chunk
// loads, then held by its records.
static const char *LoadNewString(Loader *L) {
  char *text;
  LoadString(L, &text);
  InternedString *s = kel_createstring(text);
  kelI_pinstring(s);
  return s->text;
}

static void LoadSignature(Loader *L) {
  for (const char *s = CHUNK_SIGNATURE; *s; s++)
    if (load_byte(L) != (unsigned char)*s) kel_error("bad signature");
}

static void LoadHeader(Loader *L) {
  LoadSignature(L);
  int version = load_byte(L);
  if (version > CHUNK_SIZES_AFTER) {
    int wordsize = load_byte(L);
    int floatsize = load_byte(L);
    int pointersize = load_byte(L);
    if (wordsize != CHUNK_WORD_SIZE) kel_error("cannot load binary file created on machine with sizeof(Word)!=2");
    if (floatsize != CHUNK_FLOAT_SIZE)
      kel_error("cannot load binary file created on machine with sizeof(float)!=4. not an IEEE machine?");
    if (pointersize != CHUNK_FUNCREF_SIZE) kel_error("cannot load binary file: different pointer sizes");
  }
  unsigned char p[4];
  LoadBlock(L, p, 2);
  L->swapword = read_word(p) != CHUNK_TEST_WORD;
  LoadBlock(L, p, 4);
  if (read_float(p) == CHUNK_TEST_FLOAT) {
    L->swapfloat = 0;
  } else {
    L->swapfloat = 1;
    swap_bytes(p, 4);
    if (read_float(p) != CHUNK_TEST_FLOAT) kel_error("different float representation");
  }
}

// Converts the code written on a machine of the other byte order.
static void FixCode(unsigned char *code, int size) {
  if (!chunk_swapcode(code, size)) kel_error("corrupt binary file");
}

// Records where the operands that the chunk may name start.  Code stored in
// host order is verified only once the chunk is complete, so decoding here
// simply stops at a byte that is no opcode or at an instruction cut off by
// the end.
static void map_operands(OperandMap *map, const unsigned char *code, int size) {
  if (map->capacity < size) {
    kelI_free(map->kind);
    map->kind = nullptr; // the allocation may be refused, and the loader frees kind again
    map->capacity = 0;
    map->kind = (unsigned char *)kelI_realloc(nullptr, (unsigned long)size);
    map->capacity = size;
  }
  memset(map->kind, 0, (Word)size); // a code size always fits a Word here
  int pc = 0;
  for (int length; pc < size && (length = chunk_decode(code, pc, size)) != 0; pc += length) {
    chunk_operands(code, pc, [map](char kind, int at) {
      if (kind == 'G' || kind == 'K' || kind == 'P') map->kind[at] = (unsigned char)kind;
    });
  }
  map->decoded = pc;
}

// Claims the operand of `kind' at `at' (its `width' bytes inside the code of
// `size' bytes).  An operand claimed before means a chain that loops, two
// chains through one operand, or two records for one function operand.
static void claim_operand(OperandMap *map, int at, int width, int size, char kind, const char *message) {
  if (at <= 0 || at > size - width) kel_error(message);
  if (map->kind[at] == USED) kel_error(kind == 'P' ? message : "reference chain loops in binary file");
  bool undecoded = at >= map->decoded && map->kind[at] == 0;
  if (map->kind[at] != (unsigned char)kind && !undecoded) kel_error(message);
  map->kind[at] = USED;
}

// Follows the chain from `position', writing `index' over every link.
static void Unthread(unsigned char *code, int size, OperandMap *map, int position, Word index, char kind) {
  while (position != 0) {
    claim_operand(map, position, 2, size, kind, "bad reference in binary file");
    Word next = read_word(code + position);
    write_word(code + position, index);
    position = next;
  }
}

static void LoadFunction(Loader *L) {
  TFunc *f = (TFunc *)kelI_realloc(nullptr, sizeof(TFunc));
  kelI_initTFunc(f);
  // On the chunk's list at once, so that an error from here on frees it.
  f->next_function = L->pending;
  L->pending = f;
  f->code_size = LoadSize(L);
  f->line_defined = LoadWord(L);
  if (f->code_size == 0) kel_error("empty code in binary file");
  OperandMap *map = &L->func_map;
  if (f->line_defined == 0) {
    f->file_name = LoadNewString(L);
    if (L->Main != nullptr) {
      // A second main record in one chunk replaces the first, which can
      // never run, and with it the records that only its code named: all
      // that came before this one, since no record precedes a main one.
      while (f->next_function != nullptr) {
        TFunc *old = f->next_function;
        f->next_function = old->next_function;
        kelI_freefunc(old);
      }
    }
    L->Main = f;
    map = &L->main_map;
  } else {
    int position = LoadWord(L);
    if (L->Main == nullptr) kel_error("function record before the main function in binary file");
    f->file_name = L->Main->file_name;
    claim_operand(&L->main_map, position, 4, L->Main->code_size, 'P', "bad function position in binary file");
    write_funcref(L->Main->code + position, kelI_funcref(f));
  }
  f->code = (unsigned char *)kelI_realloc(nullptr, (unsigned long)f->code_size);
  LoadBlock(L, f->code, f->code_size);
  if (L->swapword || L->swapfloat) FixCode(f->code, f->code_size);
  map_operands(map, f->code, f->code_size);
  // The stored function operands mean nothing in this process: until a
  // record of this chunk names one, it names no function at all.
  for (int at = 0; at < map->decoded; at++)
    if (map->kind[at] == 'P') write_funcref(f->code + at, 0);
  for (;;) {
    int tag = getc(L->file);
    if (tag != CHUNK_GLOBAL && tag != CHUNK_CONSTANT) {
      if (tag != EOF) ungetc(tag, L->file);
      break;
    }
    int head = LoadWord(L);
    char *name;
    LoadString(L, &name);
    bool global = tag == CHUNK_GLOBAL;
    // Pinned, and with it the entry, until the records hold it.
    InternedString *s = kel_createstring(name);
    kelI_pinstring(s);
    Word index = global ? kelI_findsymbol(s) : kelI_findconstant(s);
    Unthread(f->code, f->code_size, map, head, index, global ? 'G' : 'K');
  }
}

static void LoadChunk(Loader *L) {
  L->Main = nullptr;
  LoadHeader(L);
  while (next_is(L, CHUNK_FUNCTION)) LoadFunction(L);
}

TFunc *kelI_undump1(FILE *file) {
  int c = getc(file);
  if (c == EOF) return nullptr;
  if (c != CHUNK_ID) kel_error("not a kel binary file");
  PinScope pins;
  Loader L(file);
  LoadChunk(&L);
  // Only now are every name and every record of the chunk in place.
  for (TFunc *f = L.pending; f != nullptr; f = f->next_function)
    if (kelI_verify(f) != nullptr) kel_error("bad code in binary file");
  // The chunk is complete: its main record goes to the caller, the others
  // to the collector once the main code pushes them; until then they are
  // listed from the main record, which frees the ones never pushed.
  while (L.pending != nullptr) {
    TFunc *f = L.pending;
    L.pending = f->next_function;
    f->next_function = nullptr;
    kelI_holdnames(f);
    if (f != L.Main) kelI_addtochunk(L.Main, f);
  }
  return L.Main;
}

int kelI_undump(FILE *file) {
  for (;;) {
    TFunc *m = kelI_undump1(file);
    if (m == nullptr) return 0;
    int status = kelI_dorun(m);
    kelI_releasechunk(m);
    kelI_freefunc(m);
    if (status != 0) return status;
  }
}

} // namespace kel
