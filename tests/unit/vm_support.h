// Helpers for the virtual-machine tests: a small assembler that writes
// bytecode through the one opcode table, and a recorder for error messages.
#ifndef KEL_TEST_VM_SUPPORT_H
#define KEL_TEST_VM_SUPPORT_H

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "kel.h"
#include "test_messages.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/values.h"
#include "vm/opcodes.h"
#include "vm/stack.h"

namespace test {

// Assembles one function.  Operands are appended by kind; finish() checks
// that the bytes decode instruction by instruction to the end.
struct Code {
  std::vector<unsigned char> bytes;
  Code &op(kel::OpCode o) { bytes.push_back(o); return *this; }
  Code &b(int x) { bytes.push_back((unsigned char)x); return *this; }
  Code &w(int x) {
    unsigned char p[2];
    kel::write_word(p, (Word)x);
    bytes.insert(bytes.end(), p, p + 2);
    return *this;
  }
  Code &f(float x) {
    unsigned char p[4];
    kel::write_float(p, x);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  Code &k(const char *constant) { return w(kel::kelI_findconstantbyname(constant)); }
  Code &g(const char *global) { return w(kel::kelI_findsymbolbyname(global)); }
  Code &fn(kel::TFunc *f) {
    unsigned char p[4];
    kel::write_funcref(p, kel::kelI_funcref(f));
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  int here() const { return (int)bytes.size(); }

  // A function record holding the code; stored as the global `name` when
  // one is given.
  kel::TFunc *finish(const char *name = nullptr, int line = 1) {
    for (size_t pc = 0; pc < bytes.size();) {
      int n = kel::instruction_length(&bytes[pc]);
      EXPECT_GT(n, 0) << "bad opcode at " << pc;
      if (n <= 0) break;
      pc += n;
    }
    kel::TFunc *f = (kel::TFunc *)kel::kelI_realloc(nullptr, sizeof(kel::TFunc));
    kel::kelI_initTFunc(f);
    f->code = (unsigned char *)kel::kelI_realloc(nullptr, bytes.size());
    memcpy(f->code, bytes.data(), bytes.size());
    f->code_size = (int)bytes.size();
    f->file_name = "test";
    f->line_defined = line;
    if (name) {
      Word g = kel::kelI_findsymbolbyname(name);
      kel::kel_table[g].value.tag = TAG_FUNCTION;
      kel::kel_table[g].value.value.p = f;
    }
    return f;
  }
};

inline void record_errors() {
  kel::kelI_initialize();
  messages().clear();
  kel_setfallback("error", record_message);
}

// The value of a global, as text (numbers by the usual rule).
inline std::string global_text(const char *name) {
  kel_beginblock();
  ObjectHandle h = kel_getglobal(name);
  std::string s = kel_type(h) == TAG_NIL ? "nil" : kel_isstring(h) ? kel_getstring(h) : "?";
  kel_endblock();
  return s;
}

} // namespace test

#endif
