// Line coverage.  Each main function about to run brings its functions:
// each gets a counter per line of its line instructions, attached to its
// record, which the loop adds to as the lines run (no call per line).  The
// lines that hold code, found in its line instructions, are the ones
// reported.  A function record's address may come back for another
// function (a main function lives on its runner's frame), so a record
// registered again gets new counters; the old ones stay for the file.
#include "tools/coverage.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <deque>
#include <map>
#include <vector>
#include "compiler/lexer.h"
#include "runtime/state.h"
#include "runtime/values.h"
#include "tools/debuginfo.h"

namespace kel {

namespace {

struct Counted {
  std::string file; // its source as an absolute path; "" for none
  int first;        // its first line with a line instruction
  std::vector<int> lines; // that hold code
  std::vector<uint64_t> hits; // by line - first
};

struct CoverageRecord {
  std::string path; // of the tracefile
  std::deque<Counted> functions;
};

CoverageRecord *record_of(KelState *S) { return (CoverageRecord *)S->errors.tools.record; }

// A line instruction that holds no code (see code_lines) is counted too,
// but not reported.
void enter(CoverageRecord *c, TFunc *f) {
  Counted &k = c->functions.emplace_back();
  k.file = source_path(f->file_name);
  k.lines = code_lines(f);
  std::vector<int> events = line_events(f);
  k.first = events.empty() ? 0 : events.front();
  k.hits.assign(events.empty() ? 0 : (size_t)(events.back() - k.first + 1), 0);
  attach_line_counts(f, k.hits.data(), k.first, (int)k.hits.size());
}

void on_run(KelState *S, TFunc *main) {
  CoverageRecord *c = record_of(S);
  each_function(main, [c](TFunc *f) { enter(c, f); });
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
  release_line_counts(S);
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
  kelI_countinglines(S, ToolHooks::LINES_RUN);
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
