// The language server's loop: framed messages in, each handled in order,
// responses and notifications out.  Text changes are applied at once; the
// compile check of the changed documents waits until the client has sent
// everything it had, so that a burst of keystrokes costs one check, and
// requests are answered from the tokens and the analysis, never waiting
// for a check.
#include "tools/lsp.h"
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include "tools/lsp_server.h"

namespace kel::lsp {

// JSON-RPC's error codes, and the protocol's own.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int SERVER_NOT_INITIALIZED = -32002;

// A compile may hold this much and take this long; past either the
// document is reported as not checked.
constexpr size_t CHECK_MEMORY = 32u << 20;
// Both values are only the start: lsp_serve copies them into s.limits, and initialize may replace
// them there. 32u << 20 is 33554432, the number the memory message shows unless the client chose
// another.
constexpr double CHECK_SECONDS = 2.0;

// Takes the message by value so that it can add the jsonrpc member itself. A failed write is not
// returned to the caller but kept in s.output_failed, which lsp_serve tests before each turn of
// its loop; the handler at work still runs to its end.
static void send(Server &s, json::Value message) {
  message.set("jsonrpc", json::string("2.0"));
  if (!write_message(s.out, json::write(message))) s.output_failed = true;
}

static void respond(Server &s, const json::Value &id, json::Value result) {
  json::Value m = json::object();
  m.set("id", id);
  m.set("result", std::move(result));
  send(s, std::move(m));
}

// Callers pass a null id when the message had no usable one, because an error reply carries an id
// member even then.
static void respond_error(Server &s, const json::Value &id, int code, const std::string &message) {
  json::Value error = json::object();
  error.set("code", json::number(code));
  error.set("message", json::string(message));
  json::Value m = json::object();
  m.set("id", id);
  m.set("error", std::move(error));
  send(s, std::move(m));
}

// No id is set, and that is what makes the message a notification: the client sends nothing back.
static void notify(Server &s, const char *method, json::Value params) {
  json::Value m = json::object();
  m.set("method", json::string(method));
  m.set("params", std::move(params));
  send(s, std::move(m));
}

// ---- diagnostics

// The source's name in messages: as kel is usually run, from the workspace folder.
static std::string display_name(const Server &s, const Document &d) {
  if (d.path.empty()) return d.uri;
  // The character after the root must be a slash, or a sibling folder would match too. With root
  // /w/app, the path /w/app/src/a becomes src/a, while /w/apple/a stays whole because an l follows
  // the prefix.
  if (!s.root.empty() && d.path.compare(0, s.root.size(), s.root) == 0 && d.path.size() > s.root.size() &&
      d.path[s.root.size()] == '/')
    return d.path.substr(s.root.size() + 1);
  return d.path;
}

// The last token the compiler read: the last one, comments aside, that
// ends where it stopped.
static void stop_range(const Analysis &a, uint32_t stop, uint32_t *start, uint32_t *end) {
  *start = *end = 0;
  // Walks back from the end, so the first token that passes the test is the last one in the text.
  // With tokens ending at 5, 9 and 14 and a stop of 10, the one ending at 9 is taken. If none
  // passes, both offsets stay 0 and the message lands at the start of the document.
  for (size_t i = a.tokens.size(); i-- > 0;) {
    const Token &t = a.tokens[i];
    if (t.end > stop || t.kind == Tok::Comment || t.kind == Tok::Shebang) continue;
    *start = t.start;
    *end = t.end;
    return;
  }
}

static json::Value diagnostic(const Server &s, const Document &d, uint32_t start, uint32_t end, int severity,
                              const std::string &message) {
  json::Value v = json::object();
  v.set("range", range_json(s, d, start, end));
  v.set("severity", json::number(severity));
  v.set("source", json::string("kel"));
  v.set("message", json::string(message));
  return v;
}

// Publishes the list even when it is empty, since an empty list is what removes the diagnostics of
// an earlier check from the client's screen.
static void check_document(Server &s, Document &d) {
  std::string name = display_name(s, d);
  CheckResult r = check_source(d.text.bytes, name.c_str(), s.limits, s.watchdog);
  json::Value list = json::array();
  // A limit is tested before r.ok because it says nothing about the source: it gives a warning
  // (severity 2) at the start of the text, while a compile error gives severity 1 at the token
  // where the compiler stopped.
  if (r.limit) {
    char text[120];
    // Only the wording of r.message tells the time limit from the memory limit, so this string and
    // the one check_source reports must change together.
    if (r.message == "interrupted")
      snprintf(text, sizeof text, "not checked: compiling it took longer than %g seconds", s.limits.seconds);
    else
      snprintf(text, sizeof text, "not checked: compiling it needs more than %zu bytes", s.limits.memory);
    list.push(diagnostic(s, d, 0, 0, 2, text));
  } else if (!r.ok) {
    uint32_t start, end;
    stop_range(analysis_of(d), r.stop, &start, &end);
    list.push(diagnostic(s, d, start, end, 1, r.message));
  }
  json::Value params = json::object();
  params.set("uri", json::string(d.uri));
  params.set("version", json::number((double)d.version));
  params.set("diagnostics", std::move(list));
  notify(s, "textDocument/publishDiagnostics", std::move(params));
  // Set after a limit as well, so a document too costly to compile is not tried again at every
  // idle moment, but only once its text is changed or opened anew.
  d.checked = true;
}

static void check_changed(Server &s) {
  for (auto &d : s.documents)
    if (d->open && !d->checked) check_document(s, *d);
}

// Whether the client has sent more than has been handled.
static bool input_waiting(const Server &s) {
  // Bytes already taken from the descriptor are invisible to poll, so the reader's own buffer has
  // to be asked first.
  if (!s.reader.pending.empty()) return true;
  struct pollfd p = {s.reader.fd, POLLIN, 0};
  // A timeout of 0 makes poll return at once. A hang-up counts as waiting too, so no check is
  // started for a client that has closed its end; the next read finds that out.
  return poll(&p, 1, 0) > 0;
}

// ---- text synchronisation

static const json::Value &text_document(const json::Value &params) {
  // Past this test the uri is known to be a string, which is why the callers use string_of("uri")
  // without looking for null. The exception is caught in handle.
  const json::Value *d = params.get("textDocument");
  if (d == nullptr || !d->is(json::Kind::Object) || d->string_of("uri") == nullptr)
    throw BadParams{"params.textDocument.uri is missing"};
  return *d;
}

static void did_open(Server &s, const json::Value &params) {
  const json::Value &td = text_document(params);
  const char *text = td.string_of("text");
  // Checked before the document is looked up or added, so a bad message leaves no empty entry in
  // s.documents.
  if (text == nullptr) throw BadParams{"params.textDocument.text is missing"};
  std::string uri = td.string_of("uri");
  // An entry with this uri is reused and its text replaced, which keeps one entry per uri;
  // did_close relies on that when it stops at the first match.
  Document *d = find_document(s, uri);
  if (d == nullptr) {
    s.documents.push_back(std::make_unique<Document>());
    d = s.documents.back().get();
    d->uri = uri;
    d->path = path_of_uri(uri);
  }
  d->open = true;
  d->version = (int64_t)td.number_of("version");
  set_text(d->text, td.get("text")->text);
  d->analysed = d->checked = false;
}

static void did_change(Server &s, const json::Value &params) {
  const json::Value &td = text_document(params);
  Document *d = find_document(s, td.string_of("uri"));
  const json::Value *changes = params.get("contentChanges");
  if (d == nullptr || !d->open) throw BadParams{"the document is not open"};
  if (changes == nullptr || !changes->is(json::Kind::Array)) throw BadParams{"params.contentChanges is missing"};
  // The changes are applied in order, and each range counts in the text the changes before it
  // left. After an insertion of two characters at the start of a line, what stood at character 0
  // is at character 2 for the next change.
  for (const json::Value &change : changes->items) {
    const json::Value *text = change.get("text");
    if (text == nullptr || !text->is(json::Kind::String)) throw BadParams{"a change without text"};
    const json::Value *range = change.get("range");
    if (range == nullptr) {
      set_text(d->text, text->text);
      continue;
    }
    const json::Value *from = range->get("start"), *to = range->get("end");
    if (from == nullptr || to == nullptr) throw BadParams{"a change's range needs start and end"};
    // Character counts depend on the encoding settled in initialize: a letter such as é is one
    // unit in UTF-16 but two in UTF-8, so the same position can mean different byte offsets.
    uint32_t a = offset_of(d->text, position_param(*from), s.encoding);
    uint32_t b = offset_of(d->text, position_param(*to), s.encoding);
    if (a > b) std::swap(a, b);
    replace_text(d->text, a, b, text->text);
  }
  // Without a version from the client the old one is counted up, so 7 becomes 8.
  d->version = (int64_t)td.number_of("version", (double)d->version + 1);
  d->analysed = d->checked = false;
}

static void did_close(Server &s, const json::Value &params) {
  const json::Value &td = text_document(params);
  std::string uri = td.string_of("uri");
  for (size_t i = 0; i < s.documents.size(); i++) {
    if (s.documents[i]->uri != uri) continue;
    // This destroys the Document, so no pointer to it may be used from here on; the notification
    // below is built from the local copy of the uri.
    s.documents.erase(s.documents.begin() + (long)i);
    // Its diagnostics go with it.
    json::Value clear = json::object();
    clear.set("uri", json::string(uri));
    clear.set("diagnostics", json::array());
    notify(s, "textDocument/publishDiagnostics", std::move(clear));
    return;
  }
}

// ---- lifecycle

static bool offers(const json::Value *list, const char *what) {
  // A null list is allowed, so callers can pass on the result of a lookup that found nothing.
  if (list == nullptr || !list->is(json::Kind::Array)) return false;
  for (const json::Value &v : list->items)
    if (v.is(json::Kind::String) && v.text == what) return true;
  return false;
}

static json::Value initialize(Server &s, const json::Value &params) {
  const json::Value *caps = params.get("capabilities");
  const json::Value *general = caps != nullptr ? caps->get("general") : nullptr;
  bool utf8 = offers(general != nullptr ? general->get("positionEncodings") : nullptr, "utf-8");
  // The older form of the same offer, which some clients still send.
  bool utf8_offset = caps != nullptr && offers(caps->get("offsetEncoding"), "utf-8");
  // UTF-16 is the protocol's default, and it is what remains when the client names no encoding or
  // leaves out capabilities altogether.
  s.encoding = utf8 || utf8_offset ? Encoding::Utf8 : Encoding::Utf16;
  const json::Value *td = caps != nullptr ? caps->get("textDocument") : nullptr;
  const json::Value *symbols = td != nullptr ? td->get("documentSymbol") : nullptr;
  s.hierarchical_symbols = symbols != nullptr && symbols->bool_of("hierarchicalDocumentSymbolSupport");
  const char *root = params.string_of("rootUri");
  const json::Value *folders = params.get("workspaceFolders");
  // The root is sought in rootUri, then in the first workspace folder, then in rootPath, which is
  // a plain path and not a uri.
  if (root == nullptr && folders != nullptr && folders->is(json::Kind::Array) && !folders->items.empty())
    root = folders->items[0].string_of("uri");
  // The loop below strips trailing slashes, as display_name expects the slash after the root:
  // /w/app/ becomes /w/app. A lone / is kept.
  if (root != nullptr) s.root = path_of_uri(root);
  else if (const char *path = params.string_of("rootPath")) s.root = path;
  while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
  // The bounds of the compile check can be set by the client.
  if (const json::Value *options = params.get("initializationOptions")) {
    double seconds = options->number_of("checkTimeLimit", s.limits.seconds);
    double bytes = options->number_of("checkMemoryLimit", (double)s.limits.memory);
    // A value out of range leaves the old limit in force. For memory, 0.5 is refused because the
    // cast would make it 0, and the upper bound keeps the cast within a 64-bit size_t.
    if (seconds > 0 && seconds < 1e6) s.limits.seconds = seconds;
    if (bytes >= 1 && bytes < 1e15) s.limits.memory = (size_t)bytes;
  }

  json::Value sync = json::object();
  sync.set("openClose", json::boolean(true));
  sync.set("change", json::number(2)); // incremental; whole texts are taken too
  json::Value completion = json::object();
  completion.set("triggerCharacters", json::array().push(json::string(".")).push(json::string(":")));
  json::Value signature = json::object();
  signature.set("triggerCharacters", json::array().push(json::string("(")).push(json::string(",")));
  json::Value c = json::object();
  c.set("positionEncoding", json::string(s.encoding == Encoding::Utf8 ? "utf-8" : "utf-16"));
  c.set("textDocumentSync", std::move(sync));
  c.set("documentSymbolProvider", json::boolean(true));
  c.set("definitionProvider", json::boolean(true));
  c.set("referencesProvider", json::boolean(true));
  c.set("hoverProvider", json::boolean(true));
  c.set("completionProvider", std::move(completion));
  c.set("signatureHelpProvider", std::move(signature));
  c.set("documentHighlightProvider", json::boolean(true));
  c.set("foldingRangeProvider", json::boolean(true));
  json::Value result = json::object();
  result.set("capabilities", std::move(c));
  result.set("serverInfo", json::object().set("name", json::string("kel")));
  // The older reply is sent only if the older offer was the only one; a client that made the newer
  // offer reads positionEncoding.
  if (utf8_offset && !utf8) result.set("offsetEncoding", json::string("utf-8"));
  return result;
}

typedef json::Value (*Handler)(Server &, const json::Value &);

// Each method here has its provider entry in the capabilities initialize returns. A new row needs
// one as well, or clients will not know they can send the request.
static const struct {
  const char *method;
  Handler handler;
} REQUESTS[] = {
    {"textDocument/documentSymbol", document_symbols}, {"textDocument/definition", definition},
    {"textDocument/references", references},           {"textDocument/documentHighlight", highlights},
    {"textDocument/foldingRange", folding_ranges},     {"textDocument/hover", hover},
    {"textDocument/completion", completion},           {"textDocument/signatureHelp", signature_help},
};

// Handles one message; true when it was exit, with the status to end with.
static bool handle(Server &s, const json::Value &m, int *status) {
  if (!m.is(json::Kind::Object)) {
    respond_error(s, json::null(), INVALID_REQUEST, "a message must be an object");
    return false;
  }
  const json::Value *id = m.get("id");
  const char *method = m.string_of("method");
  if (id != nullptr && !id->is(json::Kind::Number) && !id->is(json::Kind::String)) {
    respond_error(s, json::null(), INVALID_REQUEST, "an id must be a number or a string");
    return false;
  }
  if (method == nullptr) {
    // A response: the server sends no requests, so there is none to wait for.
    if (id == nullptr || (m.get("result") == nullptr && m.get("error") == nullptr))
      respond_error(s, id != nullptr ? *id : json::null(), INVALID_REQUEST, "a message needs a method");
    return false;
  }
  json::Value no_params = json::object();
  const json::Value *given = m.get("params");
  if (given != nullptr && given->is(json::Kind::Null)) given = nullptr; // as some clients send shutdown's
  const json::Value &params = given != nullptr ? *given : no_params;
  if (given != nullptr && !given->is(json::Kind::Object) && !given->is(json::Kind::Array)) {
    if (id != nullptr) respond_error(s, *id, INVALID_PARAMS, "params must be an object or an array");
    return false;
  }
  // Tested ahead of the initialized and shut_down checks, so exit ends the loop in whatever state
  // the server is.
  if (strcmp(method, "exit") == 0) {
    *status = s.shut_down ? 0 : 1;
    return true;
  }
  if (id == nullptr) {
    // Notifications get no answer, so a bad one is only dropped.
    if (!s.initialized || s.shut_down) return false;
    // Names that match none of these, such as initialized, fall through without effect.
    try {
      if (strcmp(method, "textDocument/didOpen") == 0) did_open(s, params);
      else if (strcmp(method, "textDocument/didChange") == 0) did_change(s, params);
      else if (strcmp(method, "textDocument/didClose") == 0) did_close(s, params);
    } catch (const BadParams &) {
    }
    return false;
  }
  // Has to stand before the test of s.initialized below, which would otherwise refuse the very
  // request that sets it.
  if (strcmp(method, "initialize") == 0) {
    if (s.initialized) respond_error(s, *id, INVALID_REQUEST, "initialize came twice");
    else if (!params.is(json::Kind::Object)) respond_error(s, *id, INVALID_PARAMS, "initialize needs its params");
    else {
      s.initialized = true;
      respond(s, *id, initialize(s, params));
    }
    return false;
  }
  if (!s.initialized) {
    respond_error(s, *id, SERVER_NOT_INITIALIZED, "the server is not initialized");
    return false;
  }
  if (s.shut_down) {
    respond_error(s, *id, INVALID_REQUEST, "the server is shut down");
    return false;
  }
  if (strcmp(method, "shutdown") == 0) {
    // From now on other requests are refused and notifications dropped, and lsp_serve starts no
    // more compile checks; only exit still has an effect.
    s.shut_down = true;
    respond(s, *id, json::null());
    return false;
  }
  for (const auto &r : REQUESTS) {
    if (strcmp(method, r.method) != 0) continue;
    try {
      // The handler runs to its end before respond is entered, so when it throws BadParams nothing
      // has been sent yet and the error is the only reply to this id.
      respond(s, *id, r.handler(s, params));
    } catch (const BadParams &bad) {
      respond_error(s, *id, INVALID_PARAMS, bad.message);
    }
    return false;
  }
  respond_error(s, *id, METHOD_NOT_FOUND, std::string("no method ") + method);
  return false;
}

} // namespace kel::lsp

namespace kel {

int lsp_serve(int in, int out) {
  using namespace lsp;
  Server s;
  s.out = out;
  s.reader.fd = in;
  s.limits = {CHECK_MEMORY, CHECK_SECONDS};
  s.watchdog = start_watchdog();
  int status = 1;
  while (!s.output_failed) {
    // Checks run just before a read that would have to wait. While messages are queued they are
    // handled first, and the documents they change stay marked as unchecked until this line finds
    // the input quiet.
    if (!s.shut_down && !input_waiting(s)) check_changed(s);
    std::string body, error;
    ReadStatus r = read_message(s.reader, &body, &error);
    if (r == ReadStatus::End) break;
    // A badly framed message is answered and the loop goes on; only End stops it, with status
    // still 1 unless exit has set it.
    if (r == ReadStatus::Bad) {
      respond_error(s, json::null(), PARSE_ERROR, error);
      continue;
    }
    json::Value message;
    if (!json::parse(body.data(), body.size(), &message, &error)) {
      respond_error(s, json::null(), PARSE_ERROR, error);
      continue;
    }
    if (handle(s, message, &status)) break;
  }
  // Each way out of the loop passes here: exit, the end of the input and a failed write.
  stop_watchdog(s.watchdog);
  return status;
}

int lsp_serve_stdio(void) {
  // A client that goes away is an output that fails, not a signal.
  signal(SIGPIPE, SIG_IGN);
  // Text still in stdio's buffer belongs to the real standard output, so it must leave before
  // descriptor 1 is pointed elsewhere.
  fflush(stdout);
  // The duplicate keeps the real standard output reachable under a new number for the protocol;
  // after dup2, descriptor 1 means standard error, so a stray print cannot break the framing.
  int out = dup(1);
  if (out < 0 || dup2(2, 1) < 0) {
    perror("kel: --lsp");
    return 1;
  }
  int status = lsp_serve(0, out);
  close(out);
  return status;
}

} // namespace kel
