// The pattern matcher: a backtracking interpreter of the pattern text with
// nine global capture slots.  strfind and gsub drive whole patterns; strset,
// format and the io library's read use its single-character items.
//
// Runs of `*` and `?` and closing parentheses are handled in a loop, so the
// host stack grows only once per quantified item that is retried, not once
// per byte; that remaining depth is bounded by MAX_MATCH_DEPTH.
#include <ctype.h>
#include <string.h>
#include "kel.h"
#include "lib/libsupport.h"
#include "lib/pattern.h"
#include "runtime/state.h"
#include "vm/api.h"
#include "vm/limits.h"

namespace kel {


static const char ESC = '%';

// Only ASCII belongs to a class; every other code, signed (from a subject)
// or above 127 (from strset), belongs to none, so only complements take it.
static int matchclass(int c, int letter) {
  if (letter < 0 || letter > 127) return c == letter;
  int (*in_class)(int);
  switch (tolower(letter)) {
  case 'a': in_class = isalpha; break;
  case 'c': in_class = iscntrl; break;
  case 'd': in_class = isdigit; break;
  case 'l': in_class = islower; break;
  case 'p': in_class = ispunct; break;
  case 's': in_class = isspace; break;
  case 'u': in_class = isupper; break;
  case 'w': in_class = isalnum; break;
  default: return c == letter; // an escaped character stands for itself
  }
  int member = c >= 0 && c <= 127 && in_class(c);
  return islower(letter) ? member : !member;
}

// p is at the `[`.  The set ends at the first `]` after its first member,
// which may itself be a `]`.
static const char *bracket_end(const char *p) {
  p++;
  if (*p == '^') p++;
  if (*p == '\0') kel_error("incorrect pattern");
  const char *close = strchr(p + 1, ']');
  if (close == nullptr) kel_error("incorrect pattern");
  return close + 1;
}

const char *item_end(const char *p) {
  switch (*p) {
  case '\0': return p;
  case ESC:
    if (p[1] == '\0') kel_error("incorrect pattern");
    return p + 2;
  case '[': return bracket_end(p);
  default: return p + 1;
  }
}

// p is at the `[`, end at the closing `]`.  Bytes of the set compare as
// signed values, like the subject's.
static int matchbracketclass(int c, const char *p, const char *end) {
  int found = 1;
  if (p[1] == '^') {
    found = 0;
    p++;
  }
  while (++p < end) {
    if (*p == ESC) {
      p++;
      if (p < end && matchclass(c, *p)) return found;
    } else if (p[1] == '-' && p + 2 < end) {
      if (p[0] <= c && c <= p[2]) return found;
      p += 2;
    } else if (*p == c) {
      return found;
    }
  }
  return !found;
}

// ep is the end of the item at p (from item_end).
static int singlematch_to(int c, const char *p, const char *ep) {
  if (c == 0) return 0;
  switch (*p) {
  case '.': return 1;
  case ESC: return matchclass(c, p[1]);
  case '[': return matchbracketclass(c, p, ep - 1);
  default: return *p == c;
  }
}

int singlematch(int c, const char *p) { return singlematch_to(c, p, item_end(p)); }

int check_cap(int d, int level) {
  PatternState &ps = kel_current->pattern;
  int l = d - '1';
  if (l < 0 || l >= level || ps.capture[l].length == -1) kel_error("invalid capture index");
  return l;
}

static int capture_to_close(int level) {
  PatternState &ps = kel_current->pattern;
  for (level--; level >= 0; level--)
    if (ps.capture[level].length == -1) return level;
  kel_error("invalid pattern capture");
  return 0; // not reached: kel_error unwinds
}

// A step of the matcher: every POLL_STEPS of them are a poll.
static inline void count_step(LimitState &l, unsigned long *steps) {
  if (++*steps % POLL_STEPS == 0) kelI_poll(l);
}

// Fails unless s starts with open; ends after the close that balances it.
static const char *matchbalance(LimitState &l, const char *s, int open, int close) {
  if (*s != open) return nullptr;
  int depth = 1;
  unsigned long steps = 0;
  while (*++s) {
    count_step(l, &steps);
    if (*s == close) {
      if (--depth == 0) return s + 1;
    } else if (*s == open) {
      depth++;
    }
  }
  return nullptr;
}

// One call matches the pattern from p to its end.  Captures closed in this
// call are reopened when it fails, so that a caller retrying a shorter run
// finds them open again; a success leaves them closed for the caller.
static const char *do_match(const char *s, const char *p, int level, int depth) {
  if (depth > MAX_MATCH_DEPTH) kel_error("pattern too complex");
  KelState *S = kel_current;
  PatternState &ps = S->pattern;
  kelI_poll(S->limits); // each call is one attempt, and backtracking makes many
  int closed[MAX_CAPTURES];
  int nclosed = 0;
  const char *result = nullptr;
  unsigned long steps = 0; // and a long subject or pattern takes many steps in one
  for (;; count_step(S->limits, &steps)) {
    switch (*p) {
    case '(':
      if (level >= MAX_CAPTURES) kel_error("too many captures");
      ps.capture[level].start = s;
      ps.capture[level].length = -1;
      level++;
      p++;
      continue;
    case ')': {
      int l = capture_to_close(level);
      ps.capture[l].length = (long)(s - ps.capture[l].start);
      closed[nclosed++] = l;
      p++;
      continue;
    }
    case '\0':
      ps.num_captures = level;
      return s;
    case '$':
      if (p[1] == '\0' && *s == '\0') {
        ps.num_captures = level;
        return s;
      }
      break;
    case ESC:
      if (isdigit((unsigned char)p[1])) {
        int l = check_cap(p[1], level);
        const char *text = ps.capture[l].start;
        long n = ps.capture[l].length;
        long i = 0;
        while (i < n && s[i] == text[i]) { // stops at the subject's end
          i++;
          count_step(S->limits, &steps);
        }
        if (i < n) goto fail;
        s += n;
        p += 2;
        continue;
      }
      if (p[1] == 'b') {
        if (p[2] == '\0' || p[3] == '\0') kel_error("bad balanced pattern specification");
        s = matchbalance(S->limits, s, p[2], p[3]);
        if (s == nullptr) goto fail;
        p += 4;
        continue;
      }
      break;
    default:
      break;
    }
    // A single-character item, perhaps quantified.
    const char *ep = item_end(p);
    if (*ep == '*') {
      // Greedy: count the whole run, then try the rest from the longest run
      // down; the empty run is tried by this loop itself.
      long run = 0;
      while (singlematch_to(s[run], p, ep)) {
        run++;
        count_step(S->limits, &steps);
      }
      for (; run > 0; run--) {
        result = do_match(s + run, ep + 1, level, depth + 1);
        if (result) return result;
      }
      p = ep + 1;
      continue;
    }
    if (*ep == '?') {
      if (singlematch_to(*s, p, ep)) {
        result = do_match(s + 1, ep + 1, level, depth + 1);
        if (result) return result;
      }
      p = ep + 1;
      continue;
    }
    if (!singlematch_to(*s, p, ep)) goto fail;
    s++;
    p = ep;
  }
fail:
  while (nclosed > 0) ps.capture[closed[--nclosed]].length = -1;
  return nullptr;
}

const char *match(const char *s, const char *p, int level) { return do_match(s, p, level, 0); }

void check_captures_closed(void) {
  PatternState &ps = kel_current->pattern;
  for (int i = 0; i < ps.num_captures; i++)
    if (ps.capture[i].length == -1) kel_error("unfinished capture");
}

// The library buffer's free room holds each capture while it is interned;
// the text being built there is left as it was.
int push_captures(void) {
  PatternState &ps = kel_current->pattern;
  check_captures_closed();
  for (int i = 0; i < ps.num_captures; i++) {
    long n = ps.capture[i].length;
    char *room = openspace((unsigned long)n + 1);
    kelI_pollfor(kel_current->limits, (unsigned long)n / POLL_BYTES);
    memcpy(room, ps.capture[i].start, (size_t)n);
    room[n] = '\0';
    kelI_pushlstring(room, (size_t)n);
  }
  return ps.num_captures;
}

} // namespace kel
