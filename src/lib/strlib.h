// The string library: its eleven host functions (strlib_open, declared in
// kel.h, registers them) and the quoting that format's %q uses.
#ifndef KEL_LIB_STRLIB_H
#define KEL_LIB_STRLIB_H

namespace kel {

struct InternedString;

// The results of strrep kept since the last sweep, for repetitions short
// enough that making one again would poll nowhere: each in the entry its
// piece and count choose, valid while the pool's sweep count is the one it
// was kept at.
struct RepeatKept {
  const InternedString *piece;
  int count;
  InternedString *result;
  unsigned long sweep;
};
constexpr int REPEATS_KEPT = 128; // a power of two
// The string library's part of the interpreter state.
struct StrlibState {
  RepeatKept repeats[REPEATS_KEPT];
};

void str_tok(void);
void str_len(void);
void str_sub(void);
void str_set(void);
void str_lower(void);
void str_upper(void);
void str_rep(void);
void str_ascii(void);
void str_format(void);
void str_find(void);
void str_gsub(void);

// Appends s in double quotes, with a backslash before each ", \ and newline.
void kelI_addquoted(const char *s);

} // namespace kel

#endif
