// Helpers for the chunk tests: an assembler and a chunk builder that write
// every Word and float in a chosen byte order, and protected loads that
// report the messages the error fallback received.
#ifndef KEL_TEST_CHUNK_SUPPORT_H
#define KEL_TEST_CHUNK_SUPPORT_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "kel.h"
#include "test_messages.h"
#include "chunk/undump.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/values.h"
#include "vm/opcodes.h"

namespace chunktest {

using namespace kel;

using Bytes = std::vector<unsigned char>;

inline void append(Bytes &b, const void *p, int n, bool reverse) {
  const unsigned char *c = (const unsigned char *)p;
  for (int i = 0; i < n; i++) b.push_back(c[reverse ? n - 1 - i : i]);
}

// Bytecode in host order (swap false) or in the reversed one.
struct Asm {
  bool swap;
  Bytes b;
  explicit Asm(bool s = false) : swap(s) {}
  Asm &op(kel::OpCode o) { b.push_back(o); return *this; }
  Asm &u8(int x) { b.push_back((unsigned char)x); return *this; }
  Asm &w(int x) { Word v = (Word)x; append(b, &v, 2, swap); return *this; }
  Asm &f(float x) { append(b, &x, 4, swap); return *this; }
  Asm &p() { uint32_t z = 0xA5A5A5A5u; append(b, &z, 4, false); return *this; } // ignored by the loader
  int here() const { return (int)b.size(); }
};

// A chunk file: header, function records, reference records.
struct Chunk {
  bool swap;
  Bytes b;
  explicit Chunk(bool s = false) : swap(s) {}
  Chunk &byte(int x) { b.push_back((unsigned char)x); return *this; }
  Chunk &word(int x) { Word v = (Word)x; append(b, &v, 2, swap); return *this; }
  Chunk &text(const char *s, int n) { append(b, s, n, false); return *this; }
  Chunk &str(const char *s) { int n = (int)strlen(s) + 1; word(n); return text(s, n); }
  Chunk &header(int version = 0x25, int wordsize = 2, int floatsize = 4, int pointersize = 4) {
    byte(27).text("Kel", 3).byte(version);
    if (version > 0x23) byte(wordsize).byte(floatsize).byte(pointersize);
    word(0x1234);
    float t = 1.23456789e-24f;
    append(b, &t, 4, swap);
    return *this;
  }
  Chunk &main(const Asm &code, const char *file = "chunk.kel") {
    byte('F').word(0).word((int)code.b.size()).word(0).str(file);
    b.insert(b.end(), code.b.begin(), code.b.end());
    return *this;
  }
  Chunk &function(int line, int position, const Asm &code) {
    byte('F').word(0).word((int)code.b.size()).word(line).word(position);
    b.insert(b.end(), code.b.begin(), code.b.end());
    return *this;
  }
  Chunk &global(int head, const char *name) { byte('V').word(head); return str(name); }
  Chunk &constant(int head, const char *name) { byte('S').word(head); return str(name); }
  Chunk &then(const Chunk &other) { b.insert(b.end(), other.b.begin(), other.b.end()); return *this; }
};

// ---- sample chunks -------------------------------------------------------------

// main: g = "x"
inline Chunk program_a(bool swap) {
  Asm code(swap);
  code.op(OP_STRING).w(0).op(OP_SETGLOBAL).w(0).op(OP_RETURN0);
  Chunk c(swap);
  c.header().main(code).constant(1, "x").global(4, "g");
  return c;
}

// main: g1 = 300 + 2.5; t = {a = 7, b = "x"}; fn = <function>; fn()
// function (line 5): g2 = 9, after fixing its arguments (none)
// Every kind of operand the loader converts: Word, float, the Words of
// OP_SETRECORD, a function position, a chain of two (fn).
inline Chunk program_b(bool swap) {
  Asm m(swap);
  m.op(OP_NUMWORD).w(300).op(OP_NUMFLOAT).f(2.5f).op(OP_ADD);
  m.op(OP_SETGLOBAL).w(0);                                  // g1 at 10
  m.op(OP_NEWTABLE).w(2).op(OP_STRING).w(0).op(OP_NUMBYTE).u8(7); // x at 16
  m.op(OP_SETRECORD).u8(2).w(0).w(0);                       // a at 22, b at 24
  m.op(OP_SETGLOBAL).w(0);                                  // t at 27
  m.op(OP_FUNCTION).p();                                    // position 30
  m.op(OP_SETGLOBAL).w(38);                                 // fn at 35, next 38
  m.op(OP_GLOBAL).w(0);                                     // fn at 38
  m.op(OP_CALL).u8(0).u8(0).op(OP_RETURN0);
  Asm f(swap);
  f.op(OP_ADJUST0).op(OP_NUMBYTE).u8(9).op(OP_SETGLOBAL).w(0).op(OP_RETURN0); // g2 at 4
  Chunk c(swap);
  c.header().main(m, "b.kel");
  c.global(10, "g1").constant(16, "x").constant(22, "a").constant(24, "b").global(27, "t").global(35, "fn");
  c.function(5, 30, f).global(4, "g2");
  return c;
}

// ---- protected loads ----------------------------------------------------------

using test::messages;
using test::record_message;

inline FILE *&current_file() {
  static FILE *f = nullptr;
  return f;
}
inline int &run_status() {
  static int s = 0;
  return s;
}
// What a load without running keeps: the code of the main record and of
// the first function record it names.
inline Bytes &loaded_main() {
  static Bytes b;
  return b;
}
inline kel::TFunc *&loaded_record() {
  static kel::TFunc *f = nullptr;
  return f;
}

inline void host_undump(void) {
  run_status() = kel::kelI_undump(current_file());
}
inline void host_undump1(void) {
  kel::TFunc *m = kel::kelI_undump1(current_file());
  loaded_main().clear();
  loaded_record() = m;
  if (m != nullptr) loaded_main().assign(m->code, m->code + m->code_size);
}

// The function records a loaded main function names, which no run will
// hand to the collector.
inline void free_named(kel::TFunc *m) {
  for (int pc = 0; pc < m->code_size;) {
    int n = kel::instruction_length(m->code + pc);
    if (n <= 0 || n > m->code_size - pc) break;
    if (m->code[pc] == kel::OP_FUNCTION) {
      kel::TFunc *f = kel::kelI_funcfromref(kel::read_funcref(m->code + pc + 1));
      if (f != nullptr) kel::kelI_freefunc(f);
    }
    pc += n;
  }
  kel::kelI_freefunc(m);
}

// Loads every chunk of the file without running any; counts them.
inline int &chunks_loaded() {
  static int n = 0;
  return n;
}
inline void host_loadall(void) {
  chunks_loaded() = 0;
  while (kel::TFunc *m = kel::kelI_undump1(current_file())) {
    chunks_loaded()++;
    free_named(m);
  }
}

inline void install(const char *name, HostFunction f) {
  Word g = kel::kelI_findsymbolbyname(name);
  kel::set_cfunction(&kel::kel_table[g].value, f);
}

inline void setup() {
  kel::kelI_initialize();
  messages().clear();
  kel_setfallback("error", record_message);
  install("host_undump", host_undump);
  install("host_undump1", host_undump1);
  install("host_loadall", host_loadall);
}

inline FILE *open_bytes(const Bytes &b) {
  FILE *f = tmpfile();
  if (f == nullptr) return nullptr;
  if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
  rewind(f);
  return f;
}

// Loads and runs every chunk of the bytes.  Returns "" after a clean run,
// else the messages reported (a failed run: "status N" when none was).
inline std::string run(const Bytes &b) {
  messages().clear();
  FILE *f = open_bytes(b);
  current_file() = f;
  run_status() = 0;
  int called = kel_call("host_undump");
  fclose(f);
  if (called != 0) return messages().empty() ? "error" : messages();
  if (run_status() != 0) return "status " + std::to_string(run_status()) + ": " + messages();
  return messages();
}

// Loads the first chunk without running it; the main record stays in
// loaded_record() until release() (the caller checks the result first).
inline std::string load(const Bytes &b) {
  messages().clear();
  loaded_record() = nullptr;
  FILE *f = open_bytes(b);
  current_file() = f;
  int called = kel_call("host_undump1");
  fclose(f);
  if (called != 0) return messages().empty() ? "error" : messages();
  return messages();
}
inline void release() {
  if (loaded_record() != nullptr) free_named(loaded_record());
  loaded_record() = nullptr;
}

// Loads every chunk without running: 0 when the whole file loaded, 1 after
// an error (whose message is in messages()).
inline int load_all(const Bytes &b) {
  messages().clear();
  FILE *f = open_bytes(b);
  current_file() = f;
  int called = kel_call("host_loadall");
  fclose(f);
  return called;
}

inline std::string global_text(const char *name) {
  kel_beginblock();
  ObjectHandle h = kel_getglobal(name);
  std::string s = kel_type(h) == TAG_NIL ? "nil" : kel_isstring(h) ? kel_getstring(h) : "?";
  kel_endblock();
  return s;
}
inline void clear_global(const char *name) {
  kel_pushnil();
  kel_storeglobal(name);
}

} // namespace chunktest

#endif
