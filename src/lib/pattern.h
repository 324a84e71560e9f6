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

// Capture slots of the last match; meaningful only right after a success.
constexpr int MAX_CAPTURES = 9;
struct Capture {
  const char *start;
  long length; // -1 while the capture is open
};
// The matcher's part of the interpreter state.
struct PatternState {
  Capture capture[MAX_CAPTURES];
  int num_captures;
};

// Nested matcher calls allowed before "pattern too complex" is raised.
constexpr int MAX_MATCH_DEPTH = 1000;

// Slot of the capture that the digit d names among the first level slots;
// raises "invalid capture index" when it names none or one still open.
int check_cap(int d, int level);
// Raises "unfinished capture" when a slot of the last match is still open.
void check_captures_closed(void);
// Pushes the text of each capture of the last match; returns their number.
int push_captures(void);

} // namespace kel

#endif
