// kel --lsp driven over its standard input and output, as an editor drives
// it: whole sessions (open, edit, diagnostics that appear and clear,
// symbols, definitions, references, hover, completion, signature help,
// highlights, folding, shutdown), the protocol's errors for malformed
// input, and the bounds of the compile check.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include "lsp_client.h"

using namespace lsp_test;

namespace {

// A folder of its own for each test's files; the server's workspace.
struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/kel-lsp-XXXXXX";
    path = mkdtemp(name);
  }
  ~Folder() { system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string &name, const std::string &text) const {
    std::ofstream(path + "/" + name) << text;
    return path + "/" + name;
  }
  std::string uri(const std::string &name) const { return "file://" + path + "/" + name; }
};

struct Session : Client {
  Folder folder;
  explicit Session(const std::string &options = "{}") {
    EXPECT_TRUE(start({KEL_DRIVER, "--lsp"}));
    Value init = request("initialize", "{\"processId\":null,\"rootUri\":" + quoted("file://" + folder.path) +
                                           ",\"capabilities\":{\"textDocument\":{\"documentSymbol\":"
                                           "{\"hierarchicalDocumentSymbolSupport\":true}}},"
                                           "\"initializationOptions\":" + options + "}");
    EXPECT_EQ(text_at(init, "result.capabilities.positionEncoding"), "utf-16");
    notify("initialized");
  }
  void open(const std::string &name, const std::string &text) {
    notify("textDocument/didOpen", "{\"textDocument\":{\"uri\":" + quoted(folder.uri(name)) +
                                       ",\"languageId\":\"kel\",\"version\":1,\"text\":" + quoted(text) + "}}");
  }
  // A request about a position in a document.
  Value at_position(const std::string &method, const std::string &name, int line, int character,
                    const std::string &more = "") {
    return request(method, "{\"textDocument\":{\"uri\":" + quoted(folder.uri(name)) + "},\"position\":{\"line\":" +
                               std::to_string(line) + ",\"character\":" + std::to_string(character) + "}" + more +
                               "}");
  }
  Value diagnostics() { return wait_notification("textDocument/publishDiagnostics"); }
  void finish() {
    EXPECT_EQ(request("shutdown").get("result")->kind, kel::json::Kind::Null);
    notify("exit");
    EXPECT_EQ(wait_exit(), 0);
  }
};

// "line:character-line:character" of the range at a path, or "none".
std::string span_at(const Value &v, const std::string &path) {
  const Value *found = at(v, path);
  if (found == nullptr) return "none";
  const Value &range = *found;
  char text[64];
  snprintf(text, sizeof text, "%d:%d-%d:%d", (int)number_at(range, "start.line"),
           (int)number_at(range, "start.character"), (int)number_at(range, "end.line"),
           (int)number_at(range, "end.character"));
  return text;
}

std::vector<std::string> labels(const Value &items) {
  std::vector<std::string> all;
  for (const Value &item : items.items) all.push_back(text_at(item, "label"));
  return all;
}

bool has(const std::vector<std::string> &all, const std::string &one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

// What kel itself reports for a script in the folder, without "kel: " and
// the list of active functions: the diagnostic must say the same.
std::string kel_message(const Folder &folder, const std::string &name) {
  std::string command = "cd '" + folder.path + "' && " KEL_DRIVER " " + name + " 2>&1 >/dev/null";
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  pclose(p);
  if (out.compare(0, 5, "kel: ") == 0) out.erase(0, 5);
  size_t stack = out.find("\nActive Stack:");
  return stack == std::string::npos ? out : out.substr(0, stack);
}

const char *const SCRIPT = "-- Adds two numbers\n"          // 0
                           "-- and returns the sum.\n"        // 1
                           "function add(a, b)\n"             // 2
                           "  local sum = a + b\n"            // 3
                           "  return sum\n"                   // 4
                           "end\n"                            // 5
                           "\n"                               // 6
                           "Point = {x = 0, y = 0}\n"         // 7
                           "function Point:move(dx, dy)\n"    // 8
                           "  self.x = self.x + dx\n"         // 9
                           "end\n"                            // 10
                           "\n"                               // 11
                           "total = add(1, 2)\n"              // 12
                           "if total > 2 then\n"              // 13
                           "  local half = total / 2\n"       // 14
                           "  print(strsub(\"abc\", 2), half)\n" // 15
                           "end\n";                           // 16

TEST(LspSession, DiagnosticsAppearOnOpenAndClearAfterAnEdit) {
  Session s;
  std::string broken = "x = 1\nif x then\n  y = (1 +\nend\n";
  s.folder.file("broken.kel", broken);
  s.open("broken.kel", broken);
  Value d = s.diagnostics();
  ASSERT_EQ(at(d, "params.diagnostics")->items.size(), 1u);
  EXPECT_EQ(number_at(d, "params.version"), 1);
  EXPECT_EQ(span_at(d, "params.diagnostics.0.range"), "3:0-3:3"); // the "end" the compiler stopped at
  EXPECT_EQ(number_at(d, "params.diagnostics.0.severity"), 1);
  EXPECT_EQ(text_at(d, "params.diagnostics.0.message"), kel_message(s.folder, "broken.kel"));
  EXPECT_NE(text_at(d, "params.diagnostics.0.message").find("at line 4 in file broken.kel"), std::string::npos);

  // Incremental: ") " typed after "1 +", then a 2 before it.
  std::string uri = quoted(s.folder.uri("broken.kel"));
  s.notify("textDocument/didChange", "{\"textDocument\":{\"uri\":" + uri + ",\"version\":2},\"contentChanges\":["
           "{\"range\":{\"start\":{\"line\":2,\"character\":10},\"end\":{\"line\":2,\"character\":10}},\"text\":\")\"},"
           "{\"range\":{\"start\":{\"line\":2,\"character\":10},\"end\":{\"line\":2,\"character\":10}},\"text\":\" 2\"}]}");
  d = s.diagnostics();
  EXPECT_EQ(number_at(d, "params.version"), 2);
  EXPECT_TRUE(at(d, "params.diagnostics")->items.empty());

  // A whole new text, with an error of the lexer's.
  s.notify("textDocument/didChange", "{\"textDocument\":{\"uri\":" + uri + ",\"version\":3},"
           "\"contentChanges\":[{\"text\":\"a = 1\\nb = 1..2\\n\"}]}");
  d = s.diagnostics();
  EXPECT_EQ(span_at(d, "params.diagnostics.0.range"), "1:4-1:6");
  EXPECT_EQ(text_at(d, "params.diagnostics.0.message").substr(0, 14), "ambiguous synt");

  // The text as edited is what the server holds: a hover on b's line finds b.
  EXPECT_EQ(text_at(s.at_position("textDocument/hover", "broken.kel", 1, 0), "result.contents.value"),
            "```kel\nb\n```\nglobal");

  s.notify("textDocument/didClose", "{\"textDocument\":{\"uri\":" + uri + "}}");
  d = s.diagnostics();
  EXPECT_TRUE(at(d, "params.diagnostics")->items.empty());
  s.finish();
}

// Each source's first error, placed where kel's message puts it.
TEST(LspSession, DiagnosticsNameTheTokenTheCompilerStoppedAt) {
  struct Case {
    const char *source, *span, *message_start;
  } cases[] = {
      {"x = \"abc\ny = 1\n", "0:4-0:8", "syntax error"},          // a string cut by its line
      {"function f(..., a) end\n", "0:16-0:17", "invalid parameter list"},
      {"x = 1\n$foo\n", "1:0-1:4", "invalid pragma"},
      {"if x then\n  y = 1\n-- no end\n", "1:6-1:7", "syntax error"}, // at the end: the last token
      {"#!/usr/bin/env kel\nx = = 1\n", "1:4-1:5", "syntax error"},   // the first line is skipped
      {"x = 1e+\n", "0:4-0:7", "syntax error"},
  };
  Session s;
  for (const Case &c : cases) {
    s.folder.file("case.kel", c.source);
    s.open("case.kel", c.source);
    Value d = s.diagnostics();
    SCOPED_TRACE(c.source);
    ASSERT_EQ(at(d, "params.diagnostics")->items.size(), 1u);
    EXPECT_EQ(span_at(d, "params.diagnostics.0.range"), c.span);
    std::string message = text_at(d, "params.diagnostics.0.message");
    EXPECT_EQ(message.substr(0, strlen(c.message_start)), c.message_start);
    EXPECT_EQ(message, kel_message(s.folder, "case.kel"));
  }
  s.finish();
}

TEST(LspSession, CheckingNeverRunsTheScript) {
  Session s;
  s.open("effects.kel", "writeto(\"ran\") write(\"x\") writeto()\nexit(3)\n");
  EXPECT_TRUE(at(s.diagnostics(), "params.diagnostics")->items.empty());
  struct stat st;
  EXPECT_NE(stat((s.folder.path + "/ran").c_str(), &st), 0);
  s.finish();
}

TEST(LspSession, SymbolsDefinitionsAndReferencesAcrossDocumentsAndDofile) {
  Session s;
  s.folder.file("lib.kel", "-- Twice x.\nfunction twice(x)\n  return 2 * x\nend\nlimit = 10\n");
  s.open("main.kel", std::string(SCRIPT) + "dofile(\"lib.kel\")\nprint(twice(total), limit)\n");
  s.open("other.kel", "print(add(3, 4))\ntotal = 0\n");

  Value symbols = s.request("textDocument/documentSymbol", "{\"textDocument\":{\"uri\":" +
                                                                 quoted(s.folder.uri("main.kel")) + "}}");
  std::vector<std::string> names;
  for (const Value &sym : at(symbols, "result")->items)
    names.push_back(text_at(sym, "name") + "/" + std::to_string((int)number_at(sym, "kind")));
  EXPECT_EQ(names, (std::vector<std::string>{"add/12", "Point/13", "Point:move/6", "total/13"}));
  EXPECT_EQ(text_at(*at(symbols, "result.0"), "detail"), "(a, b)");
  EXPECT_EQ(span_at(symbols, "result.0.range"), "2:0-5:3");

  // add, from its use on line 12 and from the other document.
  Value def = s.at_position("textDocument/definition", "main.kel", 12, 9);
  EXPECT_EQ(span_at(def, "result.0.range"), "2:9-2:12");
  def = s.at_position("textDocument/definition", "other.kel", 0, 7);
  EXPECT_EQ(text_at(def, "result.0.uri"), s.folder.uri("main.kel"));
  // twice and limit, defined in the file that main.kel runs with dofile.
  def = s.at_position("textDocument/definition", "main.kel", 18, 7);
  EXPECT_EQ(text_at(def, "result.0.uri"), s.folder.uri("lib.kel"));
  EXPECT_EQ(span_at(def, "result.0.range"), "1:9-1:14");
  def = s.at_position("textDocument/definition", "main.kel", 18, 21);
  EXPECT_EQ(span_at(def, "result.0.range"), "4:0-4:5");
  // The literal name of the file goes to the file.
  def = s.at_position("textDocument/definition", "main.kel", 17, 9);
  EXPECT_EQ(text_at(def, "result.0.uri"), s.folder.uri("lib.kel"));
  // A local goes to its declaration, a method to its definition.
  def = s.at_position("textDocument/definition", "main.kel", 4, 10);
  EXPECT_EQ(span_at(def, "result.0.range"), "3:8-3:11");
  def = s.at_position("textDocument/definition", "main.kel", 9, 8);
  EXPECT_EQ(span_at(def, "result.0.range"), "7:9-7:10");

  // total: in both open documents; with and without its assignments.
  Value refs = s.at_position("textDocument/references", "main.kel", 12, 0, ",\"context\":{\"includeDeclaration\":true}");
  std::vector<std::string> places;
  for (const Value &loc : at(refs, "result")->items)
    places.push_back(text_at(loc, "uri").substr(s.folder.uri("").size()) + "@" + span_at(loc, "range"));
  EXPECT_EQ(places, (std::vector<std::string>{"main.kel@12:0-12:5", "main.kel@13:3-13:8", "main.kel@14:15-14:20",
                                              "main.kel@18:12-18:17", "other.kel@1:0-1:5"}));
  refs = s.at_position("textDocument/references", "main.kel", 12, 0, ",\"context\":{\"includeDeclaration\":false}");
  EXPECT_EQ(at(refs, "result")->items.size(), 3u);
  // A local's references stay in its scope: sum of add, not another sum.
  refs = s.at_position("textDocument/references", "main.kel", 3, 9, ",\"context\":{\"includeDeclaration\":true}");
  EXPECT_EQ(at(refs, "result")->items.size(), 2u);
  s.finish();
}

TEST(LspSession, HoverCompletionAndSignatureHelp) {
  Session s;
  s.open("main.kel", SCRIPT);
  // A function: its parameters and the comment above it.
  EXPECT_EQ(text_at(s.at_position("textDocument/hover", "main.kel", 12, 9), "result.contents.value"),
            "```kel\nfunction add(a, b)\n```\nAdds two numbers\nand returns the sum.");
  // A library function: the table's signature and description.
  std::string strsub = text_at(s.at_position("textDocument/hover", "main.kel", 15, 9), "result.contents.value");
  EXPECT_EQ(strsub.substr(0, 29), "```kel\nstrsub(s, i [, j])\n```");
  EXPECT_NE(strsub.find("*string library*"), std::string::npos);
  EXPECT_EQ(text_at(s.at_position("textDocument/hover", "main.kel", 9, 20), "result.contents.value"),
            "```kel\ndx\n```\nparameter of Point:move");
  EXPECT_EQ(at(s.at_position("textDocument/hover", "main.kel", 6, 0), "result")->kind, kel::json::Kind::Null);

  // Inside add: its locals and parameters, globals, library functions and
  // keywords; not the locals of the if block below.
  std::vector<std::string> inside = labels(*at(s.at_position("textDocument/completion", "main.kel", 4, 2), "result.items"));
  for (const char *name : {"sum", "a", "b", "add", "Point", "total", "strsub", "print", "while", "_VERSION_"})
    EXPECT_TRUE(has(inside, name)) << name;
  EXPECT_FALSE(has(inside, "half"));
  EXPECT_FALSE(has(inside, "dx"));
  std::vector<std::string> in_if = labels(*at(s.at_position("textDocument/completion", "main.kel", 15, 2), "result.items"));
  EXPECT_TRUE(has(in_if, "half"));
  EXPECT_FALSE(has(in_if, "sum"));
  // Fields known from the constructor and the method's definition, after "." and ":".
  EXPECT_EQ(labels(*at(s.at_position("textDocument/completion", "main.kel", 9, 7), "result.items")),
            (std::vector<std::string>{"x", "y", "move"}));
  s.notify("textDocument/didChange", "{\"textDocument\":{\"uri\":" + quoted(s.folder.uri("main.kel")) +
           ",\"version\":2},\"contentChanges\":[{\"range\":{\"start\":{\"line\":17,\"character\":0},"
           "\"end\":{\"line\":17,\"character\":0}},\"text\":\"Point:\"}]}");
  EXPECT_EQ(labels(*at(s.at_position("textDocument/completion", "main.kel", 17, 6), "result.items")),
            (std::vector<std::string>{"move"}));
  // Nothing inside a comment or a string.
  EXPECT_TRUE(at(s.at_position("textDocument/completion", "main.kel", 0, 5), "result.items")->items.empty());
  EXPECT_TRUE(at(s.at_position("textDocument/completion", "main.kel", 15, 17), "result.items")->items.empty());

  // Signature help: the callee and the argument the cursor is in.
  Value help = s.at_position("textDocument/signatureHelp", "main.kel", 15, 23);
  EXPECT_EQ(text_at(help, "result.signatures.0.label"), "strsub(s, i [, j])");
  EXPECT_EQ(number_at(help, "result.activeParameter"), 1);
  help = s.at_position("textDocument/signatureHelp", "main.kel", 12, 15);
  EXPECT_EQ(text_at(help, "result.signatures.0.label"), "add(a, b)");
  EXPECT_EQ(number_at(help, "result.activeParameter"), 1);
  EXPECT_EQ(at(s.at_position("textDocument/signatureHelp", "main.kel", 2, 14), "result")->kind,
            kel::json::Kind::Null); // a definition's parameters
  s.finish();
}

TEST(LspSession, HighlightsAndFoldingRanges) {
  Session s;
  s.open("main.kel", SCRIPT);
  Value h = s.at_position("textDocument/documentHighlight", "main.kel", 14, 9);
  ASSERT_EQ(at(h, "result")->items.size(), 2u);
  EXPECT_EQ(span_at(h, "result.0.range"), "14:8-14:12");
  EXPECT_EQ(number_at(h, "result.0.kind"), 3); // written
  EXPECT_EQ(number_at(h, "result.1.kind"), 2); // read
  Value folds = s.request("textDocument/foldingRange", "{\"textDocument\":{\"uri\":" + quoted(s.folder.uri("main.kel")) + "}}");
  std::vector<std::string> ranges;
  for (const Value &f : at(folds, "result")->items)
    ranges.push_back(std::to_string((int)number_at(f, "startLine")) + "-" + std::to_string((int)number_at(f, "endLine")) +
                     (text_at(f, "kind").empty() ? "" : " " + text_at(f, "kind")));
  EXPECT_EQ(ranges, (std::vector<std::string>{"0-1 comment", "2-4", "8-9", "13-15"}));
  s.finish();
}

// Characters are counted in UTF-16 code units unless the client asks for UTF-8.
TEST(LspSession, PositionsCountUtf16CodeUnits) {
  Session s;
  // "é" is one unit, the emoji two, each several bytes.
  s.open("u.kel", "s = \"\xC3\xA9\xF0\x9F\x98\x80\" .. = 1\n");
  Value d = s.diagnostics();
  EXPECT_EQ(span_at(d, "params.diagnostics.0.range"), "0:13-0:14");
  Value h = s.at_position("textDocument/hover", "u.kel", 0, 0);
  EXPECT_EQ(span_at(h, "result.range"), "0:0-0:1");
  s.finish();

  Client utf8;
  ASSERT_TRUE(utf8.start({KEL_DRIVER, "--lsp"}));
  Value init = utf8.request("initialize", "{\"capabilities\":{\"general\":{\"positionEncodings\":[\"utf-8\",\"utf-16\"]}}}");
  EXPECT_EQ(text_at(init, "result.capabilities.positionEncoding"), "utf-8");
  utf8.notify("initialized");
  utf8.notify("textDocument/didOpen", "{\"textDocument\":{\"uri\":\"untitled:u\",\"version\":1,"
                                      "\"text\":\"s = \\\"\xC3\xA9\xF0\x9F\x98\x80\\\" .. = 1\\n\"}}");
  d = utf8.wait_notification("textDocument/publishDiagnostics");
  EXPECT_EQ(span_at(d, "params.diagnostics.0.range"), "0:16-0:17");
}

TEST(LspProtocol, MalformedMessagesGetErrorResponses) {
  // Bodies framed with their length; a null body is a header block without one.
  struct Case {
    const char *name;
    const char *body;
    int code;
  } cases[] = {
      {"not JSON", "{\"id\":1,]", -32700},
      {"no length", nullptr, -32700},
      {"not an object", "[1]", -32600},
      {"an id of another kind", "{\"jsonrpc\":\"2.0\",\"id\":[1],\"method\":\"shutdown\"}", -32600},
      {"no method", "{\"jsonrpc\":\"2.0\",\"id\":7}", -32600},
      {"unknown method", "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"kel/none\"}", -32601},
      {"params of another kind", "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/hover\",\"params\":3}", -32602},
      {"no position",
       "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/hover\",\"params\":{\"textDocument\":{\"uri\":\"untitled:a\"}}}",
       -32602},
      {"no document", "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/completion\",\"params\":{\"x\":1}}", -32602},
      {"a negative line",
       "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/hover\",\"params\":{\"textDocument\":{\"uri\":\"untitled:a\"},"
       "\"position\":{\"line\":-1,\"character\":0}}}",
       -32602},
  };
  Client c;
  ASSERT_TRUE(c.start({KEL_DRIVER, "--lsp"}));
  // Before initialize, every request is refused.
  EXPECT_EQ(number_at(c.request("textDocument/hover"), "error.code"), -32002);
  c.request("initialize", "{\"capabilities\":{}}");
  EXPECT_EQ(number_at(c.request("initialize", "{\"capabilities\":{}}"), "error.code"), -32600);
  for (const Case &k : cases) {
    if (k.body == nullptr) c.send_raw("Content-Type: x\r\n\r\n");
    else c.send(k.body);
    Value m = c.receive();
    EXPECT_EQ(number_at(m, "error.code"), k.code) << k.name;
  }
  // A notification that does not fit is dropped, and the server goes on.
  c.notify("textDocument/didChange", "{\"textDocument\":{\"uri\":\"untitled:none\"},\"contentChanges\":[]}");
  c.notify("textDocument/didOpen", "{\"textDocument\":{}}");
  // An unknown document is no error: there is nothing to say about it.
  EXPECT_EQ(at(c.request("textDocument/hover", "{\"textDocument\":{\"uri\":\"untitled:b\"},\"position\":"
                                                "{\"line\":0,\"character\":0}}"), "result")->kind,
            kel::json::Kind::Null);
  EXPECT_EQ(at(c.request("shutdown"), "result")->kind, kel::json::Kind::Null);
  EXPECT_EQ(number_at(c.request("textDocument/hover"), "error.code"), -32600); // after shutdown
  c.notify("exit");
  EXPECT_EQ(c.wait_exit(), 0);
}

TEST(LspProtocol, EndsWithStatusOneUnlessShutDownFirst) {
  {
    Client c;
    ASSERT_TRUE(c.start({KEL_DRIVER, "--lsp"}));
    c.request("initialize", "{\"capabilities\":{}}");
    c.notify("exit");
    EXPECT_EQ(c.wait_exit(), 1);
  }
  {
    Client c;
    ASSERT_TRUE(c.start({KEL_DRIVER, "--lsp"}));
    c.request("initialize", "{\"capabilities\":{}}");
    c.send_raw("Content-Length: 100\r\n\r\n{\"jsonrpc\"");
    close(c.to);
    c.to = -1;
    EXPECT_EQ(c.wait_exit(), 1);
  }
}

// A document too long to compile in the time allowed, or needing more
// memory than allowed, is reported as not checked, and the server answers
// at once afterwards.
TEST(LspSession, TheCompileCheckIsBounded) {
  std::string big;
  for (int i = 0; i < 200000; i++) big += "x" + std::to_string(i) + " = \"" + std::to_string(i) + "\"\n";
  {
    Session s("{\"checkTimeLimit\":0.001}");
    s.open("big.kel", big);
    Value d = s.diagnostics();
    EXPECT_EQ(number_at(d, "params.diagnostics.0.severity"), 2);
    EXPECT_EQ(text_at(d, "params.diagnostics.0.message"), "not checked: compiling it took longer than 0.001 seconds");
    EXPECT_EQ(text_at(s.at_position("textDocument/hover", "big.kel", 3, 0), "result.contents.value"),
              "```kel\nx3\n```\nglobal");
    s.finish();
  }
  {
    Session s("{\"checkMemoryLimit\":100000}");
    s.open("big.kel", big);
    Value d = s.diagnostics();
    EXPECT_EQ(text_at(d, "params.diagnostics.0.message"), "not checked: compiling it needs more than 100000 bytes");
    s.finish();
  }
}

} // namespace
