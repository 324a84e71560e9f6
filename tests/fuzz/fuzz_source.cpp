// Fuzzes the compiler and the interpreter with source text: every input is
// compiled and, when it compiles, run, under the limits of the harness.
#include "harness.h"
#include "kel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string source = fuzz::text_of(data, size);
  fuzz::run_input([&] { kel_dostring(source.c_str()); });
  return 0;
}
