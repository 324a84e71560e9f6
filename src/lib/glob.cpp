// Shell-style wildcard matching: `*` any run, `?` any byte, `[...]` a set of
// bytes and ranges (no negation), `\` quotes the next byte.  Only whether the
// whole text matches is asked, so instead of recursing at each `*` the
// matcher remembers the last `*` and, on a mismatch, lets it take one more
// byte: every non-star element consumes exactly one byte, so this finds a
// match exactly when one exists, with no recursion at all.  It polls the
// limits as it goes, the one way it touches the interpreter.
#include "lib/glob.h"
#include "runtime/state.h"

namespace kel {

enum Step { STEP_FAIL, STEP_ADVANCE, STEP_MATCH };

// One bracketed set at p (just after the `[`) against byte c; *end receives
// the position after the closing `]`, or null when the set is unclosed.
static bool in_set(const char *p, signed char c, const char **end) {
  bool found = false;
  do { // the first member is read before the test, so "[]...]" holds `]`
    signed char lower = (signed char)*p;
    if (p[1] == '-' && p[2] != '\0') {
      signed char upper = (signed char)p[2];
      if (lower <= c && c <= upper) found = true;
      p += 3;
    } else {
      if (lower == c) found = true;
      p++;
    }
  } while (*p != ']' && *p != '\0');
  *end = *p == ']' ? p + 1 : nullptr;
  return found;
}

// Matches the element at *p against the byte at *t, advancing both.
static Step step(const char **t, const char **p) {
  const char *text = *t, *pattern = *p;
  switch (*pattern) {
  case '?':
    if (*text == '\0') return STEP_FAIL;
    *t = text + 1;
    *p = pattern + 1;
    return STEP_ADVANCE;
  case '[': {
    if (*text == '\0' || pattern[1] == '\0') return STEP_FAIL;
    const char *end;
    if (!in_set(pattern + 1, (signed char)*text, &end) || end == nullptr) return STEP_FAIL;
    *t = text + 1;
    *p = end;
    return STEP_ADVANCE;
  }
  case '\\':
    pattern++; // a trailing backslash compares as the end of the pattern
    [[fallthrough]];
  default:
    if (*pattern != *text) return STEP_FAIL;
    if (*pattern == '\0') return STEP_MATCH;
    *t = text + 1;
    *p = pattern + 1;
    return STEP_ADVANCE;
  }
}

// A match may take text length times pattern length steps: it polls as it
// goes (when a state runs it), so that a limit stops it.
int globmatch(const char *text, const char *pattern) {
  const char *star_pattern = nullptr; // just after the last `*` seen
  const char *star_text = nullptr;    // where that `*`'s run ends so far
  for (unsigned long steps = 1;; steps++) {
    if (steps % POLL_STEPS == 0)
      if (KelState *S = kel_current) kelI_poll(S->limits);
    if (*pattern == '*') {
      star_pattern = ++pattern;
      star_text = text;
      continue;
    }
    switch (step(&text, &pattern)) {
    case STEP_MATCH: return 1;
    case STEP_ADVANCE: continue;
    case STEP_FAIL:
      if (star_pattern == nullptr || *star_text == '\0') return 0;
      text = ++star_text;
      pattern = star_pattern;
      break;
    }
  }
}

} // namespace kel
