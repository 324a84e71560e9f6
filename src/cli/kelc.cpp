// kelc: the Kel compiler.  Compiles each source without running it and
// writes one binary chunk per source, back to back, to one output file; it
// can also only check the syntax, and list the compiled code.
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "kel.h"
#include "chunk/dump.h"
#include "compiler/input.h"
#include "compiler/parser.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "vm/errors.h"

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
// cuts the writing short.
static const char *partial_output = nullptr;

[[noreturn]] static void fail(const std::string &message) {
  kel_error(message.c_str());
  throw KelUnwind{}; // kel_error does not return; this tells the compiler so
}

// Compiles one source ("-": standard input) into a new main function record.
// The first line is skipped when it begins with `#', as the driver does.
static TFunc *compile(const char *source) {
  const char *name = strcmp(source, "-") == 0 ? nullptr : source;
  FILE *f = kel_openfile(name);
  if (f == nullptr) fail("cannot open file `" + std::string(source) + "'");
  int c = getc(f);
  if (c == 27) {
    kel_closefile();
    fail("`" + std::string(source) + "' is a binary chunk already");
  }
  if (c == '#') {
    while ((c = getc(f)) != EOF && c != '\n') {
    }
  } else if (c != EOF) {
    ungetc(c, f);
  }
  TFunc *function = (TFunc *)kelI_realloc(nullptr, sizeof(TFunc));
  kelI_initTFunc(function);
  function->file_name = kel_parsedfile;
  kel_parse(function);
  function->file_name = kel_parsedfile;
  kel_closefile();
  return function;
}

// Everything runs under one error target: a compile error is reported by the
// default error fallback ("kel: MESSAGE") and ends the run with status 1.
static int run(const Options &o) {
  std::vector<TFunc *> chunks;
  for (const char *source : o.sources) chunks.push_back(compile(source));
  if (o.list)
    for (TFunc *f : chunks) kelI_listchunk(stdout, f);
  if (o.parse_only) return 0;
  FILE *out = fopen(o.output, "wb");
  if (out == nullptr) fail("cannot open output file `" + std::string(o.output) + "'");
  partial_output = o.output;
  for (TFunc *f : chunks) kelI_dump(out, f, o.swap);
  int closed = fclose(out);
  partial_output = nullptr;
  if (closed != 0) {
    remove(o.output);
    fail("cannot write output file `" + std::string(o.output) + "'");
  }
  return 0;
}

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    fputs(USAGE, stderr);
    return 1;
  }
  ErrorTarget target{errorJmp};
  errorJmp = &target;
  int status;
  try {
    status = run(options);
  } catch (KelUnwind &) {
    if (partial_output != nullptr) remove(partial_output);
    status = 1;
  }
  errorJmp = target.previous;
  fflush(stdout);
  return status;
}
