// The code as the tools read it: line instructions and function operands
// found by walking the bytecode, and sources compiled apart for their lines.
#include "tools/debuginfo.h"
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <algorithm>
#include "bytecode/codewalk.h"
#include "chunk/format.h"
#include "chunk/undump.h"
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "compiler/parser.h"
#include "runtime/state.h"
#include "vm/entry.h"
#include "vm/errors.h"

namespace kel {

// Calls visit(opcode, operand) for every instruction of f with an operand
// of the given kind; the walk stops at a byte that decodes to nothing.
template <class Visit>
static void each_operand(const TFunc *f, char kind, Visit visit) {
  for (int pc = 0; pc < f->code_size;) {
    int length = chunk_decode(f->code, pc, f->code_size);
    if (length == 0) break;
    chunk_operands(f->code, pc, [&](char k, int at) {
      if (k == kind) visit(f->code + at);
    });
    pc += length;
  }
}

// A line instruction that another follows at once holds no code: the
// first one of a source compiled after another with line records on
// carries that source's last line (the lexer keeps it from one compilation
// to the next), and the next token's line comes right after it.
std::vector<int> code_lines(const TFunc *f) {
  std::vector<int> lines;
  for (int pc = 0; pc < f->code_size;) {
    int length = chunk_decode(f->code, pc, f->code_size);
    if (length == 0) break;
    int next = pc + length;
    if (f->code[pc] == OP_SETLINE && next < f->code_size && f->code[next] != OP_SETLINE)
      lines.push_back(read_word(f->code + pc + 1));
    pc = next;
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

std::vector<int> line_events(const TFunc *f) {
  std::vector<int> lines;
  each_operand(f, 'L', [&](const unsigned char *operand) { lines.push_back(read_word(operand)); });
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

void each_defined_function(TFunc *main, void (*visit)(TFunc *, void *), void *context) {
  each_operand(main, 'P', [&](const unsigned char *operand) {
    TFunc *f = kelI_funcfromref(read_funcref(operand));
    if (f != nullptr && f != main) visit(f, context);
  });
}

void release_line_counts(KelState *S) {
  S->errors.tools.counting = ToolHooks::LINES_UNCOUNTED;
  for (TFunc *f = S->functions.function_root; f != nullptr; f = f->next_function) attach_line_counts(f, nullptr, 0, 0);
}

std::string source_path(const char *file_name) {
  char resolved[PATH_MAX];
  struct stat info;
  if (file_name == nullptr || realpath(file_name, resolved) == nullptr || stat(resolved, &info) != 0 ||
      !S_ISREG(info.st_mode))
    return "";
  return resolved;
}

static void add_lines(std::vector<int> *lines, TFunc *main) {
  each_function(main, [&](TFunc *f) {
    std::vector<int> more = code_lines(f);
    lines->insert(lines->end(), more.begin(), more.end());
  });
}

// In a state of its own, so that nothing of the compile (the names it
// interns, an error report) reaches the state being debugged.
bool file_code_lines(const char *path, std::vector<int> *lines, std::string *message) {
  lines->clear();
  KelState *S = kel_newstate();
  KelState *previous = kel_setstate(S);
  kelI_toolrecords();
  FILE *f = kel_openfile(path);
  bool compiled = f != nullptr;
  if (f == nullptr) {
    *message = "cannot read the file";
  } else if (int c = fgetc(f); ungetc(c, f), c == CHUNK_ID) {
    compiled = kelI_quietly([&] {
      while (TFunc *m = kelI_undump1(f)) {
        add_lines(lines, m);
        kelI_releasechunk(m);
        kelI_freefunc(m);
      }
    }, message);
  } else {
    if (c == '#')
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    TFunc main;
    kelI_initTFunc(&main);
    main.file_name = S->input.kel_parsedfile;
    compiled = kelI_compilequietly(&main, message);
    if (compiled) add_lines(lines, &main);
    kelI_releasechunk(&main);
    kelI_freebody(&main);
  }
  if (f != nullptr) kel_closefile();
  kel_setstate(previous);
  kel_closestate(S);
  std::sort(lines->begin(), lines->end());
  lines->erase(std::unique(lines->begin(), lines->end()), lines->end());
  return compiled;
}

} // namespace kel
