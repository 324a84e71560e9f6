// Help while typing: hover (a function's parameters and the comment above
// its definition, or the built-in's signature and description), completion
// (keywords, the locals in scope, globals, library functions, and after "."
// or ":" the fields the document gives that table) and the signature of the
// call being written.
#include <ctype.h>
#include <algorithm>
#include <unordered_set>
#include "tools/lsp_library.h"
#include "tools/lsp_server.h"

namespace kel::lsp {

namespace {

// Answers three editor requests, hover, completion and signature help, each of which turns the
// request's parameters into a document and an offset and then reads that document's analysis.
// Hover describes the target under the cursor. Completion and signature help first walk the tokens
// backwards from the cursor to find what is being written, a member after a separator or a call.
// Definitions are looked up in the asked document before the other known ones, and definitions in
// documents come before the built-in library, so a source that redefines a built-in sees its own
// version. Nothing here changes the analysis; results are built as fresh JSON values.
struct FunctionPlace {
  Document *doc = nullptr;
  const Function *function = nullptr;
};

// A function defined under this path ("f", "t.f", "t:m") in any document
// the server knows, the document asked about first.
FunctionPlace find_function(Server &s, Document &d, const std::vector<std::string> &paths) {
  // The asked document goes first and is left out of the loop below, so it is searched once and
  // its definitions win over those of other documents.
  std::vector<Document *> docs{&d};
  for (Document *other : known_documents(s))
    if (other != &d) docs.push_back(other);
  // Document order outranks the order of paths: within a document the first function that matches
  // any of the paths is returned. The pointer leads into that document's analysis, so it must not
  // be kept once the analysis is rebuilt.
  for (Document *doc : docs)
    for (const Function &f : analysis_of(*doc).functions)
      if (std::find(paths.begin(), paths.end(), f.path) != paths.end()) return {doc, &f};
  return {};
}

// Joins the names from index from on, so that a caller can leave out leading ones: {self, x} with
// from 1 gives "x". An index at or past the end gives an empty list.
std::string parameter_list(const std::vector<std::string_view> &params, size_t from = 0) {
  std::string list;
  for (size_t i = from; i < params.size(); i++) {
    if (i > from) list += ", ";
    list += params[i];
  }
  return list;
}

// For a method the list has no self, since the colon in the path already implies it.
std::string function_markdown(const Function &f) {
  std::string text = "```kel\nfunction " + f.path + "(" + parameter_list(f.params) + ")\n```";
  if (!f.doc.empty()) text += "\n" + f.doc;
  return text;
}

// Whatever is not matched by name falls through to the last title, so a library added to the table
// needs its own line here.
const char *library_title(const LibraryFunction &f) {
  std::string_view lib = f.library;
  if (lib == "built-in") return "built-in function";
  if (lib == "string") return "string library";
  if (lib == "io") return "input, output and system library";
  return "mathematical library";
}

std::string library_markdown(const LibraryFunction &f) {
  return std::string("```kel\n") + f.signature + "\n```\n" + f.summary + "\n\n*" + library_title(f) + "*";
}

json::Value markdown(const std::string &text) {
  json::Value v = json::object();
  v.set("kind", json::string("markdown"));
  v.set("value", json::string(text));
  return v;
}

// An empty result means there is nothing to show, and hover() turns it into a null answer.
std::string hover_text(Server &s, Document &d, const Target &t) {
  const Analysis &a = analysis_of(d);
  switch (t.kind) {
  case TargetKind::None:
    return "";
  case TargetKind::Local: {
    const Local &l = a.locals[t.local];
    // The function index is -1 in the main code, which must not be used as an index; the phrase is
    // then left empty.
    std::string of = l.function >= 0 ? " of " + a.functions[l.function].path : "";
    switch (l.kind) {
    case LocalKind::Local: return "```kel\nlocal " + t.name + "\n```";
    case LocalKind::Parameter: return "```kel\n" + t.name + "\n```\nparameter" + of;
    case LocalKind::Self: return "```kel\nself\n```\nthe object the method" + of + " was called on";
    case LocalKind::Arg: return "```kel\narg\n```\nthe extra arguments" + of + ": a table, with their count in `arg.n`";
    }
    return "";
  }
  case TargetKind::Global: {
    FunctionPlace f = find_function(s, d, {t.name});
    if (f.function != nullptr) return function_markdown(*f.function);
    if (const LibraryFunction *lib = find_library_function(t.name)) return library_markdown(*lib);
    return "```kel\n" + t.name + "\n```\nglobal";
  }
  case TargetKind::Field: {
    // A local's key such as "#3" counts locals of this document alone and is not how a function's
    // path is spelled, so the search by path is kept for tables reached from a global.
    if (!t.key.empty() && !local_key(t.key)) {
      // The use does not tell how the field was defined, so both spellings are tried: key "t" and
      // name "m" look for "t.m" and "t:m".
      FunctionPlace f = find_function(s, d, {t.key + "." + t.name, t.key + ":" + t.name});
      if (f.function != nullptr) return function_markdown(*f.function);
    }
    if (!t.key.empty()) {
      // Keys of locals are matched here through the field definitions of this document. An entry
      // with a function index below 0 is a plain value and has no signature to show.
      for (const FieldDef &f : a.field_defs)
        if (f.function >= 0 && f.name == t.name && key_text(a, f.key) == t.key)
          return function_markdown(a.functions[f.function]);
    }
    return "```kel\n" + t.name + "\n```\nfield";
  }
  case TargetKind::Dofile:
    return "runs the file `" + t.name + "`";
  }
  return "";
}

// ---- completion

// LSP's completion item kinds.
constexpr int ITEM_METHOD = 2, ITEM_FUNCTION = 3, ITEM_FIELD = 5, ITEM_VARIABLE = 6, ITEM_KEYWORD = 14;

// The items, each label once: the first one added wins, so the innermost
// and nearest come first.
struct Items {
  json::Value list = json::array();
  std::unordered_set<std::string> labels;

  // The sort text is the group digit followed by the label, so groups keep their order whatever
  // the names: "0zeta" sorts before "1alpha".
  void add(std::string_view label, int kind, const char *sort, const std::string &detail = "",
           const std::string &doc = "") {
    std::string l(label);
    // insert() reports whether the label was new. A repeated one is dropped here, which is how a
    // local hides a global of the same name in the list.
    if (!labels.insert(l).second) return;
    json::Value item = json::object();
    item.set("label", json::string(l));
    item.set("kind", json::number(kind));
    item.set("sortText", json::string(std::string(sort) + l));
    if (!detail.empty()) item.set("detail", json::string(detail));
    if (!doc.empty()) item.set("documentation", markdown(doc));
    list.push(std::move(item));
  }
};

// The last token that is code and ends at or before offset, from index i down.
int32_t code_before(const Analysis &a, int32_t i) {
  while (i >= 0 && !is_code(a.tokens[i])) i--;
  // This is -1 when no code token is left, and a negative i is accepted as well, so callers can
  // pass "index - 1" unchecked and test the result.
  return i;
}

// Where the cursor is in a comment, a string or a numeral: nothing to complete.
bool inside_text(const Analysis &a, uint32_t offset) {
  int32_t i = token_at(a, offset);
  if (i < 0) return false;
  const Token &t = a.tokens[i];
  // The token may also be one that starts right at the cursor; the cursor is then in front of it,
  // not inside.
  if (offset <= t.start) return false;
  switch (t.kind) {
  case Tok::Comment: case Tok::Pragma: case Tok::Shebang: case Tok::Invalid:
    return true;
  case Tok::String: case Tok::LongString: case Tok::Number:
    // Right after a string's last character the string is over and completion may go on, but a
    // numeral that ends at the cursor may still be growing.
    return offset < t.end || t.kind == Tok::Number;
  default:
    return false;
  }
}

// After "t." or "a.b:" the key of the table before the dot; empty when the
// cursor does not follow one.  *colon tells which separator it was.
std::string member_key(const Analysis &a, std::string_view text, uint32_t offset, bool *colon) {
  int32_t i = token_at(a, offset);
  int32_t before;
  // In "t.po" with the cursor at the end, the name "po" is the unfinished field, so the separator
  // is looked for before it.
  if (i >= 0 && a.tokens[i].kind == Tok::Name && a.tokens[i].start < offset) before = i - 1; // a field being typed
  else {
    before = (int32_t)a.tokens.size() - 1;
    // A token that starts at the cursor lies after it and is passed over; one that ends there,
    // such as the dot just typed, is itself the candidate.
    if (i >= 0) before = a.tokens[i].start >= offset ? i - 1 : i;
  }
  before = code_before(a, before);
  if (before < 0 || !(is_op(a.tokens[before], '.') || is_op(a.tokens[before], ':'))) return "";
  *colon = is_op(a.tokens[before], ':');
  // The names are collected from right to left and reversed below. For "a.b." this gathers b, then
  // a, and the key becomes "a.b".
  std::vector<int32_t> chain;
  int32_t k = code_before(a, before - 1);
  while (k >= 0 && a.tokens[k].kind == Tok::Name) {
    chain.push_back(k);
    int32_t dot = code_before(a, k - 1);
    if (dot < 0 || !is_op(a.tokens[dot], '.')) break;
    k = code_before(a, dot - 1);
  }
  if (chain.empty()) return "";
  std::reverse(chain.begin(), chain.end());
  const Token &first = a.tokens[chain[0]];
  std::string_view name = token_text(text, first);
  int32_t local = resolve_at(a, name, first.start);
  // A local that already stands for a table key uses that key, so "self." in a method of t looks
  // up the fields of "t". Otherwise the key is made from its index, as "#3".
  std::string key = local < 0 ? std::string(name)
                    : a.locals[local].key >= 0 ? key_text(a, a.locals[local].key) : key_of_local(local);
  for (size_t c = 1; c < chain.size(); c++) key += "." + std::string(token_text(text, a.tokens[chain[c]]));
  return key;
}

void complete_members(Server &s, Document &d, const std::string &key, bool colon, Items &items) {
  std::vector<Document *> docs{&d};
  // The number in a local's key means another local in another document, so such keys are looked
  // up in the asked document alone.
  if (!local_key(key))
    for (Document *other : known_documents(s))
      if (other != &d) docs.push_back(other);
  for (Document *doc : docs) {
    const Analysis &a = analysis_of(*doc);
    // Key indices belong to one analysis, so the text is translated again for each document; a
    // document that never mentions the table is skipped.
    int32_t id = find_key(a, key);
    if (id < 0) continue;
    for (const FieldDef &f : a.field_defs) {
      if (f.key != id) continue;
      // Functions and methods are offered after both separators, with their kind telling them
      // apart, and sort before plain fields.
      if (f.function >= 0) {
        const Function &fn = a.functions[f.function];
        items.add(f.name, f.kind == FieldKind::Method ? ITEM_METHOD : ITEM_FUNCTION, "0",
                  "(" + parameter_list(fn.params) + ")", function_markdown(fn));
      } else if (!colon) {
        items.add(f.name, ITEM_FIELD, "1", "field");
      }
    }
  }
}

void complete_names(Server &s, Document &d, uint32_t offset, Items &items) {
  const Analysis &a = analysis_of(d);
  std::vector<int32_t> visible = locals_at(a, offset);
  // The locals come innermost last, so the walk goes backwards to let the innermost of two equal
  // names be added first. Testing before the decrement keeps the unsigned index from wrapping,
  // also when the vector is empty.
  for (size_t i = visible.size(); i-- > 0;) {
    const Local &l = a.locals[visible[i]];
    items.add(l.name, ITEM_VARIABLE, "0", l.kind == LocalKind::Local ? "local" : "parameter");
  }
  std::vector<Document *> docs{&d};
  for (Document *other : known_documents(s))
    if (other != &d) docs.push_back(other);
  for (Document *doc : docs) {
    const Analysis &da = analysis_of(*doc);
    // Functions are added before assigned globals, so a name that is both keeps its parameter list
    // and comment instead of the bare "global". Empty paths and member paths such as "t.f" are not
    // names that can be typed alone.
    for (const Function &f : da.functions)
      if (!f.path.empty() && f.path.find_first_of(".:") == std::string::npos)
        items.add(f.path, ITEM_FUNCTION, "1", "(" + parameter_list(f.params) + ")", function_markdown(f));
    for (const NameUse &use : da.names)
      if (use.local < 0 && use.role == Role::Write)
        items.add(token_text(doc->text.bytes, da.tokens[use.token]), ITEM_VARIABLE, "1", "global");
  }
  // Library names and then keywords come last, with later sort groups, so the document's own names
  // are listed above them and win when a label repeats.
  for (size_t i = 0; i < LIBRARY_COUNT; i++) {
    const LibraryFunction &f = LIBRARY_FUNCTIONS[i];
    items.add(f.name, ITEM_FUNCTION, "2", f.signature, library_markdown(f));
  }
  items.add("_VERSION_", ITEM_VARIABLE, "2", "the interpreter's version");
  for (const char *k : KEYWORDS) items.add(k, ITEM_KEYWORD, "3");
}

// ---- signature help

struct Call {
  std::vector<std::string> path; // the callee's names
  bool colon = false;            // obj:method(
  int argument = 0;              // the argument the cursor is in
};

// Walks backwards from the cursor to the parenthesis still open there, counting the commas at its
// level. In "f(a, g(b), " the brackets of g raise and lower depth, its contents are passed over,
// and the two outer commas give argument 2.
bool find_call(const Analysis &a, std::string_view text, uint32_t offset, Call *call) {
  int32_t i = token_at(a, offset);
  int32_t k = (int32_t)a.tokens.size() - 1;
  if (i >= 0) k = a.tokens[i].start >= offset ? i - 1 : i;
  int depth = 0;
  int commas = 0;
  // Far enough for any argument list a person writes.
  for (int32_t limit = 4000; k >= 0 && limit > 0; k--, limit--) {
    const Token &t = a.tokens[k];
    // A token that reaches past the cursor is not yet written as far as the call is concerned, so
    // it must count neither as a comma nor as a bracket.
    if (!is_code(t) || t.end > offset) continue;
    if (is_op(t, ')') || is_op(t, ']') || is_op(t, '}')) {
      depth++;
    } else if (is_op(t, '(') || is_op(t, '[') || is_op(t, '{')) {
      if (depth > 0) {
        depth--;
      } else if (is_op(t, '(')) {
        break;
      } else {
        // The commas seen so far separated items of the inner bracket, not arguments: in "f(x, {1,
        // 2, " two are dropped at the brace, and the one before it gives argument 1.
        commas = 0; // inside a constructor or an index within the argument
      }
    } else if (depth == 0 && is_op(t, ',')) {
      // Commas inside closed brackets are excluded by the depth test, which keeps the arguments of
      // a finished inner call out of the count.
      commas++;
    } else if (depth == 0 && t.kind == Tok::Keyword && t.code != K_AND && t.code != K_OR && t.code != K_NOT &&
               t.code != K_NIL) {
      return false; // outside any argument list
    }
  }
  // Without an open parenthesis the walk ends with k at -1, which must be tested before the token
  // is read.
  if (k < 0 || !is_op(a.tokens[k], '(')) return false;
  int32_t n = code_before(a, k - 1);
  std::vector<std::string> names;
  while (n >= 0 && a.tokens[n].kind == Tok::Name) {
    names.push_back(std::string(token_text(text, a.tokens[n])));
    int32_t sep = code_before(a, n - 1);
    if (sep < 0 || !(is_op(a.tokens[sep], '.') || is_op(a.tokens[sep], ':'))) {
      // After the loop n has to be the token in front of the whole chain, because the test for a
      // definition below looks at it.
      n = sep;
      break;
    }
    // Only the separator before the last name decides the call's form: in "a.b:m(" it is the
    // colon, found while m is the one name collected.
    if (names.size() == 1) call->colon = is_op(a.tokens[sep], ':');
    n = code_before(a, sep - 1);
  }
  // A parenthesis that follows no name, as in "if (", groups an expression and is not a call this
  // can name.
  if (names.empty()) return false;
  if (n >= 0 && is_keyword(a.tokens[n], K_FUNCTION)) return false; // a definition's parameters
  std::reverse(names.begin(), names.end());
  call->path = names;
  call->argument = commas;
  return true;
}

struct Signature {
  std::string label, doc;
  std::vector<std::pair<uint32_t, uint32_t>> params; // offsets in the label
  bool variadic = false;
};

// The parameters of a signature written as the reference writes them: the
// names and "..." after the opening parenthesis.
void parameters_of(Signature &sig) {
  // For "f(a, ...)" the scan starts at 2 and records the pairs 2 to 3 and 5 to 8, the end being
  // exclusive, and marks the signature variadic.
  size_t open = sig.label.find('(');
  for (size_t i = open + 1; i < sig.label.size();) {
    char c = sig.label[i];
    if (sig.label.compare(i, 3, "...") == 0) {
      sig.params.push_back({(uint32_t)i, (uint32_t)i + 3});
      sig.variadic = true;
      i += 3;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      size_t start = i;
      while (i < sig.label.size() && (isalnum((unsigned char)sig.label[i]) || sig.label[i] == '_')) i++;
      sig.params.push_back({(uint32_t)start, (uint32_t)i});
    } else {
      i++;
    }
  }
}

bool signature_of(Server &s, Document &d, const Call &call, Signature *sig) {
  std::string path = call.path[0];
  // The last separator is a colon for a method call and a dot otherwise; the earlier ones are
  // dots: a, b, m with colon set gives "a.b:m".
  for (size_t i = 1; i < call.path.size(); i++) path += (i + 1 == call.path.size() && call.colon ? ":" : ".") + call.path[i];
  std::vector<std::string> paths{path};
  if (call.path.size() > 1) {
    std::string other = path;
    size_t last = other.find_last_of(".:");
    // A function may be defined with one separator and called with the other, so the path with its
    // last separator swapped is searched too. The size test above guarantees that there is one.
    other[last] = other[last] == ':' ? '.' : ':';
    paths.push_back(other);
  }
  FunctionPlace f = find_function(s, d, paths);
  if (f.function != nullptr) {
    // A copy, because self may be inserted and the analysis must stay as it is.
    std::vector<std::string_view> params = f.function->params;
    // Called with a dot, a method receives its object as a written argument, so self is shown and
    // the argument index matches the parameters.
    if (f.function->method && !call.colon) params.insert(params.begin(), "self");
    // The opposite case: a function defined with a dot but called with a colon gets the object as
    // its first parameter, which is not written in the call. Defined as t.f(o, x), the call t:f(
    // shows just x.
    size_t from = !f.function->method && call.colon && !params.empty() ? 1 : 0;
    sig->label = path + "(" + parameter_list(params, from) + ")";
    sig->doc = f.function->doc;
  } else if (call.path.size() == 1) {
    const LibraryFunction *lib = find_library_function(path);
    if (lib == nullptr) return false;
    sig->label = lib->signature;
    sig->doc = lib->summary;
  } else {
    return false;
  }
  // Run on the finished label, since the offsets must fit the exact text that is sent.
  parameters_of(*sig);
  return true;
}

} // namespace

json::Value hover(Server &s, const json::Value &params) {
  Document *d = param_document(s, params);
  if (d == nullptr) return json::null();
  Target t = target_at(s, *d, param_offset(s, *d, params));
  std::string text = hover_text(s, *d, t);
  if (text.empty()) return json::null();
  json::Value v = json::object();
  v.set("contents", markdown(text));
  v.set("range", range_json(s, *d, t.start, t.end));
  return v;
}

json::Value completion(Server &s, const json::Value &params) {
  Document *d = param_document(s, params);
  if (d == nullptr) return json::null();
  uint32_t offset = param_offset(s, *d, params);
  const Analysis &a = analysis_of(*d);
  Items items;
  // Inside a comment, string or numeral the answer is an empty list, whereas an unknown document
  // gives null.
  if (!inside_text(a, offset)) {
    bool colon = false;
    std::string key = member_key(a, d->text.bytes, offset, &colon);
    if (!key.empty()) complete_members(s, *d, key, colon, items);
    else complete_names(s, *d, offset, items);
  }
  json::Value v = json::object();
  // A complete list lets the editor narrow it by itself as more letters are typed, without asking
  // again.
  v.set("isIncomplete", json::boolean(false));
  v.set("items", std::move(items.list));
  return v;
}

json::Value signature_help(Server &s, const json::Value &params) {
  Document *d = param_document(s, params);
  if (d == nullptr) return json::null();
  uint32_t offset = param_offset(s, *d, params);
  const Analysis &a = analysis_of(*d);
  Call call;
  Signature sig;
  if (inside_text(a, offset) || !find_call(a, d->text.bytes, offset, &call)) return json::null();
  // A local of that name hides the global function.
  if (call.path.size() == 1 && resolve_at(a, call.path[0], offset) >= 0) return json::null();
  if (!signature_of(s, *d, call, &sig)) return json::null();
  json::Value list = json::array();
  // Each parameter is sent as a pair of offsets into the label rather than as text, so the editor
  // marks the right place even if the name also occurs elsewhere in it.
  for (const auto &p : sig.params) list.push(json::object().set("label", json::array().push(json::number(p.first)).push(json::number(p.second))));
  int active = call.argument;
  // Extra arguments all belong to "...": with the parameters a and "...", argument 4 becomes 1. A
  // signature without "..." keeps the index as counted.
  if (!sig.params.empty() && active >= (int)sig.params.size() && sig.variadic) active = (int)sig.params.size() - 1;
  json::Value one = json::object();
  one.set("label", json::string(sig.label));
  if (!sig.doc.empty()) one.set("documentation", markdown(sig.doc));
  one.set("parameters", std::move(list));
  json::Value v = json::object();
  v.set("signatures", json::array().push(std::move(one)));
  v.set("activeSignature", json::number(0));
  v.set("activeParameter", json::number(active));
  return v;
}

} // namespace kel::lsp
