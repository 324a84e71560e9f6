// The language server's figures: bench_lsp KEL [LINES]
// - diagnostics: the time from sending a change of a LINES-line document
//   (5000 by default) to receiving its diagnostics, over 40 changes that in
//   turn break the document and mend it;
// - completion: the time of a completion request inside a function body of
//   that document, over 200 requests, with it alone open and again with ten;
// - memory: the server's resident and peak memory (VmRSS, VmHWM) once ten
//   such documents are open and checked.
// Times are of the whole round trip through the pipes, as an editor sees them.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>
#include "lsp_client.h"

using namespace lsp_test;
using Clock = std::chrono::steady_clock;

// A document that looks like real code: definitions with locals, tables,
// branches, loops, calls and comments, eleven lines a block.
static std::string document(int lines) {
  std::string text;
  for (int n = 0; lines > 0; n++, lines -= 11) {
    std::string i = std::to_string(n);
    text += "-- Block " + i + ": sums and formats.\n"
            "function f_" + i + "(a, b, ...)\n"
            "  local total = a + b\n"
            "  local t = {name = \"item " + i + "\", size = " + i + ", list = {1, 2, 3}}\n"
            "  if total > 10 then\n"
            "    t.big = strlen(t.name)\n"
            "  end\n"
            "  while total > 0 do total = total - 1 end\n"
            "  return format(\"%s %d\", t.name, total)\n"
            "end\n"
            "g_" + i + " = f_" + i + "(1, 2)\n";
  }
  return text;
}

static double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

static void report(const char *what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  printf("%-32s median %6.2f ms   90%% %6.2f ms   max %6.2f ms   (%zu)\n", what, times[times.size() / 2],
         times[times.size() * 9 / 10], times.back(), times.size());
}

static std::string status_line(pid_t pid, const char *field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, strlen(field), field) == 0) return line;
  return std::string(field) + " unknown";
}

static std::string open_params(const std::string &uri, const std::string &text) {
  return "{\"textDocument\":{\"uri\":" + quoted(uri) + ",\"languageId\":\"kel\",\"version\":1,\"text\":" +
         quoted(text) + "}}";
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_lsp KEL [LINES]\n");
    return 2;
  }
  int lines = argc > 2 ? atoi(argv[2]) : 5000;
  std::string text = document(lines);
  Client c;
  if (!c.start({argv[1], "--lsp"})) return 1;
  c.request("initialize", "{\"capabilities\":{}}");
  c.notify("initialized");
  c.notify("textDocument/didOpen", open_params("file:///bench/0.kel", text));
  c.wait_notification("textDocument/publishDiagnostics");
  printf("a document of %d lines, %zu bytes\n", lines, text.size());

  // Each change puts a stray "end" into the middle of the document, or takes it out.
  std::vector<double> checks;
  int middle = lines / 2 / 11 * 11 + 2; // the first line of a body
  for (int version = 2; version < 42; version++) {
    bool breaking = version % 2 == 0;
    std::string pos = "{\"line\":" + std::to_string(middle) + ",\"character\":0}";
    std::string end_pos = "{\"line\":" + std::to_string(middle) + ",\"character\":" + (breaking ? "0" : "4") + "}";
    Clock::time_point sent = Clock::now();
    c.notify("textDocument/didChange", "{\"textDocument\":{\"uri\":\"file:///bench/0.kel\",\"version\":" +
                                           std::to_string(version) + "},\"contentChanges\":[{\"range\":{\"start\":" +
                                           pos + ",\"end\":" + end_pos + "},\"text\":\"" +
                                           (breaking ? "end " : "") + "\"}]}");
    Value d = c.wait_notification("textDocument/publishDiagnostics");
    checks.push_back(milliseconds(Clock::now() - sent));
    size_t errors = at(d, "params.diagnostics") ? at(d, "params.diagnostics")->items.size() : 99;
    if (errors != (breaking ? 1u : 0u) || number_at(d, "params.version") != version) {
      fprintf(stderr, "bench_lsp: version %d: %zu diagnostics\n", version, errors);
      return 1;
    }
  }
  report("diagnostics", checks);

  std::string where = "{\"textDocument\":{\"uri\":\"file:///bench/0.kel\"},\"position\":{\"line\":" +
                      std::to_string(middle + 3) + ",\"character\":4}}";
  auto complete = [&](const char *what) {
    std::vector<double> completions;
    for (int i = 0; i < 200; i++) {
      Clock::time_point sent = Clock::now();
      Value r = c.request("textDocument/completion", where);
      completions.push_back(milliseconds(Clock::now() - sent));
      if (at(r, "result.items") == nullptr || at(r, "result.items")->items.empty()) {
        fprintf(stderr, "bench_lsp: no completion\n");
        return false;
      }
    }
    report(what, completions);
    return true;
  };
  if (!complete("completion")) return 1;

  for (int n = 1; n < 10; n++) {
    c.notify("textDocument/didOpen", open_params("file:///bench/" + std::to_string(n) + ".kel", text));
    c.wait_notification("textDocument/publishDiagnostics");
  }
  c.request("textDocument/hover", "{\"textDocument\":{\"uri\":\"file:///bench/9.kel\"},\"position\":"
                                  "{\"line\":1,\"character\":10}}");
  printf("ten documents open: %s, %s\n", status_line(c.pid, "VmRSS").c_str(), status_line(c.pid, "VmHWM").c_str());
  if (!complete("completion, ten documents open")) return 1;
  c.request("shutdown");
  c.notify("exit");
  return c.wait_exit();
}
