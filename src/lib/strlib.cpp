// The string library: functions that take strings apart (strtok, strsub,
// ascii, strfind), build new ones in the library buffer (strset, strlower,
// strupper, strrep, format, gsub) and measure them (strlen).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "kel.h"
#include "runtime/state.h"
#include "lib/format.h"
#include "lib/libsupport.h"
#include "lib/pattern.h"
#include "lib/strlib.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "vm/api.h"
#include "vm/calls.h"
#include "vm/limits.h"

namespace kel {

// A host function of this library runs only with its state current.
static void push_number(Number n) {
  StackState &st = kel_current->stack;
  set_number(st.top, n);
  incr_top(st);
}

static void push_result(void) {
  LBuffer &lb = kel_current->lbuffer;
  unsigned long length = lb.length;
  kelI_pushlstring(kelI_addchar(0), length);
}

// While a result is being built, anything that may run a collection (and
// with it a script's "gc" fallback, which may use the library too) runs
// with a fresh buffer; the one it allocated is released afterwards, also
// when an error (a refused allocation, say) unwinds past.
struct BufferAside {
  LBuffer &lbuffer = kel_current->lbuffer;
  LBuffer saved = lbuffer;
  BufferAside() { lbuffer = {nullptr, 0, 0}; }
  ~BufferAside() {
    kelI_free(lbuffer.text);
    lbuffer = saved;
  }
};

// The text of a string or number argument checked by the caller.  Turning
// a number into its text interns a new string, hence the swap.
static const char *text_of(ObjectHandle h) {
  if (kel_type(h) != TAG_NUMBER) return kel_getstring(h);
  BufferAside aside;
  return kel_getstring(h);
}

static const char *check_text(int n, const char *fname) {
  ObjectHandle h = kel_getparam(n);
  kel_arg_check(kel_isstring(h), fname);
  return text_of(h);
}

// Tokens are found in the subject itself, which is never written, and each
// is copied into the library buffer just before it is interned: no pointer
// into the buffer is held while a store may run a collection, whose "gc"
// fallback may use the buffer too.
void str_tok(void) {
  const char *s = kel_check_string(1, "strtok");
  const char *delimiters = kel_check_string(2, "strtok");
  ObjectHandle t = kel_createtable();
  int k = 0;
  const char *token = s + strspn(s, delimiters);
  while (*token) {
    size_t n = strcspn(token, delimiters);
    kel_pushobject(t);
    push_number((Number)++k);
    kelI_addchar(0);
    addnchar(token, n);
    push_result();
    kel_storesubscript();
    token += n;
    token += strspn(token, delimiters);
  }
  kel_pushobject(t);
  push_number((Number)k);
}

void str_len(void) { push_number((Number)kelI_textlength(kel_check_string(1, "strlen"))); }

void str_sub(void) {
  const char *s = kel_check_string(1, "strsub");
  long length = (long)kelI_textlength(s);
  long i = to_int32(kel_check_number(2, "strsub"));
  long j = kel_getparam(3) == NOOBJECT ? length : kel_opt_number(3, 0, "strsub"); // a length may pass 32 bits
  kelI_addchar(0);
  if (1 <= i && i <= j && j <= length) addnchar(s + i - 1, (unsigned long)(j - i + 1));
  push_result();
}

void str_set(void) {
  const char *item = kel_check_string(1, "strset");
  kel_arg_check(*item_end(item) == '\0', "strset");
  kelI_addchar(0);
  // Codes go in as non-negative numbers, so only complements reach 128..255.
  for (int c = 1; c <= 255; c++)
    if (singlematch(c, item)) kelI_addchar(c);
  push_result();
}

static void map_bytes(const char *s, int (*mapping)(int)) {
  LimitState &l = kel_current->limits;
  kelI_addchar(0);
  for (unsigned long n = 1; *s; s++, n++) {
    kelI_addchar(mapping((unsigned char)*s));
    if (n % POLL_STEPS == 0) kelI_poll(l);
  }
  push_result();
}

void str_lower(void) { map_bytes(kel_check_string(1, "strlower"), tolower); }

void str_upper(void) { map_bytes(kel_check_string(1, "strupper"), toupper); }

// The entry of the repetitions kept that piece repeated count times goes in.
static RepeatKept &repeat_entry(StrlibState &sl, const InternedString *piece, int count) {
  uint32_t x = (uint32_t)((uintptr_t)piece >> 4) + (uint32_t)count;
  return sl.repeats[((x * 0x9e3779b1u) >> 16) & (REPEATS_KEPT - 1)];
}

void str_rep(void) {
  KelState *S = kel_current;
  LBuffer &lb = S->lbuffer;
  const char *s = kel_check_string(1, "strrep");
  int n = to_int32(kel_check_number(2, "strrep"));
  kelI_addchar(0);
  unsigned long length = kelI_textlength(s);
  RepeatKept *kept = nullptr;
  if (n > 0 && length > 0) {
    // One reservation for the whole result instead of one per copy; a
    // result longer than a string can be is refused before it is made.
    unsigned long long total = (unsigned long long)length * (unsigned)n;
    kelI_checklength(total);
    // A long result takes a while to copy: a poll for every POLL_BYTES
    // copied, each copy counting as a step too, so a poll after each
    // `per_poll' copies.  The copies between two polls (a stretch) are made
    // by doubling what is already there, and each later stretch is a copy of
    // the first, so that a short s is not copied one call at a time.
    LimitState &l = S->limits;
    unsigned long per_copy = length + POLL_BYTES / POLL_STEPS;
    unsigned long per_poll = (POLL_BYTES + per_copy - 1) / per_copy;
    // A result made again where making it would poll nowhere (neither the
    // copies nor its hash), take no memory (the buffer has the room) and
    // find it as it is in the pool, is the one kept.
    if ((unsigned long)n < per_poll && total <= POLL_STEPS && total < lb.capacity) {
      const InternedString *piece = kelI_stringoftext(s);
      kept = &repeat_entry(S->strlib, piece, n);
      if (kept->sweep == S->strings.sweeps && kept->piece == piece && kept->count == n &&
          kelI_foundasis(S->strings, kept->result)) {
        set_string(S->stack.top, kept->result);
        incr_top(S->stack);
        return;
      }
    }
    char *room = openspace((unsigned long)total);
    unsigned long stretch = (per_poll < (unsigned long)n ? per_poll : (unsigned long)n) * length;
    memcpy(room, s, length);
    for (unsigned long made = length; made < stretch;) {
      unsigned long piece = made < stretch - made ? made : stretch - made;
      memcpy(room + made, room, piece);
      made += piece;
    }
    for (unsigned long made = stretch;; made += stretch) {
      if (made / length >= per_poll) kelI_poll(l);
      if (made + stretch > total) {
        memcpy(room + made, room, total - made);
        break;
      }
      memcpy(room + made, room, stretch);
    }
    lb.length += total;
  }
  push_result();
  if (kept != nullptr) *kept = {kelI_stringoftext(s), n, svalue(S->stack.top - 1), S->strings.sweeps};
}

void str_ascii(void) {
  const char *s = kel_check_string(1, "ascii");
  long i = kel_opt_number(2, 1, "ascii");
  kel_arg_check(1 <= i && i <= (long)kelI_textlength(s), "ascii");
  push_number((Number)(unsigned char)s[i - 1]);
}

void kelI_addquoted(const char *s) {
  kelI_addchar('"');
  for (; *s; s++) {
    if (*s == '"' || *s == '\\' || *s == '\n') kelI_addchar('\\');
    kelI_addchar(*s);
  }
  kelI_addchar('"');
}

// The runs of literal text between directives are mostly a few bytes
// (separators), for which a call to search and one to copy cost more than
// the bytes: a run shorter than SHORT_RUN is found and copied by hand.
constexpr size_t SHORT_RUN = 16;

// The `%' or the NUL that ends the literal run at s.
static const char *literal_end(const char *s) {
  for (size_t i = 0; i < SHORT_RUN; i++)
    if (s[i] == '%' || s[i] == 0) return s + i;
  const char *percent = strchr(s + SHORT_RUN, '%');
  return percent != nullptr ? percent : s + SHORT_RUN + strlen(s + SHORT_RUN);
}

static void add_short(const char *s, size_t n) {
  LBuffer &lb = kel_current->lbuffer;
  char *out = open_in(lb, n);
  for (size_t i = 0; i < n; i++) out[i] = s[i];
  lb.length += n;
}

// Literal text is copied a run at a time; each directive is read by
// read_directive and converted by the conversion for its character.
void str_format(void) {
  LimitState &limits = kel_current->limits;
  int arg = 2;
  const char *strfrmt = kel_check_string(1, "format");
  kelI_addchar(0);
  while (*strfrmt) {
    kelI_poll(limits);
    const char *percent = literal_end(strfrmt);
    size_t run = (size_t)(percent - strfrmt);
    if (run < SHORT_RUN) add_short(strfrmt, run);
    else addnchar(strfrmt, run);
    if (*percent == 0) break;
    if (percent[1] == '%') {
      kelI_addchar('%');
      strfrmt = percent + 2;
      continue;
    }
    Directive d;
    strfrmt = read_directive(percent, &d);
    switch (d.conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      add_integer(d, to_int32(kel_check_number(arg++, "format")));
      break;
    case 'c':
      add_converted(d, to_int32(kel_check_number(arg++, "format")));
      break;
    case 'e': case 'E': case 'f': case 'g':
      add_converted(d, (double)kel_check_number(arg++, "format"));
      break;
    case 's': {
      const char *text = check_text(arg++, "format");
      add_text(d, text, kelI_textlength(text));
      break;
    }
    case 'q':
      kelI_addquoted(check_text(arg++, "format"));
      break;
    default:
      kel_error("invalid format option in function `format'");
    }
  }
  push_result();
}

// The first occurrence of the n > 0 bytes at p in [s, end), or null.  It
// reads no further than the occurrence (checked builds of strstr measure the
// whole rest of the subject at every call, which would make a long
// substitution quadratic).  The bytes it compares count as the polls they
// would take, and a long stretch without a candidate is a poll each.
static inline const char *find_text(LimitState &l, const char *s, const char *end, const char *p, size_t n) {
  const char *start = s;
  unsigned long compared = 0;
  while ((size_t)(end - s) >= n) {
    size_t span = (size_t)(end - s) - n + 1;
    if (span > POLL_BYTES) span = POLL_BYTES;
    const char *c = (const char *)memchr(s, p[0], span);
    if (c == nullptr) {
      s += span;
      kelI_poll(l);
      continue;
    }
    if ((compared += n) >= POLL_BYTES) { // many candidates, each compared at length
      kelI_pollfor(l, compared / POLL_BYTES);
      compared %= POLL_BYTES;
    }
    if (memcmp(c + 1, p + 1, n - 1) == 0) {
      s = c;
      if ((compared += (unsigned long)(s - start)) >= POLL_BYTES) kelI_pollfor(l, compared / POLL_BYTES);
      return c;
    }
    s = c + 1;
  }
  if ((compared += (unsigned long)(s - start)) >= POLL_BYTES) kelI_pollfor(l, compared / POLL_BYTES);
  return nullptr;
}

void str_find(void) {
  const char *s = kel_check_string(1, "strfind");
  const char *p = kel_check_string(2, "strfind");
  long init = (long)kel_opt_number(3, 1, "strfind") - 1;
  long length = (long)kelI_textlength(s);
  kel_arg_check(0 <= init && init <= length, "strfind");
  if (kel_getparam(4) != NOOBJECT || strpbrk(p, "^$*?.([%") == nullptr) {
    // The system's search takes time linear in the subject: one of up to a
    // megabyte is searched at once, a longer one in polled pieces.
    size_t n = kelI_textlength(p);
    const char *found;
    if (length - init < (1l << 20) || n == 0) {
      found = strstr(s + init, p);
      kelI_pollfor(kel_current->limits, (unsigned long)(length - init + (long)n) / POLL_BYTES);
    } else {
      found = find_text(kel_current->limits, s + init, s + length, p, n);
    }
    if (found) {
      push_number((Number)(found - s + 1));
      push_number((Number)(found - s + (long)n));
    }
    return;
  }
  int anchor = (*p == '^');
  if (anchor) p++;
  const char *s1 = s + init;
  for (;;) {
    const char *e = match(s1, p, 0);
    if (e) {
      push_number((Number)(s1 - s + 1));
      push_number((Number)(e - s));
      push_captures();
      return;
    }
    if (*s1 == '\0' || anchor) return;
    s1++;
  }
}

// Appends the replacement of the match that just succeeded.
static void add_s(ObjectHandle replacement) {
  PatternState &ps = kel_current->pattern;
  if (kel_isstring(replacement)) {
    const char *r = text_of(replacement);
    for (; *r; r++) {
      if (*r != '%') {
        kelI_addchar(*r);
      } else if (r[1] == '\0') {
        kelI_addchar('%'); // a lone % at the end stands for itself
      } else if (isdigit((unsigned char)r[1])) {
        int l = check_cap(*++r, ps.num_captures);
        addnchar(ps.capture[l].start, (unsigned long)ps.capture[l].length);
      } else {
        kelI_addchar(*++r);
      }
    }
  } else if (kel_isfunction(replacement)) {
    // The function is called as any call of the script is, with the
    // captures as its arguments: an error inside it ends the gsub (and the
    // script, unless a protected call is around it), and nesting is bounded
    // as calls are.  What the call leaves on the stack is dropped after its
    // text is appended.
    StackState &st = kel_current->stack;
    int slot = stack_index(st, st.top);
    const char *text = nullptr;
    {
      // The function and whatever it calls get a buffer of their own; ours
      // holds the partly built result.  It is set aside before the captures
      // are interned, which may already run a collection.
      BufferAside aside;
      kel_pushobject(replacement);
      push_captures();
      do_call(slot + 1, 1);
      Object *result = st.stack + slot;
      if (result->tag == TAG_STRING || (result->tag == TAG_NUMBER && kel_tostring(result) == 0))
        text = svalue(st.stack + slot)->text; // the conversion may have moved the stack
    }
    if (text) addnchar(text, kelI_textlength(text));
    adjust_top(slot);
  } else {
    kel_arg_check(0, "gsub");
  }
}

// The characters that give a pattern a meaning other than its own text.
static const char LITERAL_BREAKERS[] = "()%$[.*?";

void str_gsub(void) {
  PatternState &ps = kel_current->pattern;
  const char *src = kel_check_string(1, "gsub");
  const char *p = kel_check_string(2, "gsub");
  ObjectHandle replacement = kel_getparam(3);
  // By default every match is replaced; a subject may be longer than 32 bits count.
  long max = kel_getparam(4) == NOOBJECT ? (long)kelI_textlength(src) : kel_opt_number(4, 0, "gsub");
  int anchor = (*p == '^');
  if (anchor) p++;
  long count = 0;
  kelI_addchar(0);
  if (!anchor && *p != '\0' && p[strcspn(p, LITERAL_BREAKERS)] == '\0') {
    // A pattern of plain characters matches exactly where its text occurs:
    // search for it and copy the stretch before it at once.
    size_t length = strlen(p);
    const char *end = src + kelI_textlength(src);
    LimitState &limits = kel_current->limits;
    while (*src && count < max) {
      kelI_poll(limits); // as the matcher does for each attempt
      const char *found = find_text(limits, src, end, p, length);
      if (found == nullptr) break;
      addnchar(src, (unsigned long)(found - src));
      ps.num_captures = 0; // as after any successful match without captures
      add_s(replacement);
      src = found + length;
      count++;
    }
  } else {
    while (*src && count < max) {
      const char *e = match(src, p, 0);
      if (e) {
        if (e == src) kel_error("empty pattern in substitution");
        add_s(replacement);
        src = e;
        count++;
      } else {
        kelI_addchar(*src++);
      }
      if (anchor) break;
    }
  }
  addstr(src);
  push_result();
  push_number((Number)count);
}

static const LibraryEntry strlib[] = {
    {"strtok", str_tok},     {"strlen", str_len},     {"strsub", str_sub},
    {"strset", str_set},     {"strlower", str_lower}, {"strupper", str_upper},
    {"strrep", str_rep},     {"ascii", str_ascii},    {"format", str_format},
    {"strfind", str_find},   {"gsub", str_gsub},
};

} // namespace kel

extern "C" void strlib_open(void) {
  kelI_openlib(kel::strlib, (int)(sizeof kel::strlib / sizeof kel::strlib[0]));
}
