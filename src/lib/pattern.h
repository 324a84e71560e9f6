// The string library's pattern matcher, shared with strset, format and read.
#ifndef KEL_LIB_PATTERN_H
#define KEL_LIB_PATTERN_H

namespace kel {

// Position just after the text that pattern p matches at the start of s, or
// null.  level is the number of captures already open (0 from outside).
const char *match(const char *s, const char *p, int level);
// Whether byte c matches the single-character item at p; false for c == 0.
int singlematch(int c, const char *p);
// Position just after the single-character item at p; p itself at the end.
// Raises "incorrect pattern" for a trailing % or an unclosed set.
const char *item_end(const char *p);

} // namespace kel

#endif
