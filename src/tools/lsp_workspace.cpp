// The documents the server knows and the terms of the protocol: URIs and
// paths, positions and ranges, the parameters every request about a place
// in a document carries, and what the name at that place is.  Files that an
// open document runs with dofile are read from disk, as kel would find them
// (beside the document, or in the workspace folder), and read again when
// they change; those no open document reaches any more are dropped.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <algorithm>
#include "tools/lsp_server.h"

namespace kel::lsp {

// A file read for its definitions: larger ones are not read.
constexpr off_t MAX_FILE = 16 << 20;
// Files reached through dofile, at most.
constexpr size_t MAX_FILES = 256;

// URIs are compared as exact strings, with no normalising. The pointer stays good while
// s.documents grows, since the vector holds unique_ptrs, and dies when known_documents drops the
// document.
Document *find_document(Server &s, const std::string &uri) {
  for (auto &d : s.documents)
    if (d->uri == uri) return d.get();
  return nullptr;
}

// The analysis is made on first use and kept in the document. Code that replaces the text must
// clear analysed, as read_file does, or the old tokens are used with the new text.
const Analysis &analysis_of(Document &d) {
  if (!d.analysed) {
    analyse(d.text.bytes, d.analysis);
    d.analysed = true;
  }
  return d.analysis;
}

static int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string path_of_uri(const std::string &uri) {
  if (uri.compare(0, 7, "file://") != 0) return "";
  size_t at = uri.find('/', 7); // after the host, which is empty for this machine
  if (at == std::string::npos) return "";
  std::string path;
  for (size_t i = at; i < uri.size() && uri[i] != '?' && uri[i] != '#'; i++) {
    int high, low;
    // Both digits must lie inside the string and be hexadecimal; otherwise the '%' is kept as an
    // ordinary character.
    if (uri[i] == '%' && i + 2 < uri.size() && (high = hex_digit(uri[i + 1])) >= 0 &&
        (low = hex_digit(uri[i + 2])) >= 0) {
      path += (char)(high * 16 + low);
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

// Escapes byte by byte, so a two-byte UTF-8 character becomes two escapes. The loop variable is
// unsigned because a negative char would print as eight hex digits, not two.
std::string uri_of_path(const std::string &path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("-._~/", c) != nullptr) {
      uri += (char)c;
    } else {
      char escaped[4];
      snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// Fills *st for the caller too: read_file takes the size and the modification time from it.
static bool regular_file(const std::string &path, struct stat *st) {
  return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// Where kel finds the file that d runs with dofile(name), or empty.
static std::string dofile_path(const Server &s, const Document &d, const std::string &name) {
  // An absolute name is tried as it stands and nowhere else. A relative one is looked for beside d
  // first, so a file there hides one of the same name in the workspace folder.
  struct stat st;
  if (name.empty()) return "";
  if (name[0] == '/') return regular_file(name, &st) ? name : "";
  if (!d.path.empty()) {
    // Keeps the slash: "/w/a/main.kel" and "lib.kel" give "/w/a/lib.kel". With no slash in the
    // path, npos + 1 wraps to 0 and the name is used alone.
    std::string beside = d.path.substr(0, d.path.rfind('/') + 1) + name;
    if (regular_file(beside, &st)) return beside;
  }
  if (!s.root.empty()) {
    std::string in_root = s.root + "/" + name;
    if (regular_file(in_root, &st)) return in_root;
  }
  return "";
}

// Reads the file into d when it is new or has changed; false when it cannot.
static bool read_file(Document &d) {
  struct stat st;
  if (!regular_file(d.path, &st) || st.st_size > MAX_FILE) return false;
  // Same time and size as at the last read: the text and its analysis are kept.
  if (d.analysed && st.st_mtime == d.modified && st.st_size == d.size) return true;
  FILE *f = fopen(d.path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string bytes((size_t)st.st_size, '\0');
  size_t got = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  // The file may have shrunk since stat, so only the bytes that were read are kept.
  bytes.resize(got);
  set_text(d.text, std::move(bytes));
  d.modified = st.st_mtime;
  d.size = st.st_size;
  d.analysed = false;
  return true;
}

// A breadth-first walk from the open documents, where known is both the queue and the result.
// Document pointers got earlier for files that are not open may be dangling after this call,
// because of the erase at its end.
std::vector<Document *> known_documents(Server &s) {
  std::vector<Document *> known;
  for (auto &d : s.documents)
    if (d->open) known.push_back(d.get());
  // Goes by index, since the body appends to known and may reallocate it.
  for (size_t i = 0; i < known.size() && known.size() < MAX_FILES; i++) {
    for (const DofileUse &use : analysis_of(*known[i]).dofiles) {
      std::string path = dofile_path(s, *known[i], use.name);
      if (path.empty()) continue;
      std::string uri = uri_of_path(path);
      Document *d = find_document(s, uri);
      if (d == nullptr) {
        s.documents.push_back(std::make_unique<Document>());
        d = s.documents.back().get();
        d->uri = uri;
        d->path = path;
      }
      // Ends cycles: when a runs b and b runs a, the second visit to a stops here.
      if (std::find(known.begin(), known.end(), d) != known.end()) continue;
      // An open document keeps the text it has, whatever is on disk. A file that cannot be read
      // stays out of known, and so the erase below removes its entry.
      if (d->open || read_file(*d)) known.push_back(d);
    }
  }
  // Files no open document runs any more are forgotten.
  auto unreached = [&](const std::unique_ptr<Document> &d) {
    return !d->open && std::find(known.begin(), known.end(), d.get()) == known.end();
  };
  s.documents.erase(std::remove_if(s.documents.begin(), s.documents.end(), unreached), s.documents.end());
  return known;
}

Position position_param(const json::Value &position) {
  const json::Value *line = position.get("line"), *character = position.get("character");
  if (line == nullptr || character == nullptr || !line->is(json::Kind::Number) ||
      !character->is(json::Kind::Number) || line->number < 0 || character->number < 0)
    throw BadParams{"a position needs a line and a character, neither negative"};
  // Converting a double beyond the range of uint32_t is undefined, so large values become
  // 4000000000, which still fits. Fractions are cut off: 3.7 gives 3.
  auto clamp = [](double n) { return n > 4e9 ? 4000000000u : (uint32_t)n; };
  return {clamp(line->number), clamp(character->number)};
}

// Throws when the parameters are malformed, but returns null when they are well formed and the
// document is not open, even if it is known from disk.
Document *param_document(Server &s, const json::Value &params, bool with_position) {
  const json::Value *td = params.get("textDocument");
  const char *uri = td != nullptr ? td->string_of("uri") : nullptr;
  if (uri == nullptr) throw BadParams{"params.textDocument.uri is missing"};
  if (with_position) {
    const json::Value *position = params.get("position");
    if (position == nullptr) throw BadParams{"params.position is missing"};
    // Called for its checks alone: a bad position is reported even when the document turns out not
    // to be open.
    position_param(*position);
  }
  Document *d = find_document(s, uri);
  return d != nullptr && d->open ? d : nullptr;
}

uint32_t param_offset(Server &s, const Document &d, const json::Value &params) {
  const json::Value *position = params.get("position");
  if (position == nullptr) throw BadParams{"params.position is missing"};
  return offset_of(d.text, position_param(*position), s.encoding);
}

static json::Value position_json(Position p) {
  json::Value v = json::object();
  v.set("line", json::number(p.line));
  v.set("character", json::number(p.character));
  return v;
}

// The offsets must come from d's own text. They are converted with the same s.encoding that
// param_offset reads positions with, so both directions agree.
json::Value range_json(const Server &s, const Document &d, uint32_t start, uint32_t end) {
  json::Value v = json::object();
  v.set("start", position_json(position_of(d.text, start, s.encoding)));
  v.set("end", position_json(position_of(d.text, end, s.encoding)));
  return v;
}

json::Value location_json(const Server &s, const Document &d, uint32_t start, uint32_t end) {
  json::Value v = json::object();
  v.set("uri", json::string(d.uri));
  v.set("range", range_json(s, d, start, end));
  return v;
}

// A binary search, so uses must be sorted by ascending token index. Null when no use has exactly
// this token.
template <class Use>
static const Use *use_of_token(const std::vector<Use> &uses, int32_t token) {
  auto it = std::lower_bound(uses.begin(), uses.end(), (uint32_t)token,
                             [](const Use &u, uint32_t t) { return u.token < t; });
  return it != uses.end() && it->token == (uint32_t)token ? &*it : nullptr;
}

// With no token at the offset the target is returned as constructed. Otherwise its range is set
// first, so a token that names nothing still reports where it is.
Target target_at(Server &s, Document &d, uint32_t offset) {
  const Analysis &a = analysis_of(d);
  Target target;
  int32_t i = token_at(a, offset);
  if (i < 0) return target;
  const Token &tok = a.tokens[i];
  target.start = tok.start;
  target.end = tok.end;
  if (tok.kind == Tok::String || tok.kind == Tok::LongString) {
    // A string counts as a file name only if a dofile use starts at the same offset. The target's
    // name is then the resolved path, and the kind stays unset if no file is found.
    for (const DofileUse &use : a.dofiles)
      if (use.start == tok.start) {
        target.name = dofile_path(s, d, use.name);
        if (!target.name.empty()) target.kind = TargetKind::Dofile;
      }
    return target;
  }
  if (tok.kind != Tok::Name) return target;
  // A negative local index marks a global. Field names are looked up only when the token is not
  // among the variable names.
  if (const NameUse *use = use_of_token(a.names, i)) {
    target.kind = use->local >= 0 ? TargetKind::Local : TargetKind::Global;
    target.local = use->local;
    target.name = token_text(d.text.bytes, tok);
  } else if (const FieldUse *field = use_of_token(a.field_uses, i)) {
    target.kind = TargetKind::Field;
    target.name = token_text(d.text.bytes, tok);
    if (field->key >= 0) target.key = key_text(a, field->key);
    // A field written after ':' is a method; the test on i keeps the lookup of the previous token
    // inside the list.
    target.method = i > 0 && is_op(a.tokens[i - 1], ':');
  }
  return target;
}

} // namespace kel::lsp
