// Finding one's way: the symbols of a document, where a name is defined,
// where it is used (across the open documents and the files they run with
// dofile, for globals and the fields of global tables; within the document
// for locals), the uses of the name under the cursor in its document, and
// the ranges to fold.
#include <algorithm>
#include "tools/lsp_server.h"

namespace kel::lsp {

namespace {

// Answers the navigation requests by turning a cursor position into a target and the target into
// byte ranges, which become protocol JSON only at the end. Definition, references and highlights
// share that path: target_at names the symbol, then definitions_of or uses_of collects places from
// the documents where the symbol has a meaning. Symbols and folding skip the target and read the
// analysis of one document directly. Token, local and key indexes belong to the analysis they came
// from, so each loop fetches the analysis of the document it is visiting.
struct Place {
  Document *doc;
  uint32_t start, end;
  bool write;
  // Leaves out the write flag, so a use and a definition at the same range count as equal whatever
  // their flags.
  bool operator==(const Place &o) const { return doc == o.doc && start == o.start && end == o.end; }
};

// The document first, then the others the server knows.
std::vector<Document *> documents_from(Server &s, Document &d) {
  std::vector<Document *> all = known_documents(s);
  std::vector<Document *> ordered{&d};
  for (Document *other : all)
    if (other != &d) ordered.push_back(other);
  // With d in front, its own places lead the reply, and it's searched even if the known list lacks
  // it.
  return ordered;
}

std::vector<Document *> documents_for(Server &s, Document &d, const Target &t) {
  // A local index or a key such as "#3" has meaning only within its own document; elsewhere the
  // same number could denote another variable.
  if (t.kind == TargetKind::Local || (t.kind == TargetKind::Field && local_key(t.key))) return {&d};
  return documents_from(s, d);
}

// The token index must come from this same document's analysis.
std::string_view spelled(Document &d, uint32_t token) {
  return token_text(d.text.bytes, analysis_of(d).tokens[token]);
}

std::vector<Place> definitions_of(Server &s, Document &d, const Target &t) {
  std::vector<Place> places;
  switch (t.kind) {
  case TargetKind::None:
    break;
  case TargetKind::Local: {
    const Local &l = analysis_of(d).locals[t.local];
    places.push_back({&d, l.start, l.end, true});
    break;
  }
  case TargetKind::Global:
    for (Document *doc : documents_for(s, d, t)) {
      const Analysis &a = analysis_of(*doc);
      bool defined = false;
      for (const Function &f : a.functions)
        if (f.path == t.name) {
          places.push_back({doc, f.name_start, f.name_end, true});
          defined = true;
        }
      // Decided per document: function definitions, all of them when there are several, take
      // precedence over plain assignments in that document only.
      if (defined) continue;
      // Otherwise its first assignment in the main code.
      for (const NameUse &use : a.names)
        if (use.local < 0 && use.role == Role::Write && use.in_main && spelled(*doc, use.token) == t.name) {
          const Token &tok = a.tokens[use.token];
          places.push_back({doc, tok.start, tok.end, true});
          break;
        }
    }
    break;
  case TargetKind::Field:
    // An empty key identifies no table, so matching by field name alone is not attempted.
    if (t.key.empty()) break;
    for (Document *doc : documents_for(s, d, t)) {
      const Analysis &a = analysis_of(*doc);
      for (const FieldDef &f : a.field_defs)
        if (f.name == t.name && key_text(a, f.key) == t.key) places.push_back({doc, f.start, f.end, true});
    }
    break;
  case TargetKind::Dofile:
    // Called for its effect, with the list dropped: it reads the files run with dofile, so that
    // the lookup below can find them.
    known_documents(s);
    if (Document *file = find_document(s, uri_of_path(t.name))) places.push_back({file, 0, 0, false});
    break;
  }
  return places;
}

std::vector<Place> uses_of(Server &s, Document &d, const Target &t) {
  std::vector<Place> places;
  for (Document *doc : documents_for(s, d, t)) {
    const Analysis &a = analysis_of(*doc);
    if (t.kind == TargetKind::Local || t.kind == TargetKind::Global) {
      for (const NameUse &use : a.names) {
        // Locals match by index, which keeps two locals of the same spelling apart; globals match
        // by spelling among names bound to no local.
        bool same = t.kind == TargetKind::Local ? use.local == t.local
                                                : use.local < 0 && spelled(*doc, use.token) == t.name;
        if (!same) continue;
        const Token &tok = a.tokens[use.token];
        places.push_back({doc, tok.start, tok.end, use.role == Role::Write});
      }
    } else if (t.kind == TargetKind::Field && !t.key.empty()) {
      for (const FieldUse &use : a.field_uses) {
        // The negative key is tested first because it is no valid index for key_text.
        if (use.key < 0 || key_text(a, use.key) != t.key || spelled(*doc, use.token) != t.name) continue;
        const Token &tok = a.tokens[use.token];
        places.push_back({doc, tok.start, tok.end, use.role == Role::Write});
      }
    }
  }
  // Stays empty for None and Dofile targets, which neither branch handles.
  return places;
}

json::Value locations(const Server &s, const std::vector<Place> &places) {
  json::Value list = json::array();
  for (const Place &p : places) list.push(location_json(s, *p.doc, p.start, p.end));
  return list;
}

// LSP's symbol kinds.
constexpr int SYMBOL_METHOD = 6, SYMBOL_FUNCTION = 12, SYMBOL_VARIABLE = 13;

} // namespace

json::Value definition(Server &s, const json::Value &params) {
  Document *d = param_document(s, params);
  if (d == nullptr) return json::null();
  Target t = target_at(s, *d, param_offset(s, *d, params));
  std::vector<Place> places = definitions_of(s, *d, t);
  // No definition gives null, whereas references answers with an empty list.
  return places.empty() ? json::null() : locations(s, places);
}

json::Value references(Server &s, const json::Value &params) {
  Document *d = param_document(s, params);
  if (d == nullptr) return json::null();
  Target t = target_at(s, *d, param_offset(s, *d, params));
  const json::Value *context = params.get("context");
  bool declarations = context != nullptr && context->bool_of("includeDeclaration");
  std::vector<Place> places = uses_of(s, *d, t);
  // Uses include the defining writes, so they are removed here unless the client asked for
  // declarations.
  if (!declarations) {
    std::vector<Place> defined = definitions_of(s, *d, t);
    auto is_definition = [&](const Place &p) { return std::find(defined.begin(), defined.end(), p) != defined.end(); };
    places.erase(std::remove_if(places.begin(), places.end(), is_definition), places.end());
  }
  return locations(s, places);
}

json::Value highlights(Server &s, const json::Value &params) {
  Document *d = param_document(s, params);
  if (d == nullptr) return json::null();
  Target t = target_at(s, *d, param_offset(s, *d, params));
  json::Value list = json::array();
  for (const Place &p : uses_of(s, *d, t)) {
    // Uses of a global come from other documents too, but a highlight carries only a range and
    // could not say which file it means.
    if (p.doc != d) continue;
    json::Value h = json::object();
    h.set("range", range_json(s, *d, p.start, p.end));
    h.set("kind", json::number(p.write ? 3 : 2)); // Write, Read
    list.push(std::move(h));
  }
  return list;
}

json::Value document_symbols(Server &s, const json::Value &params) {
  Document *d = param_document(s, params, false);
  if (d == nullptr) return json::null();
  const Analysis &a = analysis_of(*d);
  struct Symbol {
    std::string name, detail;
    int kind;
    uint32_t start, end, name_start, name_end;
  };
  std::vector<Symbol> symbols;
  std::vector<uint32_t> function_names;
  for (const Function &f : a.functions) {
    // A function without a path has no name to show.
    if (f.path.empty()) continue;
    std::string detail = "(";
    for (size_t i = 0; i < f.params.size(); i++) detail += std::string(i ? ", " : "") + std::string(f.params[i]);
    detail += ")";
    // "t.f" contains a dot and is listed as a method, "f" as a function.
    int kind = f.method || f.path.find('.') != std::string::npos ? SYMBOL_METHOD : SYMBOL_FUNCTION;
    symbols.push_back({f.path, detail, kind, f.start, f.end, f.name_start, f.name_end});
    function_names.push_back(f.name_start);
  }
  // Globals assigned in the main code, each once, where first assigned.
  std::vector<std::string_view> seen;
  for (const NameUse &use : a.names) {
    if (use.local >= 0 || use.role != Role::Write || !use.in_main) continue;
    const Token &tok = a.tokens[use.token];
    std::string_view name = token_text(d->text.bytes, tok);
    // Compared by offset, so a name already listed as a function's is not listed again as a
    // variable.
    if (std::find(function_names.begin(), function_names.end(), tok.start) != function_names.end()) continue;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    symbols.push_back({std::string(name), "", SYMBOL_VARIABLE, tok.start, tok.end, tok.start, tok.end});
  }
  // Functions were collected before variables; sorting by start restores the order of the text.
  std::sort(symbols.begin(), symbols.end(), [](const Symbol &x, const Symbol &y) { return x.start < y.start; });
  json::Value list = json::array();
  for (const Symbol &sym : symbols) {
    json::Value v = json::object();
    v.set("name", json::string(sym.name));
    v.set("kind", json::number(sym.kind));
    // The client's capability picks the shape: a full range plus the name's range, or a single
    // location with the URI.
    if (s.hierarchical_symbols) {
      if (!sym.detail.empty()) v.set("detail", json::string(sym.detail));
      v.set("range", range_json(s, *d, sym.start, sym.end));
      v.set("selectionRange", range_json(s, *d, sym.name_start, sym.name_end));
    } else {
      v.set("location", location_json(s, *d, sym.start, sym.end));
    }
    list.push(std::move(v));
  }
  return list;
}

json::Value folding_ranges(Server &s, const json::Value &params) {
  Document *d = param_document(s, params, false);
  if (d == nullptr) return json::null();
  const Analysis &a = analysis_of(*d);
  json::Value list = json::array();
  for (const Fold &f : a.folds) {
    uint32_t first = line_of(d->text, f.start);
    // The end is exclusive, so the last byte is one before it; an empty fold keeps its own offset.
    uint32_t last = line_of(d->text, f.end > f.start ? f.end - 1 : f.end);
    // A block's closing line ("end", "until ...", "}") stays in sight.
    char closing = d->text.bytes[f.end - 1];
    if (!f.comment && closing != ']' && last > first) last--;
    if (last <= first) continue;
    json::Value v = json::object();
    v.set("startLine", json::number(first));
    v.set("endLine", json::number(last));
    if (f.comment) v.set("kind", json::string("comment"));
    list.push(std::move(v));
  }
  return list;
}

} // namespace kel::lsp
