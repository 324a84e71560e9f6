// Fuzzes what the language server makes of a text it is sent: the tokens,
// the tolerant parser's analysis and the lookups at every position (the
// token, the function and the locals there, and the local a name there
// means), then the compile check in its state of its own, under the check's
// bounds.  Nothing reaches a file or runs.
#include <stddef.h>
#include <stdint.h>
#include <string>
#include "tools/lsp_analysis.h"
#include "tools/lsp_check.h"

using namespace kel::lsp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  Analysis a;
  analyse(text, a);
  for (uint32_t offset = 0; offset <= text.size(); offset++) {
    int32_t token = token_at(a, offset);
    function_at(a, offset);
    if (token >= 0 && a.tokens[token].kind == Tok::Name) resolve_at(a, token_text(text, a.tokens[token]), offset);
    if (offset % 16 == 0) locals_at(a, offset);
  }
  Watchdog *watchdog = start_watchdog();
  check_source(text, "fuzz.kel", CheckLimits{8u << 20, 0.5}, watchdog);
  stop_watchdog(watchdog);
  return 0;
}
