// Fixtures for the runtime tests: an "error" fallback that records messages,
// a catcher for errors raised outside any protected call, calls of globals
// with arbitrary values, and a way to make the next creation collect.
#ifndef KEL_TEST_RUNTIME_SUPPORT_H
#define KEL_TEST_RUNTIME_SUPPORT_H

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "kel.h"
#include "config.h"
#include "runtime/collector.h"
#include "runtime/fallbacks.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/tables.h"
#include "runtime/values.h"
#include "vm/api.h"
#include "vm/errors.h"
#include "vm/stack.h"

namespace rt {

inline std::string &messages() {
  static std::string text;
  return text;
}

inline void record_message(void) {
  ObjectHandle m = kel_getparam(1);
  const char *s = kel_isstring(m) ? kel_getstring(m) : nullptr;
  messages() = s ? s : "?";
}

// A threshold no test reaches by itself: the tests hold plain pointers to
// objects no root reaches, so collections run only where a test asks.
constexpr unsigned int NO_COLLECTION = 1u << 30;

// Seeds the runtime, routes error reports to messages() and holds back
// collections.
inline void setup() {
  kel::kelI_initialize();
  kel::set_cfunction(&kel::kelI_fallBacks[kel::FB_ERROR].handler, record_message);
  messages().clear();
  kel::block = NO_COLLECTION;
}

// Under the stress build every creation collects, which frees what these
// tests hold without a root; the scripts cover that build instead.
#define RT_SETUP()                                                        \
  do {                                                                    \
    if (KEL_GC_STRESS) GTEST_SKIP() << "collects at every creation";      \
    rt::setup();                                                          \
  } while (0)

// Runs f, which must raise; returns the message ("<no error>" otherwise).
// Like a protected call, cuts the stack back after the unwind.
template <class F>
std::string raised(F f) {
  messages().clear();
  kel::ErrorTarget target{kel::errorJmp};
  kel::errorJmp = &target;
  kel::CallFrame frame = kel::CLS_current;
  int height = kel::stack_index(kel::top);
  bool threw = false;
  try {
    f();
  } catch (kel::KelUnwind &) {
    threw = true;
    kel::CLS_current = frame;
    kel::top = kel::stack + height;
  }
  kel::errorJmp = target.previous;
  return threw ? messages() : std::string("<no error>");
}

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
    out.error = messages();
  } else {
    for (int i = 1; kel_getparam(i) != NOOBJECT; i++) out.results.push_back(*kel::kelI_Address(kel_getparam(i)));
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
  return kel::kel_table[kel::kelI_findsymbolbyname(name)].value;
}

// The next string, table or function counted starts a collection.
inline void collect_at_next_creation() {
  kel::block = kel::nentity;
}

// Runs one full collection now, as a creation reaching the threshold would;
// returns the entities it freed.
inline int collect_now() {
  kel::block = kel::nentity;
  unsigned int before = kel::nentity;
  kel::kel_pack();
  int freed = (int)(before + 1 - kel::nentity);
  kel::nentity--; // nothing was created
  kel::block = NO_COLLECTION;
  return freed;
}

inline void restore_gc_fallback() {
  kel::set_cfunction(&kel::kelI_fallBacks[kel::FB_GC].handler, kel::GDFB);
  kel::block = NO_COLLECTION;
}

inline void set_gc_fallback(HostFunction f) {
  kel::set_cfunction(&kel::kelI_fallBacks[kel::FB_GC].handler, f);
}

inline bool listed(const kel::Table *t) {
  for (kel::Table *l = kel::listhead; l != nullptr; l = l->next_table)
    if (l == t) return true;
  return false;
}

inline bool listed(const kel::TFunc *f) {
  for (kel::TFunc *l = kel::function_root; l != nullptr; l = l->next_function)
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

} // namespace rt

#endif
