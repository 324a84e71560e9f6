// Fuzzes the compiler and the interpreter with source text: every input is
// compiled and, when it compiles, run, under the limits of the harness.
#include "harness.h"
#include "kel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string source = fuzz::text_of(data, size);
  fuzz::run_input(data, size, [&] { kel_dostring(source.c_str()); });
  return 0;
}
