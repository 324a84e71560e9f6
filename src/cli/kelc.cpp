// kelc: the Kel compiler.  Compiles each source without running it and
// writes one binary chunk per source, back to back, to one output file, or
// as a C array that a host program compiles in and runs with kel_dobuffer;
// it can also only check the syntax, and list the compiled code.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <deque>
#include <string>
#include <vector>
#include "kel.h"
#include "chunk/dump.h"
#include "compiler/input.h"
#include "runtime/functions.h"
#include "vm/entry.h"
#include "vm/errors.h"

#include "runtime/state.h"

using namespace kel;

static const char *USAGE = "usage: kelc [-o OUT] [-s] [-p] [-l] [-c NAME] SOURCE...\n";
static const char *OPTIONS_TEXT =
    "Compiles each SOURCE (\"-\": standard input) without running it; the chunks\n"
    "go back to back to one file, which kel runs as it runs a script.\n"
    "  -o OUT   write to OUT (default kelc.out, or NAME.c with -c)\n"
    "  -s       write the other byte order\n"
    "  -p       only check the syntax: write nothing\n"
    "  -l       list the compiled code on standard output\n"
    "  -c NAME  write the chunks as C source: an array NAME of bytes and its\n"
    "           length NAME_size, for kel_dobuffer((const char *)NAME, NAME_size, ...)\n"
    "  -h       print this text and exit\n";

struct Options {
  const char *output = nullptr; // default: kelc.out, or NAME.c with -c
  int swap = 0;       // -s: the other byte order
  int parse_only = 0; // -p: write nothing
  int list = 0;       // -l
  int help = 0;       // -h
  const char *array = nullptr; // -c NAME
  std::vector<const char *> sources;
};

// A C identifier: the name of the array -c writes.
static bool is_identifier(const char *name) {
  if (!(isalpha((unsigned char)name[0]) || name[0] == '_')) return false;
  for (const char *p = name; *p; p++)
    if (!(isalnum((unsigned char)*p) || *p == '_')) return false;
  return true;
}

static bool parse_options(int argc, char **argv, Options *o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
    const char *a = argv[i];
    if (strcmp(a, "--") == 0) {
      i++;
      break;
    }
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      o->help = 1;
      return true;
    } else if (strcmp(a, "-o") == 0) {
      if (++i == argc) return false;
      o->output = argv[i];
    } else if (strcmp(a, "-c") == 0) {
      if (++i == argc || !is_identifier(argv[i])) return false;
      o->array = argv[i];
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

// Compiles one source ("-": standard input) into main, as the driver would
// before running it (a first line that begins with `#' skipped).
static void compile(const char *source, TFunc *main, std::vector<FileId> *inputs) {
  const char *name = strcmp(source, "-") == 0 ? nullptr : source;
  FILE *f = kel_openfile(name);
  if (f == nullptr) fail_system("cannot open file `" + std::string(source) + "'");
  struct Input {
    ~Input() { kel_closefile(); }
  } input;
  struct stat st;
  if (fstat(fileno(f), &st) == 0) inputs->push_back({st.st_dev, st.st_ino, source});
  if (kelI_sniffstream(f) == StreamHolds::CHUNK) fail("`" + std::string(source) + "' is a binary chunk already");
  kelI_compilemain(main);
}

// The chunks as C source: the bytes of the array, a dozen to a line.
static void write_array(FILE *out, const char *name, std::deque<MainFunction> &chunks, int swap) {
  char *bytes = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&bytes, &size);
  if (memory == nullptr) fail_system("cannot write the chunk");
  struct Memory {
    FILE *stream;
    char **bytes;
    ~Memory() {
      if (stream != nullptr) fclose(stream);
      free(*bytes);
    }
  } held{memory, &bytes};
  for (MainFunction &f : chunks) kelI_dump(memory, &f.record, swap);
  fclose(memory);
  held.stream = nullptr;
  fprintf(out, "/* A Kel chunk compiled by kelc: run it with\n");
  fprintf(out, "   kel_dobuffer((const char *)%s, %s_size, \"%s\"). */\n", name, name, name);
  fprintf(out, "#include <stddef.h>\n\nconst unsigned char %s[] = {", name);
  for (size_t i = 0; i < size; i++)
    fprintf(out, "%s0x%02x,", i % 12 == 0 ? "\n  " : " ", (unsigned char)bytes[i]);
  fprintf(out, "\n};\nconst size_t %s_size = sizeof %s;\n", name, name);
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
  std::deque<MainFunction> chunks; // freed however the run ends (a deque never moves them)
  std::vector<FileId> inputs;
  for (const char *source : o.sources) compile(source, &chunks.emplace_back().record, &inputs);
  if (o.list)
    for (MainFunction &f : chunks) kelI_listchunk(stdout, &f.record);
  if (o.parse_only) return;
  std::string output = o.output != nullptr ? o.output : o.array != nullptr ? std::string(o.array) + ".c" : "kelc.out";
  check_output(output.c_str(), inputs);
  FILE *out = fopen(output.c_str(), "wb");
  if (out == nullptr) fail_system("cannot open output file `" + output + "'");
  struct stat st;
  if (fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode)) partial_output = output.c_str();
  if (o.array != nullptr) write_array(out, o.array, chunks, o.swap);
  else
    for (MainFunction &f : chunks) kelI_dump(out, &f.record, o.swap);
  int failed = ferror(out);
  if (fclose(out) != 0 || failed) {
    int error = errno;
    if (partial_output != nullptr) remove(partial_output);
    partial_output = nullptr;
    errno = error;
    fail_system("cannot write output file `" + output + "'");
  }
  partial_output = nullptr;
}

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    fputs(USAGE, stderr);
    return 1;
  }
  if (options.help) {
    fputs(USAGE, stdout);
    fputs(OPTIONS_TEXT, stdout);
    return 0;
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
