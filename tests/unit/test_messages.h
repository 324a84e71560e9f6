// An "error" fallback for tests: it appends every message it receives, one
// per line, to messages().
#ifndef KEL_TEST_MESSAGES_H
#define KEL_TEST_MESSAGES_H

#include <string>
#include "kel.h"

namespace test {

inline std::string &messages() {
  static std::string text;
  return text;
}
inline void record_message(void) {
  const char *s = kel_getstring(kel_getparam(1));
  messages() += s ? s : "?";
  messages() += "\n";
}

} // namespace test

#endif
