// Line coverage.  Each main function about to run brings its functions:
// each gets a counter per line that holds code, found in its line
// instructions.  The line hook counts the line in the function that runs
// it.  Most lines are the line of one function's line instructions only:
// a table by line names that function, so that the hook need not look for
// the running function on the stack; a line that several functions have
// is found the slow way.  A function record's address may come back for
// another function (a main function lives on its runner's frame), so a
// record registered again starts new counters; the old ones stay for the
// file.
#include "tools/coverage.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>
#include "compiler/lexer.h"
#include "runtime/state.h"
#include "runtime/values.h"
#include "tools/debuginfo.h"

namespace kel {

namespace {

constexpr uint64_t NOT_CODE = ~0ull;

struct Counted {
  std::string file; // its source as an absolute path; "" for none
  int first;        // its first line with code
  std::vector<int> lines;
  std::vector<uint64_t> hits; // by line - first
};

// In the table by line: the lines of several functions.
Counted *const SEVERAL = (Counted *)&SEVERAL;

struct CoverageRecord {
  std::string path; // of the tracefile
  std::deque<Counted> functions;
  std::vector<Counted *> by_line; // the one function with line instructions there, or SEVERAL
  std::unordered_map<const TFunc *, Counted *> by_function;
  const TFunc *last = nullptr; // most lines run where the line before ran
  Counted *last_counted = nullptr;
};

CoverageRecord *record_of(KelState *S) { return (CoverageRecord *)S->errors.tools.record; }

Counted *enter(CoverageRecord *c, const TFunc *f) {
  Counted &k = c->functions.emplace_back();
  k.file = source_path(f->file_name);
  k.lines = code_lines(f);
  k.first = k.lines.empty() ? 0 : k.lines.front();
  // Lines between that hold no code in it keep NOT_CODE: a line
  // instruction that holds none (see code_lines) is not counted.
  k.hits.assign(k.lines.empty() ? 0 : k.lines.back() - k.first + 1, NOT_CODE);
  for (int line : k.lines) k.hits[(size_t)(line - k.first)] = 0;
  c->by_function[f] = &k;
  if (c->last == f) c->last = nullptr;
  for (int line : line_events(f)) {
    if ((size_t)line >= c->by_line.size()) c->by_line.resize((size_t)line + 1, nullptr);
    Counted *&owner = c->by_line[(size_t)line];
    owner = owner == nullptr ? &k : SEVERAL;
  }
  return &k;
}

void on_run(KelState *S, TFunc *main) {
  CoverageRecord *c = record_of(S);
  each_function(main, [c](TFunc *f) { enter(c, f); });
}

void count(Counted *k, int line) {
  size_t i = (size_t)(line - k->first);
  if (i < k->hits.size() && k->hits[i] != NOT_CODE) k->hits[i]++;
}

void count_line(int line) {
  KelState *S = kel_current;
  CoverageRecord *c = record_of(S);
  if ((size_t)line < c->by_line.size() && c->by_line[(size_t)line] != SEVERAL) {
    if (Counted *k = c->by_line[(size_t)line]) count(k, line);
    return; // (a line of no function that coverage knows is one it never saw compiled)
  }
  const Object *slot = innermost_function(S->stack);
  if (slot == nullptr || slot->tag != TAG_FRAME) return;
  const TFunc *f = fvalue(slot);
  if (f != c->last) {
    auto found = c->by_function.find(f);
    // A function made before coverage started is counted from now on.
    c->last_counted = found != c->by_function.end() ? found->second : enter(c, f);
    c->last = f;
  }
  count(c->last_counted, line);
}

// One record per source file, in the order the files were first compiled;
// a line that several functions (or several compilations) hold sums them.
bool write_tracefile(const CoverageRecord &c, std::string *error) {
  std::vector<std::string> order;
  std::map<std::string, std::map<int, uint64_t>> files;
  for (const Counted &k : c.functions) {
    if (k.file.empty() || k.lines.empty()) continue;
    auto &lines = files[k.file];
    if (lines.empty()) order.push_back(k.file);
    for (int line : k.lines) lines[line] += k.hits[(size_t)(line - k.first)];
  }
  FILE *out = fopen(c.path.c_str(), "w");
  if (out == nullptr) {
    *error = strerror(errno);
    return false;
  }
  for (const std::string &file : order) {
    const auto &lines = files[file];
    size_t hit = 0;
    fprintf(out, "TN:\nSF:%s\n", file.c_str());
    for (const auto &[line, count] : lines) {
      fprintf(out, "DA:%d,%llu\n", line, (unsigned long long)count);
      if (count > 0) hit++;
    }
    fprintf(out, "LF:%zu\nLH:%zu\nend_of_record\n", lines.size(), hit);
  }
  bool written = !ferror(out);
  if (fclose(out) != 0) written = false;
  if (!written) *error = strerror(errno != 0 ? errno : EIO);
  return written;
}

void detach(KelState *S) {
  delete record_of(S);
  S->errors.tools = ToolHooks{};
  S->errors.linehook = nullptr;
}

void on_exit(KelState *S, int) {
  std::string error;
  if (!write_tracefile(*record_of(S), &error))
    fprintf(stderr, "kel: cannot write the coverage file `%s' - %s\n", record_of(S)->path.c_str(), error.c_str());
  detach(S);
}

void on_close(KelState *S) { detach(S); }

} // namespace

bool coverage_start(const char *path) {
  KelState *S = api_state();
  if (S->errors.tools.record != nullptr) return false;
  CoverageRecord *c = new CoverageRecord;
  c->path = path;
  S->errors.tools.record = c;
  S->errors.tools.run = on_run;
  S->errors.tools.exit = on_exit;
  S->errors.tools.close = on_close;
  S->errors.tools.hooks_unframed = true; // it only counts
  S->errors.linehook = count_line;
  kelI_toolrecords();
  return true;
}

bool coverage_finish(std::string *error) {
  KelState *S = api_state();
  CoverageRecord *c = record_of(S);
  if (c == nullptr || S->errors.tools.run != on_run) {
    *error = "coverage is not running";
    return false;
  }
  bool written = write_tracefile(*c, error);
  detach(S);
  return written;
}

} // namespace kel
