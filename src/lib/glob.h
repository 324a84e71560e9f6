// Shell-style wildcard matching for the globmatch test.
#ifndef KEL_LIB_GLOB_H
#define KEL_LIB_GLOB_H

namespace kel {

// 1 when the whole text matches the whole pattern, else 0.
int globmatch(const char *text, const char *pattern);

} // namespace kel

#endif
