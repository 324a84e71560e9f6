// The string library: its eleven host functions (strlib_open, declared in
// kel.h, registers them) and the quoting that format's %q uses.
#ifndef KEL_LIB_STRLIB_H
#define KEL_LIB_STRLIB_H

namespace kel {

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
