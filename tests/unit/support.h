// What the unit tests share: an "error" fallback that records messages, the
// protected run of test code, one bytecode assembler (in either byte order),
// compiling a source without running it, building, writing and loading
// binary chunks, and fixtures for values, globals and collections.
#ifndef KEL_TEST_SUPPORT_H
#define KEL_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "kel.h"
#include "config.h"
#include "chunk/dump.h"
#include "chunk/undump.h"
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "compiler/parser.h"
#include "runtime/collector.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/state.h"
#include "runtime/values.h"
#include "vm/api.h"
#include "vm/errors.h"
#include "bytecode/opcodes.h"
#include "vm/calls.h"

namespace test {

using Bytes = std::vector<unsigned char>;

// The calling thread's current state (its default state when none is set):
// the records the tests look into.
inline KelState &K() { return *kel::api_state(); }

// The runtime's internals act on the current state without making one, as
// the host interface does: every test program starts with the main thread's
// default state current.
struct DefaultStateCurrent : ::testing::Environment {
  void SetUp() override { kel::api_state(); }
};
inline ::testing::Environment *const default_state_environment =
    ::testing::AddGlobalTestEnvironment(new DefaultStateCurrent);

// Makes a state current while it lives; the one current before comes back.
struct Current {
  KelState *previous;
  explicit Current(KelState *S) : previous(kel_setstate(S)) {}
  ~Current() { kel_setstate(previous); }
  Current(const Current &) = delete;
  Current &operator=(const Current &) = delete;
};

// A state of its own for one test, current while the fixture lives, so that
// nothing an earlier test left (globals, fallbacks, limits, the stack's
// growth) reaches it; closed at the end.
struct FreshState {
  KelState *state = kel_newstate();
  Current current{state};
  FreshState() = default;
  ~FreshState() {
    kel_setstate(current.previous);
    kel_closestate(state);
  }
};

// The whole text of a file ("" when it cannot be read).
inline std::string file_text(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// writeto(path) in the current state, or writeto() without a path: the
// call's status.
inline int write_to(const std::filesystem::path *path) {
  kel_beginblock();
  if (path != nullptr) kel_pushstring(path->c_str());
  int status = kel_call("writeto");
  kel_endblock();
  return status;
}

// The descriptors the process has open, or -1 where that cannot be read.
inline int open_descriptors() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (readdir(d) != nullptr) n++;
  closedir(d);
  return n;
}

// ---- messages ----------------------------------------------------------------

// Every message the "error" fallback received, each ended by a newline
// (a message may hold newlines of its own).
inline std::string &messages() {
  static std::string text;
  return text;
}
inline size_t &last_start() { // where the last message begins in messages()
  static size_t at = 0;
  return at;
}
inline void record_message(void) {
  const char *s = kel_getstring(kel_getparam(1));
  last_start() = messages().size();
  messages() += s ? s : "?";
  messages() += "\n";
}
// The last message received, without its newline ("" when messages() has
// been cleared since).
inline std::string last_message() {
  const std::string &all = messages();
  if (last_start() >= all.size()) return "";
  return all.substr(last_start(), all.size() - 1 - last_start());
}

// Routes error reports of the current state to messages().
inline void record_errors() {
  messages().clear();
  kel::set_cfunction(&K().fallbacks.kelI_fallBacks[kel::FB_ERROR].handler, record_message);
}

// Runs f under a protected call of its own (the one guard every entry point
// uses): an error unwinding out of f restores the host frame and cuts the
// stack back to the frame's base.  True when f returned.  Every test that
// catches an unwind does so here.
template <class F>
bool protect(F f) {
  return kel::kelI_protect(f) == 0;
}

// Runs f, which must raise; returns the message ("<no error>" otherwise).
template <class F>
std::string raised(F f) {
  messages().clear();
  return protect(f) ? std::string("<no error>") : last_message();
}

// ---- the assembler -----------------------------------------------------------

inline void append(Bytes &b, const void *p, int n, bool reverse) {
  const unsigned char *c = (const unsigned char *)p;
  for (int i = 0; i < n; i++) b.push_back(c[reverse ? n - 1 - i : i]);
}

// Bytecode, operand by operand: Words and floats in host order, or in the
// reversed one for a chunk of the other byte order.
struct Asm {
  bool swap = false;
  Bytes bytes;
  Asm() = default;
  explicit Asm(bool reversed) : swap(reversed) {}
  Asm &op(kel::OpCode o) { bytes.push_back(o); return *this; }
  Asm &b(int x) { bytes.push_back((unsigned char)x); return *this; }
  Asm &w(int x) { Word v = (Word)x; append(bytes, &v, 2, swap); return *this; }
  Asm &f(float x) { append(bytes, &x, 4, swap); return *this; }
  // Index operands of this state's constants and globals.  The names stay
  // pinned, so that the entries keep their indices through the collections
  // of the compilation a test compares with.
  static Word pinned(Word index, kel::InternedString *s) {
    kel::kelI_pinstring(s);
    return index;
  }
  Asm &k(const char *constant) {
    Word i = kel::kelI_findconstantbyname(constant);
    return w(pinned(i, K().symbols.kel_constant[i]));
  }
  Asm &g(const char *global) {
    Word i = kel::kelI_findsymbolbyname(global);
    return w(pinned(i, K().symbols.kel_table[i].name));
  }
  // A function operand naming f, and one that a chunk's loader overwrites.
  Asm &fn(kel::TFunc *f) {
    uint32_t r = kel::kelI_funcref(f);
    append(bytes, &r, 4, false);
    return *this;
  }
  Asm &p() { uint32_t z = 0xA5A5A5A5u; append(bytes, &z, 4, false); return *this; }
  // Whole instructions, as the code generator writes them.
  Asm &global(const char *name) { return op(kel::OP_GLOBAL).g(name); }
  Asm &setglobal(const char *name) { return op(kel::OP_SETGLOBAL).g(name); }
  Asm &string(const char *constant) { return op(kel::OP_STRING).k(constant); }
  Asm &call(int nargs, int want) { return op(kel::OP_CALL).b(nargs).b(want); }
  // Copies n bytes of actual code, for operands a test does not predict.
  Asm &copy(const Bytes &from, size_t at, size_t n) {
    bytes.insert(bytes.end(), from.begin() + (long)at, from.begin() + (long)(at + n));
    return *this;
  }
  // OP_FUNCTION with the operand the actual code holds at this position.
  Asm &function_as(const Bytes &actual) {
    op(kel::OP_FUNCTION);
    return copy(actual, bytes.size(), 4);
  }
  int here() const { return (int)bytes.size(); }

  // A function record holding the code as it is.
  kel::TFunc *record(int line) const {
    kel::TFunc *f = (kel::TFunc *)kel::kelI_realloc(nullptr, sizeof(kel::TFunc));
    kel::kelI_initTFunc(f);
    f->code = (unsigned char *)kel::kelI_realloc(nullptr, bytes.size());
    memcpy(f->code, bytes.data(), bytes.size());
    f->code_size = (int)bytes.size();
    f->file_name = "test";
    f->line_defined = line;
    return f;
  }
  // A function record holding the code, which must decode instruction by
  // instruction to its end; stored as the global `name' when one is given.
  kel::TFunc *finish(const char *name = nullptr, int line = 1) {
    for (size_t pc = 0; pc < bytes.size();) {
      int n = kel::instruction_length(&bytes[pc]);
      EXPECT_GT(n, 0) << "bad opcode at " << pc;
      if (n <= 0) break;
      pc += (size_t)n;
    }
    kel::TFunc *f = record(line);
    if (name) {
      Word g = kel::kelI_findsymbolbyname(name);
      K().symbols.kel_table[g].value.tag = TAG_FUNCTION;
      K().symbols.kel_table[g].value.value.p = f;
    }
    return f;
  }
};

// Readable form of code, for failure messages.
inline std::string listing(const Bytes &code) {
  std::string s;
  for (size_t pc = 0; pc < code.size();) {
    int length = kel::instruction_length(&code[pc]);
    s += std::to_string(pc) + " ";
    if (length <= 0 || pc + (size_t)length > code.size()) {
      s += "?" + std::to_string(code[pc]) + "\n";
      break;
    }
    s += kel::op_info[code[pc]].name;
    for (int i = 1; i < length; i++) s += " " + std::to_string(code[pc + (size_t)i]);
    s += "\n";
    pc += (size_t)length;
  }
  return s;
}

#define EXPECT_CODE(actual, expected) \
  EXPECT_EQ(actual, expected) << "actual:\n" << test::listing(actual) << "expected:\n" << test::listing(expected)

// ---- compiling ---------------------------------------------------------------

struct Compiled {
  bool ok = false;
  std::string error; // the message, as the "error" fallback received it
  Bytes code;
  kel::TFunc main{};
  // The main function's local-variable records: name (or "" for a scope's
  // end) and line, up to the terminator.
  std::vector<std::pair<std::string, int>> main_locals;
};

// Compiles a text as kel_dostring would, without running it.
inline Compiled compile(const char *source) {
  record_errors();
  Compiled c;
  kel::kelI_initTFunc(&c.main);
  c.ok = protect([&] {
    kel::kel_openstring(source);
    kel::kel_parse(&c.main);
    c.code.assign(c.main.code, c.main.code + c.main.code_size);
  });
  if (!c.ok) c.error = last_message();
  kel::kel_closestring();
  for (kel::LocalVarRecord *v = c.main.local_vars; v != nullptr && !(v->name == nullptr && v->line == -1); v++)
    c.main_locals.push_back({v->name != nullptr ? v->name->text : "", v->line});
  kel::kelI_freebody(&c.main); // the records it defined stay, for function_at
  return c;
}

// The record of the n-th OP_FUNCTION (0 first) in code.
inline kel::TFunc *function_at(const Bytes &code, int n) {
  for (size_t pc = 0; pc < code.size();) {
    int length = kel::instruction_length(&code[pc]);
    if (length <= 0) break;
    if (code[pc] == kel::OP_FUNCTION && n-- == 0) return kel::kelI_funcfromref(kel::read_funcref(&code[pc + 1]));
    pc += (size_t)length;
  }
  return nullptr;
}

inline Bytes code_of(const kel::TFunc *f) { return Bytes(f->code, f->code + f->code_size); }

// ---- globals -----------------------------------------------------------------

// The value of a global, as text (numbers by the usual rule).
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
inline void install(const char *name, HostFunction f) {
  Word g = kel::kelI_findsymbolbyname(name);
  kel::set_cfunction(&K().symbols.kel_table[g].value, f);
}

// The function reference a record made now would get: references are
// reused, so it only grows while records stay alive.
inline uint32_t fresh_reference() {
  kel::TFunc *f = (kel::TFunc *)kel::kelI_realloc(nullptr, sizeof(kel::TFunc));
  kel::kelI_initTFunc(f);
  uint32_t r = kel::kelI_funcref(f);
  kel::kelI_freefunc(f);
  return r;
}

// ---- chunks ------------------------------------------------------------------

// A chunk file: header, function records, reference records, with every
// Word and float in host order or in the reversed one.
struct Chunk {
  bool swap;
  Bytes bytes;
  explicit Chunk(bool reversed = false) : swap(reversed) {}
  Chunk &byte(int x) { bytes.push_back((unsigned char)x); return *this; }
  Chunk &word(int x) { Word v = (Word)x; append(bytes, &v, 2, swap); return *this; }
  Chunk &text(const char *s, int n) { append(bytes, s, n, false); return *this; }
  Chunk &str(const char *s) { int n = (int)strlen(s) + 1; word(n); return text(s, n); }
  Chunk &header(int version = 0x25, int wordsize = 2, int floatsize = 4, int pointersize = 4) {
    byte(27).text("Kel", 3).byte(version);
    if (version > 0x23) byte(wordsize).byte(floatsize).byte(pointersize);
    word(0x1234);
    float t = 1.23456789e-24f;
    append(bytes, &t, 4, swap);
    return *this;
  }
  Chunk &main(const Asm &code, const char *file = "chunk.kel") {
    byte('F').word(0).word((int)code.bytes.size()).word(0).str(file);
    bytes.insert(bytes.end(), code.bytes.begin(), code.bytes.end());
    return *this;
  }
  Chunk &function(int line, int position, const Asm &code) {
    byte('F').word(0).word((int)code.bytes.size()).word(line).word(position);
    bytes.insert(bytes.end(), code.bytes.begin(), code.bytes.end());
    return *this;
  }
  Chunk &global(int head, const char *name) { byte('V').word(head); return str(name); }
  Chunk &constant(int head, const char *name) { byte('S').word(head); return str(name); }
  Chunk &then(const Chunk &other) { bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end()); return *this; }
};

// main: g = "x"
inline Chunk program_a(bool swap) {
  Asm code(swap);
  code.op(kel::OP_STRING).w(0).op(kel::OP_SETGLOBAL).w(0).op(kel::OP_RETURN0);
  Chunk c(swap);
  c.header().main(code).constant(1, "x").global(4, "g");
  return c;
}

// main: g1 = 300 + 2.5; t = {a = 7, b = "x"}; fn = <function>; fn()
// function (line 5): g2 = 9, after fixing its arguments (none)
// Every kind of operand the loader converts: Word, float, the Words of
// OP_SETRECORD, a function position, a chain of two (fn).
inline Chunk program_b(bool swap) {
  using namespace kel;
  Asm m(swap);
  m.op(OP_NUMWORD).w(300).op(OP_NUMFLOAT).f(2.5f).op(OP_ADD);
  m.op(OP_SETGLOBAL).w(0);                                       // g1 at 10
  m.op(OP_NEWTABLE).w(2).op(OP_STRING).w(0).op(OP_NUMBYTE).b(7); // x at 16
  m.op(OP_SETRECORD).b(2).w(0).w(0);                             // a at 22, b at 24
  m.op(OP_SETGLOBAL).w(0);                                       // t at 27
  m.op(OP_FUNCTION).p();                                         // position 30
  m.op(OP_SETGLOBAL).w(38);                                      // fn at 35, next 38
  m.op(OP_GLOBAL).w(0);                                          // fn at 38
  m.op(OP_CALL).b(0).b(0).op(OP_RETURN0);
  Asm f(swap);
  f.op(OP_ADJUST0).op(OP_NUMBYTE).b(9).op(OP_SETGLOBAL).w(0).op(OP_RETURN0); // g2 at 4
  Chunk c(swap);
  c.header().main(m, "b.kel");
  c.global(10, "g1").constant(16, "x").constant(22, "a").constant(24, "b").global(27, "t").global(35, "fn");
  c.function(5, 30, f).global(4, "g2");
  return c;
}

// Loads through host functions, so that each runs under a protected call
// of its own as a script's dofile would.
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

// A loaded main function and the records it brought, none of which a run
// has handed to the collector.
inline void free_loaded(kel::TFunc *m) {
  kel::kelI_releasechunk(m);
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
    free_loaded(m);
  }
}

inline void setup_chunks() {
  record_errors();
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
  if (loaded_record() != nullptr) free_loaded(loaded_record());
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

// ---- compiling to chunks, as kelc does ----------------------------------------

inline const char *source_text = nullptr;
inline int swap_order = 0;
inline FILE *output = nullptr;
inline kel::TFunc *compiled = nullptr;

// Compiles source_text without running it and writes it to output, or
// only compiles it when output is null.
inline void host_compile(void) {
  kel::kel_openstring(source_text);
  static kel::TFunc f; // the previous source's main function, done with now
  kel::kelI_free(f.code);
  kel::kelI_free(f.local_vars);
  kel::kelI_initTFunc(&f);
  kel::kel_parse(&f);
  f.file_name = K().input.kel_parsedfile;
  compiled = &f;
  if (output != nullptr) kel::kelI_dump(output, &f, swap_order);
}

inline Bytes read_all(FILE *f) {
  Bytes b;
  rewind(f);
  for (int c; (c = getc(f)) != EOF;) b.push_back((unsigned char)c);
  return b;
}

// The chunk of each source, one after the other in one file.
inline Bytes compile_chunks(std::initializer_list<const char *> sources, int swap) {
  setup_chunks();
  install("host_compile", host_compile);
  FILE *f = tmpfile();
  output = f;
  swap_order = swap;
  for (const char *s : sources) {
    source_text = s;
    EXPECT_EQ(kel_call("host_compile"), 0) << messages();
  }
  Bytes b = read_all(f);
  fclose(f);
  output = nullptr;
  return b;
}

// ---- runtime fixtures --------------------------------------------------------

// A threshold no test reaches by itself: the runtime tests hold plain
// pointers to objects no root reaches, so collections run only where a test
// asks, or by the bytes in use once past the collector's floor (8 MB more
// than the last collection left): a test that makes that much roots what it
// keeps.
constexpr unsigned int NO_COLLECTION = 1u << 30;

// Routes error reports to messages() and holds back collections.
inline void setup_runtime() {
  record_errors();
  kel::kelI_setthreshold(K().heap, NO_COLLECTION);
}

// Under the stress build every creation collects, which frees what these
// tests hold without a root; the scripts cover that build instead.
#define RT_SETUP()                                                        \
  do {                                                                    \
    if (KEL_GC_STRESS) GTEST_SKIP() << "collects at every creation";      \
    test::setup_runtime();                                                \
  } while (0)

struct Outcome {
  bool failed = false;
  std::string error;
  std::vector<Object> results;
};

// Calls the global `name' with args; results are copied out, so they are
// only safe to look into until the next collection.
inline Outcome call_global(const char *name, const std::vector<Object> &args) {
  Outcome out;
  messages().clear();
  kel_beginblock();
  for (const Object &a : args) kel::kelI_pushobject(&a);
  if (kel_call(name) != 0) {
    out.failed = true;
    out.error = last_message();
  } else {
    for (int i = 1; kel_getparam(i) != NOOBJECT; i++)
      out.results.push_back(*kel::kelI_Address(K().stack, kel_getparam(i)));
  }
  kel_endblock();
  return out;
}

inline Object str(const char *s) {
  Object o;
  kel::set_string(&o, kel::kel_createstring(s));
  return o;
}
inline Object num(Number n) {
  Object o;
  kel::set_number(&o, n);
  return o;
}
inline Object nil() {
  Object o;
  kel::set_nil(&o);
  return o;
}
inline Object tab(kel::Table *t) {
  Object o;
  kel::set_table(&o, t);
  return o;
}
inline Object cfn(HostFunction f) {
  Object o;
  kel::set_cfunction(&o, f);
  return o;
}

inline Object &global(const char *name) {
  return K().symbols.kel_table[kel::kelI_findsymbolbyname(name)].value;
}

// The next string, table or function counted starts a collection.
inline void collect_at_next_creation() {
  kel::kelI_setthreshold(K().heap, K().heap.nentity);
}

// Runs one full collection now, as a creation reaching the threshold would;
// returns the entities it freed.
inline int collect_now() {
  kel::HeapState &heap = K().heap;
  kel::kelI_setthreshold(heap, heap.nentity);
  unsigned int before = heap.nentity;
  kel::kel_pack();
  int freed = (int)(before + 1 - heap.nentity);
  heap.nentity--; // nothing was created
  kel::kelI_setthreshold(heap, NO_COLLECTION);
  return freed;
}

inline void restore_gc_fallback() {
  kel::set_cfunction(&K().fallbacks.kelI_fallBacks[kel::FB_GC].handler, kel::GDFB);
  kel::kelI_setthreshold(K().heap, NO_COLLECTION);
}

inline void set_gc_fallback(HostFunction f) {
  kel::set_cfunction(&K().fallbacks.kelI_fallBacks[kel::FB_GC].handler, f);
}

inline bool listed(const kel::Table *t) {
  for (kel::Table *l = K().tables.listhead; l != nullptr; l = l->next_table)
    if (l == t) return true;
  return false;
}

inline bool listed(const kel::TFunc *f) {
  for (kel::TFunc *l = K().functions.function_root; l != nullptr; l = l->next_function)
    if (l == f) return true;
  return false;
}

// A function record as the compiler would leave it, not yet inserted.
inline kel::TFunc *new_function(int line) {
  kel::TFunc *f = (kel::TFunc *)kel::kelI_realloc(nullptr, sizeof(kel::TFunc));
  kel::kelI_initTFunc(f);
  f->code = (unsigned char *)kel::kelI_realloc(nullptr, 1);
  f->code[0] = 0;
  f->code_size = 1;
  f->file_name = "fixture";
  f->line_defined = line;
  return f;
}

} // namespace test

#endif
