// kelc: the Kel compiler.  Compiles each source without running it and
// writes one binary chunk per source, back to back, to one output file; it
// can also only check the syntax, and list the compiled code.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "kel.h"
#include "chunk/dump.h"
#include "chunk/format.h"
#include "compiler/input.h"
#include "compiler/parser.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "vm/errors.h"

#include "runtime/state.h"

using namespace kel;

static const char *USAGE = "usage: kelc [-o OUT] [-s] [-p] [-l] SOURCE...\n";

struct Options {
  const char *output = "kelc.out";
  int swap = 0;       // -s: the other byte order
  int parse_only = 0; // -p: write nothing
  int list = 0;       // -l
  std::vector<const char *> sources;
};

static bool parse_options(int argc, char **argv, Options *o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
    const char *a = argv[i];
    if (strcmp(a, "--") == 0) {
      i++;
      break;
    }
    if (strcmp(a, "-o") == 0) {
      if (++i == argc) return false;
      o->output = argv[i];
    } else if (strcmp(a, "-s") == 0) {
      o->swap = 1;
    } else if (strcmp(a, "-p") == 0) {
      o->parse_only = 1;
    } else if (strcmp(a, "-l") == 0) {
      o->list = 1;
    } else {
      return false;
    }
  }
  for (; i < argc; i++) o->sources.push_back(argv[i]);
  return !o->sources.empty();
}

// The output file while it is being written, removed again when an error
// cuts the writing short; only a regular file, never a device such as
// /dev/full that the output was sent to.
static const char *partial_output = nullptr;

[[noreturn]] static void fail(const std::string &message) {
  kel_error(message.c_str());
  throw KelUnwind{}; // kel_error does not return; this tells the compiler so
}

// A failure of the system: the message and its reason.
[[noreturn]] static void fail_system(const std::string &message) {
  fail(message + ": " + strerror(errno));
}

// Every report of this program, compile errors included, names it.
static void report(void) {
  const char *message = kel_getstring(kel_getparam(1));
  fprintf(stderr, "kelc: %s\n", message != nullptr ? message : "unknown error");
}

// The files the sources were read from, so that the output never overwrites one.
struct FileId {
  dev_t device;
  ino_t inode;
  const char *source;
};

static void free_chunk(TFunc *main) {
  kelI_releasechunk(main);
  kelI_freefunc(main);
}

// Compiles one source ("-": standard input) into a new main function record.
// The first line is skipped when it begins with `#', as the driver does.
static TFunc *compile(const char *source, std::vector<FileId> *inputs) {
  const char *name = strcmp(source, "-") == 0 ? nullptr : source;
  FILE *f = kel_openfile(name);
  if (f == nullptr) fail_system("cannot open file `" + std::string(source) + "'");
  struct Input {
    ~Input() { kel_closefile(); }
  } input;
  struct stat st;
  if (fstat(fileno(f), &st) == 0) inputs->push_back({st.st_dev, st.st_ino, source});
  int c = getc(f);
  if (c == CHUNK_ID) fail("`" + std::string(source) + "' is a binary chunk already");
  if (c == '#') {
    while ((c = getc(f)) != EOF && c != '\n') {
    }
  } else if (c != EOF) {
    ungetc(c, f);
  }
  TFunc *function = (TFunc *)kelI_realloc(nullptr, sizeof(TFunc));
  kelI_initTFunc(function);
  struct Partial { // a compile error abandons the record and what it holds
    TFunc *function;
    ~Partial() {
      if (function != nullptr) free_chunk(function);
    }
  } partial{function};
  function->file_name = kel_current->input.kel_parsedfile;
  kel_parse(function);
  partial.function = nullptr;
  return function;
}

// Refuses an output that is one of the sources: writing it would destroy the source.
static void check_output(const char *output, const std::vector<FileId> &inputs) {
  struct stat st;
  if (stat(output, &st) != 0) return; // a new file
  for (const FileId &in : inputs)
    if (in.device == st.st_dev && in.inode == st.st_ino)
      fail("output file `" + std::string(output) + "' is the source `" + in.source + "'");
}

// A compile error is reported ("kelc: MESSAGE") and ends the run with status 1.
static void run(const Options &o) {
  struct Chunks : std::vector<TFunc *> {
    ~Chunks() {
      for (TFunc *f : *this) free_chunk(f);
    }
  } chunks;
  std::vector<FileId> inputs;
  for (const char *source : o.sources) chunks.push_back(compile(source, &inputs));
  if (o.list)
    for (TFunc *f : chunks) kelI_listchunk(stdout, f);
  if (o.parse_only) return;
  check_output(o.output, inputs);
  FILE *out = fopen(o.output, "wb");
  if (out == nullptr) fail_system("cannot open output file `" + std::string(o.output) + "'");
  struct stat st;
  if (fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode)) partial_output = o.output;
  for (TFunc *f : chunks) kelI_dump(out, f, o.swap);
  int failed = ferror(out);
  if (fclose(out) != 0 || failed) {
    int error = errno;
    if (partial_output != nullptr) remove(partial_output);
    partial_output = nullptr;
    errno = error;
    fail_system("cannot write output file `" + std::string(o.output) + "'");
  }
  partial_output = nullptr;
}

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    fputs(USAGE, stderr);
    return 1;
  }
  kel_setfallback("error", report);
  int status = kelI_protect([&] { run(options); });
  if (status != 0 && partial_output != nullptr) remove(partial_output);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "kelc: error writing standard output: %s\n", strerror(errno));
    status = 1;
  }
  return status;
}
