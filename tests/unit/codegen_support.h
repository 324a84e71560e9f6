// Helpers for the compiler tests: compile a source text into a main
// function, reach the records of its definitions, assemble expected code
// through the one opcode table, and record compile-error messages.
#ifndef KEL_TEST_CODEGEN_SUPPORT_H
#define KEL_TEST_CODEGEN_SUPPORT_H

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "kel.h"
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "compiler/parser.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "vm/errors.h"
#include "vm/opcodes.h"

namespace cg {

typedef std::vector<unsigned char> Bytes;

// Expected code, written operand by operand.
struct Asm {
  Bytes bytes;
  Asm &op(kel::OpCode o) { bytes.push_back(o); return *this; }
  Asm &b(int x) { bytes.push_back((unsigned char)x); return *this; }
  Asm &w(int x) {
    unsigned char p[2];
    kel::write_word(p, (Word)x);
    bytes.insert(bytes.end(), p, p + 2);
    return *this;
  }
  Asm &f(float x) {
    unsigned char p[4];
    kel::write_float(p, x);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  Asm &g(const char *global) { return op(kel::OP_GLOBAL).w(kel::kelI_findsymbolbyname(global)); }
  Asm &setg(const char *global) { return op(kel::OP_SETGLOBAL).w(kel::kelI_findsymbolbyname(global)); }
  Asm &k(const char *constant) { return op(kel::OP_STRING).w(kel::kelI_findconstantbyname(constant)); }
  Asm &call(int nargs, int want) { return op(kel::OP_CALL).b(nargs).b(want); }
  // Copies n bytes of actual code, for operands a test does not predict
  // (the function reference of OP_FUNCTION).
  Asm &copy(const Bytes &from, size_t at, size_t n) {
    bytes.insert(bytes.end(), from.begin() + at, from.begin() + at + n);
    return *this;
  }
  // OP_FUNCTION with the operand the actual code holds at this position.
  Asm &fn(const Bytes &actual) {
    op(kel::OP_FUNCTION);
    return copy(actual, bytes.size(), 4);
  }
  size_t here() const { return bytes.size(); }
};

inline std::string &errors() {
  static std::string text;
  return text;
}
inline void record_error(void) {
  const char *s = kel_getstring(kel_getparam(1));
  errors() += s ? s : "?";
}

struct Compiled {
  bool ok = false;
  std::string error; // the message, as the "error" fallback received it
  Bytes code;
  kel::TFunc main{};
};

// Compiles a text as kel_dostring would, without running it.
inline Compiled compile(const char *source) {
  kel::kelI_initialize();
  kel_setfallback("error", record_error);
  errors().clear();
  Compiled c;
  kel::kelI_initTFunc(&c.main);
  kel::ErrorTarget target{kel::errorJmp};
  kel::errorJmp = &target;
  try {
    kel::kel_openstring(source);
    kel::kel_parse(&c.main);
    c.ok = true;
    c.code.assign(c.main.code, c.main.code + c.main.code_size);
  } catch (kel::KelUnwind &) {
    c.error = errors();
  }
  kel::errorJmp = target.previous;
  kel::kel_closestring();
  kel::kelI_free(c.main.code);
  c.main.code = nullptr;
  return c;
}

// The record of the n-th OP_FUNCTION (0 first) in code.
inline kel::TFunc *function_at(const Bytes &code, int n) {
  for (size_t pc = 0; pc < code.size();) {
    int length = kel::instruction_length(&code[pc]);
    if (length <= 0) break;
    if (code[pc] == kel::OP_FUNCTION && n-- == 0)
      return kel::kelI_funcfromref(kel::read_funcref(&code[pc + 1]));
    pc += length;
  }
  return nullptr;
}

inline Bytes code_of(const kel::TFunc *f) { return Bytes(f->code, f->code + f->code_size); }

// Readable form of code, for failure messages.
inline std::string listing(const Bytes &code) {
  std::string s;
  for (size_t pc = 0; pc < code.size();) {
    int length = kel::instruction_length(&code[pc]);
    s += std::to_string(pc) + " ";
    if (length <= 0 || pc + length > code.size()) {
      s += "?" + std::to_string(code[pc]) + "\n";
      break;
    }
    s += kel::op_info[code[pc]].name;
    for (int i = 1; i < length; i++) s += " " + std::to_string(code[pc + i]);
    s += "\n";
    pc += length;
  }
  return s;
}

#define EXPECT_CODE(actual, expected) \
  EXPECT_EQ(actual, expected) << "actual:\n" << cg::listing(actual) << "expected:\n" << cg::listing(expected)

} // namespace cg

#endif
