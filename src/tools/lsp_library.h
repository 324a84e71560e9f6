// The functions every kel script can call without defining them: the
// built-ins and the three libraries the driver opens, each with its
// signature and a one-line description.  The language server's hover,
// completion and signature help read this table, and the reference's index
// of functions is checked against it (tests/unit/tools_lsp_library.cpp).
#ifndef KEL_TOOLS_LSP_LIBRARY_H
#define KEL_TOOLS_LSP_LIBRARY_H

#include <stddef.h>
#include <string_view>

namespace kel::lsp {

struct LibraryFunction {
  const char *name;
  const char *signature; // as the reference writes it: "strsub(s, i [, j])"
  const char *summary;   // one line, Markdown
  const char *library;   // "built-in", "string", "io", "math"
};

extern const LibraryFunction LIBRARY_FUNCTIONS[];
extern const size_t LIBRARY_COUNT;

// The entry of that name, or null.
const LibraryFunction *find_library_function(std::string_view name);

} // namespace kel::lsp

#endif
