// Fuzzes the chunk loader, the verifier and the interpreter with chunk bytes:
// every input is loaded from memory as a file would be, and each chunk that
// is accepted runs, under the limits of the harness.  Errors of the loader
// unwind to the harness's protected call, as they do to any caller's.
#include <stdio.h>
#include "harness.h"
#include "kel.h"
#include "chunk/format.h"
#include "chunk/undump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0; // fmemopen wants at least one byte
  FILE *file = fmemopen((void *)data, size, "rb");
  if (file == nullptr) return 0;
  fuzz::run_input(data, size, [&] {
    if (fgetc(file) == kel::CHUNK_ID) { // as kel_dofile decides
      rewind(file);
      kel::kelI_undump(file);
    }
  });
  fclose(file);
  return 0;
}
