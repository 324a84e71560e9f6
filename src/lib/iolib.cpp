// The input/output and system library: one current input and one current
// output stream, a pattern-driven reader, commands, files, environment, clock,
// exit and a debug prompt; and errorfb, the error report every failure prints.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <string>
#if defined(__GLIBC__) && !defined(__EMSCRIPTEN__)
#include <poll.h>
#endif
#include "lib/iolib.h"
#include "lib/libsupport.h"
#include "lib/pattern.h"
#include "runtime/memory.h"
#include "runtime/state.h"

namespace kel {

// ---- the streams this library opened ----------------------------------------
// A handle is only a userdata pointer, which a script (or a host) can forge or
// keep after closing; every handle is looked up here before it is used, so a
// stale or foreign pointer is refused instead of being handed to stdio.

struct StreamRecord {
  FILE *stream;
  int from_command; // opened with popen, so it must be closed with pclose
  bool switched;    // opened by readfrom or writeto, which close it when they replace it
};

static void record_stream(FILE *stream, int from_command) {
  IoState &io = kel_current->io;
  if (io.num_open == io.max_open) {
    io.max_open = io.max_open == 0 ? 8 : 2 * io.max_open;
    // Never refused: the stream is open already, and the records are few.
    io.open_streams = (StreamRecord *)kelI_forcerealloc(io.open_streams, io.max_open * sizeof(StreamRecord));
  }
  io.open_streams[io.num_open].stream = stream;
  io.open_streams[io.num_open].from_command = from_command;
  io.open_streams[io.num_open].switched = false;
  io.num_open++;
}

// Index of the record of stream, or -1.
static long find_stream(FILE *stream) {
  IoState &io = kel_current->io;
  for (unsigned long i = 0; i < io.num_open; i++)
    if (io.open_streams[i].stream == stream) return (long)i;
  return -1;
}

static int is_live_stream(FILE *stream) {
  return stream == stdin || stream == stdout || find_stream(stream) >= 0;
}

static void push_stream(FILE *stream) { kel_pushusertag(stream, TAG_USERDATA); }

// The stream a handle argument names; anything but a live stream with tag 0
// (the success marker, a host's userdata, a closed stream) is refused.
static FILE *check_stream(ObjectHandle h, const char *fname) {
  FILE *stream = (FILE *)kel_getuserdata(h);
  kel_arg_check(kel_type(h) == TAG_USERDATA && stream != nullptr && is_live_stream(stream), fname);
  return stream;
}

// Whether what the output stream holds has reached the system: a write that
// failed earlier (the error flag) or the flush now.  A loss is reported once.
static bool flushed(FILE *stream) {
  bool ok = fflush(stream) == 0 && !ferror(stream);
  if (!ok) clearerr(stream);
  return ok;
}

// Standard input and output stay open for the whole process; closing the
// current stream makes the standard one current again.  False when buffered
// output could not be written (errno tells why).
static bool closefile(FILE *stream) {
  IoState &io = kel_current->io;
  if (stream == stdin) return true;
  if (stream == stdout) return flushed(stdout);
  if (stream == io.kel_infile) io.kel_infile = stdin;
  if (stream == io.kel_outfile) io.kel_outfile = stdout;
  long i = find_stream(stream);
  if (i < 0) return true;
  int from_command = io.open_streams[i].from_command;
  io.open_streams[i] = io.open_streams[--io.num_open];
  bool ok = flushed(stream);
  int error = errno;
  int status = from_command ? pclose(stream) : fclose(stream);
  if (!ok) {
    errno = error;
    return false;
  }
  return status != -1 && (from_command || status == 0);
}

// Success marker, or nil and the system's description of errno.
static void pushresult(int ok) {
  if (ok) {
    kel_pushusertag(nullptr, TAG_USERDATA);
  } else {
    int error = errno;
    kel_pushnil();
    kel_pushstring(strerror(error));
  }
}

// A WebAssembly build runs where no process can be started (a page, or node
// standing in for one in the tests): commands fail there as they fail on a
// system that cannot start the shell, with the system's own results.
#ifdef __EMSCRIPTEN__
static FILE *open_command(const char *, const char *) {
  errno = ENOSYS;
  return nullptr;
}
static int run_command(const char *) {
  errno = ENOSYS;
  return -1;
}
#else
static FILE *open_command(const char *command, const char *mode) { return popen(command, mode); }
static int run_command(const char *command) { return system(command); }
#endif

// Opens a file, or a command when the name begins with `|'.  The child of a
// command shares our standard output, so what is buffered goes out first.
static FILE *open_named(const char *name, const char *file_mode, const char *pipe_mode) {
  if (name[0] != '|') {
    FILE *stream = fopen(name, file_mode);
    // A directory opens for reading on this system, then fails every read.
    struct stat st;
    if (stream != nullptr && fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
      fclose(stream);
      errno = EISDIR;
      return nullptr;
    }
    if (stream != nullptr) record_stream(stream, 0);
    return stream;
  }
  fflush(nullptr);
  FILE *stream = open_command(name + 1, pipe_mode);
  if (stream != nullptr) record_stream(stream, 1);
  return stream;
}

// ---- switching streams ------------------------------------------------------

// The output stops being current: what it holds must reach the system, or
// the switch reports the loss (it still takes place).
static bool leave_output(FILE *previous) {
  IoState &io = kel_current->io;
  return previous == io.kel_outfile || flushed(previous);
}

// Whether readfrom or writeto opened the stream (and so closes it when it
// stops being current through them).
static bool switched_stream(FILE *stream) {
  long i = find_stream(stream);
  return i >= 0 && kel_current->io.open_streams[i].switched;
}

// readfrom and writeto: no argument closes the current stream, a handle
// becomes current, a name (or "|command") is opened and becomes current.
// A stream that one of them opened is closed when another replaces it, so
// that a script switching between files leaves none open; its handle is
// refused from then on, as a closed stream's is.  Output whose buffered
// data could not be written gives nil and the system's message instead of
// the handle.
static void switch_stream(FILE **current, const char *fname, const char *mode) {
  IoState &io = kel_current->io;
  ObjectHandle f = kel_getparam(1);
  FILE *previous = *current;
  bool output = current == &io.kel_outfile;
  if (f == NOOBJECT) {
    if (!closefile(*current) && output) {
      pushresult(0);
      return;
    }
  } else {
    if (kel_type(f) >= TAG_USERDATA) {
      *current = check_stream(f, fname);
    } else {
      FILE *stream = open_named(kel_check_string(1, fname), mode, mode);
      if (stream == nullptr) {
        pushresult(0);
        return;
      }
      io.open_streams[find_stream(stream)].switched = true;
      *current = stream;
    }
    bool left = !output || leave_output(previous);
    if (previous != *current && switched_stream(previous)) left = closefile(previous) && left;
    if (!left && output) {
      pushresult(0);
      return;
    }
  }
  push_stream(*current);
}

static void io_readfrom(void) { switch_stream(&kel_current->io.kel_infile, "readfrom", "r"); }

static void io_writeto(void) { switch_stream(&kel_current->io.kel_outfile, "writeto", "w"); }

// Like writeto, but hands back the output that was current before, so that
// the caller can restore it by passing it back.
static void io_writetox(void) {
  IoState &io = kel_current->io;
  ObjectHandle f = kel_getparam(1);
  FILE *previous = io.kel_outfile;
  if (f == NOOBJECT) {
    if (closefile(io.kel_outfile)) kel_pushnil();
    else pushresult(0);
    return;
  }
  if (kel_type(f) >= TAG_USERDATA) {
    io.kel_outfile = check_stream(f, "writetox");
  } else {
    FILE *stream = open_named(kel_check_string(1, "writetox"), "w", "w");
    if (stream == nullptr) {
      pushresult(0);
      return;
    }
    io.kel_outfile = stream;
  }
  if (!leave_output(previous)) {
    pushresult(0);
    return;
  }
  push_stream(previous);
}

static void io_appendto(void) {
  IoState &io = kel_current->io;
  const char *name = kel_check_string(1, "appendto");
  FILE *stream = fopen(name, "a");
  if (stream == nullptr) {
    pushresult(0);
    return;
  }
  record_stream(stream, 0);
  FILE *previous = io.kel_outfile;
  io.kel_outfile = stream;
  if (!leave_output(previous)) {
    pushresult(0);
    return;
  }
  push_stream(stream);
}

// ---- reading and writing ----------------------------------------------------

// A read from a terminal or a pipe waits as long as no input comes.  Where
// the system lets the library see that the stream holds no byte of its own,
// the wait is made in short slices of waiting for the descriptor, with a
// look at the interrupt between them, so that a limit (a time limit, an
// interrupt request, Ctrl-C) stops a read that waits.
#if defined(__GLIBC__) && !defined(__EMSCRIPTEN__)
static bool holds_input(FILE *f) { return f->_IO_read_ptr < f->_IO_read_end; }

static void wait_for_input(FILE *f) {
  if (holds_input(f)) return;
  int fd = fileno(f);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return;
  constexpr int SLICE_MS = 10;
  for (;;) {
    struct pollfd wait = {fd, POLLIN, 0};
    int ready = poll(&wait, 1, SLICE_MS);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return; // input, its end or an error: getc tells
    kelI_pollnow();
  }
}
#else
static void wait_for_input(FILE *) {}
#endif

static int read_byte(FILE *f) {
  wait_for_input(f);
  return getc(f);
}

// Walks the read pattern over the current input one byte at a time, never
// backtracking: at most one byte is held between items, and a byte still held
// when the walk ends goes back to the stream for the next read.
static void io_read(void) {
  IoState &io = kel_current->io;
  const char *p = kel_opt_string(1, "[^\n]*{\n}", "read");
  int held = 0, holding = 0, at_end = 0, skipping = 0, stopped = 0;
  kelI_addchar(0);
  while (*p != '\0') {
    if (*p == '{') {
      skipping = 1;
      p++;
      continue;
    }
    if (*p == '}') {
      skipping = 0;
      p++;
      continue;
    }
    const char *after = item_end(p);
    if (!holding && !at_end) {
      // A zero byte cannot be part of a string: it is consumed and kept
      // nowhere, so that what follows it is read as if it were absent
      // (taken as a byte that never matches, it would end every read there).
      int c;
      do c = read_byte(io.kel_infile);
      while (c == 0);
      if (c == EOF)
        at_end = 1;
      else
        held = c, holding = 1;
    }
    int matched = holding && singlematch((signed char)held, p);
    if (matched) {
      if (!skipping) kelI_addchar(held);
      holding = 0;
    }
    if (*after == '*') {
      if (!matched) p = after + 1; // a match stays on the item for the next byte
    } else if (*after == '?') {
      p = after + 1;
    } else if (matched) {
      p = after;
    } else {
      stopped = 1;
      break;
    }
  }
  if (holding) ungetc(held, io.kel_infile);
  const char *text = kelI_addchar(0);
  // Nothing kept and a plain item failed: there was nothing to read.
  if (text[0] != '\0' || !stopped) kel_pushstring(text);
}

// Every argument is checked even after a write has failed, so that a bad
// argument is reported whatever the state of the stream.
static void io_write(void) {
  IoState &io = kel_current->io;
  int ok = 1, error = 0;
  for (int n = 1; kel_getparam(n) != NOOBJECT; n++) {
    const char *s = kel_opt_string(n, nullptr, "write");
    errno = 0;
    if (ok && fputs(s, io.kel_outfile) == EOF) {
      ok = 0;
      // Some C libraries refuse a write to a stream opened only for
      // reading without saying why: that is a descriptor not open for it.
      error = errno != 0 ? errno : EBADF;
    }
  }
  errno = error;
  pushresult(ok);
}

// ---- system services --------------------------------------------------------

static void io_execute(void) {
  const char *command = kel_check_string(1, "execute");
  fflush(nullptr); // the command writes to the same standard output
  kel_pushnumber((Number)run_command(command));
}

static void io_remove(void) {
  pushresult(remove(kel_check_string(1, "remove")) == 0);
}

static void io_rename(void) {
  const char *from = kel_check_string(1, "rename");
  const char *to = kel_check_string(2, "rename");
  pushresult(rename(from, to) == 0);
}

// A name that only becomes known is free for anyone to take before the
// caller creates it; so the file is created here, private to this user, and
// its name is returned with the file already in place.
static void io_tmpname(void) {
  const char *folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
  size_t length = strlen(folder);
  kelI_addchar(0);
  addstr(folder);
  if (folder[length - 1] != '/') kelI_addchar('/');
  addstr("kelXXXXXX");
  char *name = kelI_addchar(0);
  int fd = mkstemp(name);
  if (fd < 0) {
    kel_pushnil();
    return;
  }
  fchmod(fd, S_IRUSR | S_IWUSR);
  close(fd);
  kel_pushstring(name);
}

static void io_getenv(void) {
  kel_pushstring(getenv(kel_check_string(1, "getenv")));
}

static void io_date(void) {
  char text[8192];
  const char *format = kel_opt_string(1, "%c", "date");
  time_t now = time(nullptr);
  struct tm parts;
  struct tm *local = localtime_r(&now, &parts);
  // strftime answers 0 both for an empty result and for one that does not fit.
  if (local == nullptr || strftime(text, sizeof text, format, local) == 0)
    kel_error("invalid `date' format");
  kel_pushstring(text);
}

static void io_exit(void) {
  ObjectHandle h = kel_getparam(1);
  int status = 1;
  if (kel_isnumber(h)) {
    double n = kel_getnumber(h);
    // A status outside the int range (or not a number) is no status: 1.
    if (n > -2147483649.0 && n < 2147483648.0) status = (int)n;
  }
  KelState *S = kel_current;
  if (S->errors.tools.exit != nullptr) S->errors.tools.exit(S, status); // a profile, say, is written first
  exit(status);
}

// Reads lines from standard input and runs each as a chunk until "cont" or
// the end of input.  Each line's results are released before the next.
static void io_debug(void) {
  char line[250];
  for (;;) {
    fputs("kel_debug> ", stderr);
    fflush(stderr);
    if (fgets(line, sizeof line, stdin) == nullptr) return;
    if (strcmp(line, "cont\n") == 0) return;
    kel_beginblock();
    kel_dostring(line);
    kel_endblock();
  }
}

// ---- the error report ---------------------------------------------------------

void errorfb(void) {
  const char *message = kel_opt_string(1, "(no messsage)", "print_stack");
  fprintf(stderr, "kel: %s\n", message);
  kel_printstack(stderr);
}

static const LibraryEntry iolib[15] = {
    {"readfrom", io_readfrom}, {"writeto", io_writeto},   {"writetox", io_writetox},
    {"appendto", io_appendto}, {"read", io_read},         {"write", io_write},
    {"execute", io_execute},   {"remove", io_remove},     {"rename", io_rename},
    {"tmpname", io_tmpname},   {"getenv", io_getenv},     {"date", io_date},
    {"exit", io_exit},         {"debug", io_debug},       {"print_stack", errorfb},
};

} // namespace kel

using namespace kel;

// A function named the way a reader finds it: by its global, by its
// fallback, or by where it was defined.
std::string kel::kelI_functionname(ObjectHandle func) {
  const char *name = nullptr;
  const char *kind = kel_getobjname(func, &name);
  if (kind == nullptr || name == nullptr) kind = "";
  if (strcmp(kind, "global") == 0) return std::string("function ") + name;
  if (strcmp(kind, "fallback") == 0) return std::string("`") + name + "' fallback";
  const char *file = "?";
  int line = 0;
  kel_funcinfo(func, &file, &line);
  if (line == 0) return std::string("main of ") + file;
  if (line < 0) return file;
  char where[24]; // std::to_string would export a symbol of its own from the shared library
  snprintf(where, sizeof where, ":%d)", line);
  return std::string("function (") + file + where;
}

// One line per active function, innermost first.
extern "C" void kel_printstack(FILE *stream) {
  fputs("Active Stack:\n", stream);
  ObjectHandle func;
  for (int level = 0; (func = kel_stackedfunction(level)) != NOOBJECT; level++) {
    fprintf(stream, "\t%s", kelI_functionname(func).c_str());
    int current = kel_currentline(func);
    if (current > 0) fprintf(stream, " at line %d", current);
    fputc('\n', stream);
  }
}

void kel::kelI_openio(IoState &io) {
  io = IoState{};
  io.kel_infile = stdin;
  io.kel_outfile = stdout;
}

void kel::kelI_closeio(IoState &io) {
  while (io.num_open > 0) {
    StreamRecord &r = io.open_streams[--io.num_open];
    fflush(r.stream);
    if (r.from_command)
      pclose(r.stream);
    else
      fclose(r.stream);
  }
  kelI_free(io.open_streams);
  io.open_streams = nullptr;
}

extern "C" void iolib_open(void) {
  IoState &io = api_state()->io;
  io.kel_infile = stdin;
  io.kel_outfile = stdout;
  kelI_openlib(iolib, 15);
  kel_setfallback("error", errorfb);
}
