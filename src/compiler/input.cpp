// Source input: the two readers (a stream and a text held in memory), the
// lookahead character and line counter shared by the lexer and the code
// generator, and kelI_syntaxerror, which raises a compile error with its place.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "vm/errors.h"
#include "runtime/state.h"

namespace kel {

// A script that runs dofile opens a file while its own is still open;
// keeping them all lets each kel_closefile close the stream of its own open.
struct OpenStream {
  FILE *stream;
  OpenStream *outer;
};

static int fileinput(void) {
  InputState &in = kel_current->input;
  if (in.fp_ended) return 0;
  int c = fgetc(in.fp);
  // A NUL byte ends the source just as the end of the file does.
  if (c == EOF || c == 0) {
    in.fp_ended = true;
    return 0;
  }
  return c;
}

static int stringinput(void) {
  InputState &in = kel_current->input;
  if (*in.st == 0) return 0;
  return (unsigned char)*in.st++;
}

void kel_setinput(InputFunction reader) {
  InputState &in = kel_current->input;
  // The artificial newline makes the lexer count line 1 and look for a
  // pragma at the very start of the source.
  in.current = '\n';
  in.kel_linenumber = 0;
  in.input = reader;
  kelI_sourcestart();
}

// Sources are opened before the entry's protected call is in place, so
// nothing here may raise: the name is never refused for the memory cap, and
// a collection its creation starts waits if its gc fallback would run code
// (which may fail).  Functions compiled from the source hold the name too,
// so it lives while one of them does.
void kelI_setsourcename(const char *name) {
  InputState &in = kel_current->input;
  InternedString *s;
  {
    CapLifted lifted;
    CollectionsDeferred deferred(kel_current->gc);
    s = kel_createstring(name);
  }
  kelI_holdstring(s);
  if (in.kel_parsedfile != nullptr) kelI_releasestring(kelI_stringoftext(in.kel_parsedfile));
  in.kel_parsedfile = s->text;
}

FILE *kel_openfile(const char *name) {
  kel_setinput(fileinput);
  FILE *f;
  if (name == nullptr) {
    f = stdin;
    name = "(stdin)";
  } else {
    f = fopen(name, "r");
    // A directory opens for reading on this system and then reads as an
    // empty source; it is no source at all.
    struct stat st;
    if (f != nullptr && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
      fclose(f);
      errno = EISDIR;
      f = nullptr;
    }
  }
  if (f == nullptr) return nullptr;
  kelI_openstream(f, name);
  return f;
}

void kelI_openstream(FILE *f, const char *name) {
  InputState &in = kel_current->input;
  kel_setinput(fileinput);
  OpenStream *entry = (OpenStream *)kelI_forcerealloc(nullptr, sizeof(OpenStream));
  entry->stream = f;
  entry->outer = in.open_streams;
  in.open_streams = entry;
  in.fp = f;
  in.fp_ended = false;
  kelI_setsourcename(name);
}

void kel_closefile(void) {
  InputState &in = kel_current->input;
  OpenStream *entry = in.open_streams;
  if (entry == nullptr) return;
  in.open_streams = entry->outer;
  if (entry->stream != stdin) fclose(entry->stream);
  kelI_free(entry);
  in.fp = in.open_streams ? in.open_streams->stream : nullptr;
}

void kelI_closeinput(InputState &in) {
  while (in.open_streams != nullptr) kel_closefile();
  kelI_free(in.error_text);
}

void kelI_opentext(const char *text) {
  kel_setinput(stringinput);
  kel_current->input.st = text;
}

void kel_openstring(const char *text) {
  kelI_opentext(text);
  // "(dostring) >> " (14), at most 20 characters of the text, "...", NUL.
  char name[14 + 20 + 3 + 1];
  size_t length = strlen(text);
  snprintf(name, sizeof name, "(dostring) >> %.20s%s", text, length > 20 ? "..." : "");
  kelI_setsourcename(name);
}

void kel_closestring(void) {}

void kelI_syntaxerror(const char *message) {
  // The token text lives in the shared buffer, so the message is built in a
  // buffer of its own, sized to hold a token or file name of any length.
  InputState &in = kel_current->input;
  const char *token = kelI_buffer(1);
  if (token[0] == 0) token = "<eof>";
  const char *file = in.kel_parsedfile ? in.kel_parsedfile : "";
  const char *format = "%s;\n> last token read: \"%s\" at line %d in file %s";
  size_t needed = strlen(format) + strlen(message) + strlen(token) + strlen(file) + 16;
  if (needed > in.error_capacity) {
    in.error_text = (char *)kelI_realloc(in.error_text, needed);
    in.error_capacity = needed;
  }
  snprintf(in.error_text, in.error_capacity, format, message, token, (int)in.kel_linenumber, file);
  kel_error(in.error_text);
  throw KelUnwind{}; // kel_error never returns; this tells the compiler so
}

} // namespace kel
