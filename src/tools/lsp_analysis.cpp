// The tolerant parser.  It walks the tokens as the grammar does, keeping
// the locals in scope as the code generator keeps them: a declaration's
// names become visible after its whole statement, a block's locals end with
// it, a function body sees its parameters (and self, and arg) but not the
// main code's locals, which the main code goes on seeing after the
// definition.  Whatever fits no rule is skipped one token at a time; an
// unclosed block ends where the next function definition starts, since
// functions are defined only at the top.  Nesting deeper than the compiler
// accepts is skipped, not followed, so the host stack stays bounded.
#include "tools/lsp_analysis.h"
#include <algorithm>

namespace kel::lsp {

namespace {

// What ends a block, besides the end of the text and a function definition.
enum Stop : unsigned { STOP_END = 1, STOP_ELSE = 2, STOP_ELSEIF = 4, STOP_UNTIL = 8, STOP_BAR = 16 };

// Deeper than the compiler's stack of 500 entries goes, a source is an error anyway.
constexpr int MAX_NESTING = 250;
constexpr size_t NONE = (size_t)-1;

// What a suffixed expression turned out to be, for the statement around it.
// Its key is made only when something needs it (a field after it, or a
// constructor assigned to it): most variables never need one.
struct Chain {
  bool variable = false;    // it can be assigned: a name, a field, an index
  bool single_name = false;
  size_t name_use = NONE;   // a single name's entry in names
  size_t field_use = NONE;  // a final field's entry in field_uses
  int32_t base_key = -1;    // a final field's table
  std::string_view field;   // a final field's name
  bool key_made = false;
  int32_t key = -1;         // the variable's own key, once made
};

// The key a value is assigned to, which its constructor gives fields: made
// from one of these when the value turns out to be a constructor.
struct KeyRef {
  int32_t key = -1;
  int32_t local = -1;       // a local being declared
  Chain *chain = nullptr;   // an assignment's target
  int32_t base = -1;        // a constructor's field: the constructor's key
  std::string_view field;
};

struct Parser {
  std::string_view text;
  Analysis &a;
  const std::vector<Token> &t;
  size_t p = 0;
  uint32_t last_end = 0; // end of the last code token consumed
  int32_t function = -1; // the function being parsed
  std::vector<int32_t> active;
  int depth = 0;

  Parser(std::string_view source, Analysis &out) : text(source), a(out), t(out.tokens) {}

  // ---- tokens
  void skip_comments() {
    while (p < t.size() && !is_code(t[p])) p++;
  }
  bool at_end() const { return p >= t.size(); }
  void advance() {
    last_end = t[p].end;
    p++;
    skip_comments();
  }
  bool kw(Keyword k) const { return !at_end() && is_keyword(t[p], k); }
  bool op(int c) const { return !at_end() && is_op(t[p], c); }
  bool name() const { return !at_end() && t[p].kind == Tok::Name; }
  bool accept_kw(Keyword k) {
    if (!kw(k)) return false;
    advance();
    return true;
  }
  bool accept_op(int c) {
    if (!op(c)) return false;
    advance();
    return true;
  }
  uint32_t here() const { return at_end() ? (uint32_t)text.size() : t[p].start; }
  size_t next_code(size_t i) const {
    for (i++; i < t.size(); i++)
      if (is_code(t[i])) return i;
    return NONE;
  }
  std::string_view spelled(size_t i) const { return token_text(text, t[i]); }

  // ---- keys, names, locals
  int32_t key_id(const std::string &k) {
    auto [entry, added] = a.key_ids.emplace(k, (int32_t)a.keys.size());
    if (added) a.keys.push_back(&entry->first);
    return entry->second;
  }
  int32_t sub_key(int32_t base, std::string_view field) {
    if (base < 0) return -1;
    std::string k = *a.keys[base];
    k += '.';
    k += field;
    return key_id(k);
  }
  int32_t resolve(std::string_view n) const {
    for (size_t i = active.size(); i-- > 0;)
      if (a.locals[active[i]].name == n) return active[i];
    return -1;
  }
  size_t use_name(size_t tok, Role role) {
    a.names.push_back({(uint32_t)tok, resolve(spelled(tok)), role, function < 0});
    return a.names.size() - 1;
  }
  int32_t key_of_local_made(int32_t local) {
    if (a.locals[local].key < 0) a.locals[local].key = key_id(key_of_local(local));
    return a.locals[local].key;
  }
  int32_t key_of_use(size_t use) {
    int32_t local = a.names[use].local;
    if (local >= 0) return key_of_local_made(local);
    return key_id(std::string(spelled(a.names[use].token)));
  }
  int32_t chain_key(Chain &c) {
    if (!c.key_made) {
      c.key_made = true;
      if (c.single_name) c.key = key_of_use(c.name_use);
      else if (c.field_use != NONE) c.key = sub_key(c.base_key, c.field);
    }
    return c.key;
  }
  int32_t made(const KeyRef &k) {
    if (k.local >= 0) return key_of_local_made(k.local);
    if (k.chain != nullptr) return k.chain->variable ? chain_key(*k.chain) : -1;
    if (k.base >= 0) return sub_key(k.base, k.field);
    return k.key;
  }
  // A local declared now, visible once activated.
  int32_t declare(std::string_view n, uint32_t start, uint32_t end, LocalKind kind, int32_t key = -1) {
    a.locals.push_back({n, start, end, 0, UINT32_MAX, function, key, kind});
    return (int32_t)a.locals.size() - 1;
  }
  void activate(int32_t local, uint32_t from) {
    a.locals[local].from = from;
    active.push_back(local);
  }
  void close_scope(size_t mark, uint32_t to) {
    for (size_t i = mark; i < active.size(); i++) a.locals[active[i]].to = to;
    active.resize(mark);
  }
  void fold(uint32_t start, uint32_t end) { a.folds.push_back({start, end, false}); }

  // ---- expressions
  bool starts_expression() const {
    if (at_end()) return false;
    switch (t[p].kind) {
    case Tok::Name: case Tok::Number: case Tok::String: case Tok::LongString: case Tok::Invalid:
      return true;
    case Tok::Keyword:
      return t[p].code == K_NIL || t[p].code == K_NOT;
    case Tok::Op:
      return t[p].code == '(' || t[p].code == '{' || t[p].code == '-';
    default:
      return false;
    }
  }
  bool binary_operator() const {
    if (at_end()) return false;
    const Token &k = t[p];
    if (k.kind == Tok::Keyword) return k.code == K_AND || k.code == K_OR;
    if (k.kind != Tok::Op) return false;
    switch (k.code) {
    case '+': case '-': case '*': case '/': case '^': case '<': case '>':
    case OP_EQ2: case OP_NE: case OP_LE: case OP_GE: case OP_CONCAT2:
      return true;
    default:
      return false;
    }
  }

  // key: what the value is assigned to, whose fields a constructor gives.
  void expression(const KeyRef &key) {
    if (depth >= MAX_NESTING) {
      if (!at_end()) advance();
      return;
    }
    depth++;
    operand(key);
    while (binary_operator()) {
      advance();
      operand(KeyRef());
    }
    depth--;
  }

  void operand(const KeyRef &key) {
    while (op('-') || kw(K_NOT)) advance();
    if (at_end()) return;
    switch (t[p].kind) {
    case Tok::Number: case Tok::String: case Tok::LongString: case Tok::Invalid:
      advance();
      return;
    case Tok::Name:
      chain();
      return;
    default:
      break;
    }
    if (kw(K_NIL) || op(OP_DOTS)) advance();
    else if (op('{')) constructor(made(key));
    else if (op('(')) chain();
  }

  void expression_list(const std::vector<KeyRef> *keys) {
    size_t i = 0;
    do {
      expression(keys != nullptr && i < keys->size() ? (*keys)[i] : KeyRef());
      i++;
    } while (accept_op(','));
  }

  // A keyword that no expression holds: an unclosed constructor or
  // argument list ends before it.
  bool statement_keyword() const {
    if (at_end() || t[p].kind != Tok::Keyword) return false;
    switch (t[p].code) {
    case K_NIL: case K_NOT: case K_AND: case K_OR:
      return false;
    default:
      return true;
    }
  }

  void constructor(int32_t key) {
    uint32_t start = t[p].start;
    advance();
    depth++;
    while (!at_end() && !op('}') && !statement_keyword() && depth < MAX_NESTING) {
      size_t before = p;
      size_t after = next_code(p);
      if (name() && after != NONE && is_op(t[after], '=')) {
        size_t tok = p;
        advance();
        advance();
        std::string_view field = spelled(tok);
        a.field_uses.push_back({(uint32_t)tok, key, Role::Write});
        if (key >= 0) a.field_defs.push_back({field, t[tok].start, t[tok].end, key, FieldKind::Value, -1});
        KeyRef value;
        value.base = key;
        value.field = field;
        expression(value);
      } else if (op(',') || op(';')) {
        advance();
      } else {
        expression(KeyRef());
      }
      if (p == before) advance();
    }
    depth--;
    if (op('}')) {
      if (text.substr(start, t[p].end - start).find('\n') != std::string_view::npos) fold(start, t[p].end);
      advance();
    }
  }

  void arguments() {
    if (op('{')) {
      constructor(-1);
      return;
    }
    advance(); // (
    depth++;
    if (!op(')') && depth < MAX_NESTING) expression_list(nullptr);
    depth--;
    accept_op(')');
  }

  // dofile with a literal name: the file the server reads too.
  void note_dofile(const Chain &c) {
    if (!c.single_name || a.names[c.name_use].local >= 0 || spelled(a.names[c.name_use].token) != "dofile") return;
    size_t literal = next_code(p);
    if (literal == NONE || (t[literal].kind != Tok::String && t[literal].kind != Tok::LongString)) return;
    size_t close = next_code(literal);
    if (close == NONE || !is_op(t[close], ')')) return;
    std::string_view s = spelled(literal);
    std::string name;
    if (t[literal].kind == Tok::LongString) {
      name = s.substr(2, s.size() - 4);
    } else {
      for (size_t i = 1; i + 1 < s.size(); i++) {
        if (s[i] == '\\' && i + 2 < s.size()) i++;
        name += s[i];
      }
    }
    a.dofiles.push_back({name, t[literal].start, t[literal].end});
  }

  // A name or a parenthesised expression, then its fields, indices and calls.
  Chain chain() {
    Chain c;
    if (name()) {
      size_t tok = p;
      advance();
      c.name_use = use_name(tok, Role::Read);
      c.variable = c.single_name = true;
    } else if (op('(')) {
      advance();
      expression(KeyRef());
      accept_op(')');
    } else {
      return c;
    }
    for (;;) {
      if (op('.')) {
        advance();
        int32_t base = chain_key(c);
        c.single_name = false;
        c.variable = false;
        if (!name()) break; // "t." being typed
        size_t tok = p;
        advance();
        a.field_uses.push_back({(uint32_t)tok, base, Role::Read});
        c = Chain();
        c.field_use = a.field_uses.size() - 1;
        c.base_key = base;
        c.field = spelled(tok);
        c.variable = true;
      } else if (op('[')) {
        advance();
        expression(KeyRef());
        accept_op(']');
        c = Chain();
        c.key_made = true;
        c.variable = true;
      } else if (op(':')) {
        advance();
        if (name()) {
          a.field_uses.push_back({(uint32_t)p, chain_key(c), Role::Read});
          advance();
        }
        if (op('(') || op('{')) arguments();
        c = Chain();
      } else if (op('(') || op('{')) {
        if (op('(')) note_dofile(c);
        arguments();
        c = Chain();
      } else {
        break;
      }
    }
    return c;
  }

  // ---- statements
  bool ends_block(unsigned stops) const {
    if (at_end() || kw(K_FUNCTION)) return true;
    if (kw(K_END)) return stops & STOP_END;
    if (kw(K_ELSE)) return stops & STOP_ELSE;
    if (kw(K_ELSEIF)) return stops & STOP_ELSEIF;
    if (kw(K_UNTIL)) return stops & STOP_UNTIL;
    if (op('|')) return stops & STOP_BAR;
    return false;
  }

  void block(unsigned stops) {
    size_t mark = active.size();
    depth++;
    while (!ends_block(stops)) {
      size_t before = p;
      if (depth < MAX_NESTING) statement(stops);
      if (p == before) advance();
    }
    depth--;
    close_scope(mark, here());
  }

  // The "end" of a statement that started at start, when it is there.
  void close_statement(uint32_t start) {
    if (!kw(K_END)) return;
    fold(start, t[p].end);
    advance();
  }

  void statement(unsigned stops) {
    unsigned bar = stops & STOP_BAR; // an unclosed block in a case arm ends at the next arm
    uint32_t start = here();
    if (accept_kw(K_IF)) {
      expression(KeyRef());
      accept_kw(K_THEN);
      block(STOP_END | STOP_ELSE | STOP_ELSEIF | bar);
      while (accept_kw(K_ELSEIF)) {
        expression(KeyRef());
        accept_kw(K_THEN);
        block(STOP_END | STOP_ELSE | STOP_ELSEIF | bar);
      }
      if (accept_kw(K_ELSE)) block(STOP_END | bar);
      close_statement(start);
    } else if (accept_kw(K_WHILE)) {
      expression(KeyRef());
      accept_kw(K_DO);
      block(STOP_END | bar);
      close_statement(start);
    } else if (accept_kw(K_REPEAT)) {
      block(STOP_UNTIL | bar);
      if (kw(K_UNTIL)) {
        fold(start, t[p].end);
        advance();
        expression(KeyRef()); // the body's locals have ended: the condition does not see them
      }
    } else if (accept_kw(K_CASE) || accept_kw(K_GLOBMATCH)) {
      expression(KeyRef());
      accept_kw(K_OF);
      while (accept_op('|')) {
        expression_list(nullptr);
        accept_op(OP_ARROW);
        block(STOP_END | STOP_ELSE | STOP_BAR);
      }
      if (accept_kw(K_ELSE)) {
        accept_op(OP_ARROW);
        block(STOP_END | bar);
      }
      close_statement(start);
    } else if (accept_kw(K_LOCAL)) {
      local_declaration();
    } else if (accept_kw(K_RETURN)) {
      if (starts_expression()) expression_list(nullptr);
    } else if (name() || op('(')) {
      assignment_or_call();
    } else {
      advance(); // fits no statement
    }
  }

  void local_declaration() {
    std::vector<int32_t> declared;
    std::vector<KeyRef> keys;
    while (name()) {
      int32_t local = declare(spelled(p), t[p].start, t[p].end, LocalKind::Local);
      a.names.push_back({(uint32_t)p, local, Role::Write, function < 0});
      declared.push_back(local);
      keys.emplace_back();
      keys.back().local = local;
      advance();
      if (!accept_op(',')) break;
    }
    // The initialisers still see the outer names.
    if (accept_op('=')) expression_list(&keys);
    for (int32_t local : declared) activate(local, last_end);
  }

  void assignment_or_call() {
    std::vector<Chain> targets{chain()};
    if (!op(',') && !op('=')) return; // a call
    while (accept_op(',')) {
      if (!name() && !op('(')) break;
      targets.push_back(chain());
    }
    if (accept_op('=')) {
      std::vector<KeyRef> keys(targets.size());
      for (size_t i = 0; i < targets.size(); i++) keys[i].chain = &targets[i];
      expression_list(&keys);
    }
    for (const Chain &c : targets) {
      if (c.single_name) {
        a.names[c.name_use].role = Role::Write;
      } else if (c.field_use != NONE) {
        FieldUse &use = a.field_uses[c.field_use];
        use.role = Role::Write;
        const Token &tok = t[use.token];
        if (c.base_key >= 0)
          a.field_defs.push_back({token_text(text, tok), tok.start, tok.end, c.base_key, FieldKind::Value, -1});
      }
    }
  }

  // The comment lines right above a definition, each alone on its line.
  std::string doc_comment(size_t definition) const {
    std::vector<std::string_view> lines;
    for (size_t i = definition; i > 0; i--) {
      const Token &c = t[i - 1];
      if (c.kind != Tok::Comment) break;
      std::string_view between = text.substr(c.end, t[i].start - c.end);
      if (std::count(between.begin(), between.end(), '\n') != 1) break;
      size_t line_start = text.rfind('\n', c.start == 0 ? 0 : c.start - 1);
      line_start = line_start == std::string_view::npos || c.start == 0 ? 0 : line_start + 1;
      if (text.substr(line_start, c.start - line_start).find_first_not_of(" \t\r") != std::string_view::npos) break;
      std::string_view s = token_text(text, c);
      size_t body = s.find_first_not_of('-');
      s = body == std::string_view::npos ? std::string_view() : s.substr(body);
      if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
      while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
      lines.push_back(s);
    }
    std::string doc;
    for (size_t i = lines.size(); i-- > 0;) {
      doc += lines[i];
      if (i > 0) doc += '\n';
    }
    return doc;
  }

  void function_definition() {
    size_t keyword = p;
    int32_t index = (int32_t)a.functions.size();
    a.functions.emplace_back();
    {
      Function &f = a.functions[index];
      f.start = t[p].start;
      f.method = false;
      f.object_key = -1;
      f.doc = doc_comment(keyword);
    }
    advance();
    // The name is read in the main code, with its locals.
    std::string path;
    uint32_t name_start = here(), name_end = here();
    bool method = false;
    int32_t object_key = -1;
    if (name()) {
      size_t first = p;
      advance();
      size_t use = use_name(first, Role::Read);
      int32_t key = -1; // made at the first field: a plain name needs none
      path = spelled(first);
      name_end = t[first].end;
      size_t last = NONE;
      while (op('.') || op(':')) {
        bool colon = op(':');
        advance();
        if (!name()) break;
        if (last == NONE) key = key_of_use(use);
        last = p;
        advance();
        a.field_uses.push_back({(uint32_t)last, key, Role::Write});
        path += colon ? ':' : '.';
        path += spelled(last);
        name_end = t[last].end;
        object_key = key;
        key = sub_key(key, spelled(last));
        if (colon) {
          method = true;
          break;
        }
      }
      if (last == NONE) a.names[use].role = Role::Write;
      else if (object_key >= 0)
        a.field_defs.push_back({spelled(last), t[last].start, t[last].end, object_key,
                                method ? FieldKind::Method : FieldKind::Function, index});
    }
    {
      Function &f = a.functions[index];
      f.path = std::move(path);
      f.name_start = name_start;
      f.name_end = name_end;
      f.method = method;
      f.object_key = object_key;
    }
    // The body: its own scope, without the main code's locals.
    std::vector<int32_t> outer;
    outer.swap(active);
    int32_t outer_function = function;
    function = index;
    std::vector<int32_t> parameters;
    if (method) parameters.push_back(declare("self", name_start, name_end, LocalKind::Self, object_key));
    std::vector<std::string_view> params;
    bool dots = false;
    if (accept_op('(')) {
      while (name() || op(OP_DOTS)) {
        if (name()) {
          int32_t local = declare(spelled(p), t[p].start, t[p].end, LocalKind::Parameter);
          a.names.push_back({(uint32_t)p, local, Role::Write, false});
          parameters.push_back(local);
          params.push_back(spelled(p));
        } else {
          dots = true;
          params.push_back("...");
        }
        advance();
        if (!accept_op(',')) break;
      }
      accept_op(')');
    }
    if (dots) parameters.push_back(declare("arg", name_start, name_end, LocalKind::Arg));
    uint32_t body = last_end;
    for (int32_t local : parameters) activate(local, body);
    block(STOP_END);
    uint32_t end = here();
    if (kw(K_END)) {
      end = t[p].end;
      advance();
    }
    close_scope(0, end);
    active.swap(outer);
    function = outer_function;
    Function &f = a.functions[index];
    f.params = std::move(params);
    f.body = body;
    f.end = end;
    fold(f.start, end);
  }

  void chunk() {
    skip_comments();
    while (!at_end()) {
      size_t before = p;
      if (kw(K_FUNCTION)) function_definition();
      else statement(0);
      if (p == before) advance();
    }
  }
};

// Runs of two or more comment lines, and long strings over several lines.
void fold_comments(std::string_view text, Analysis &a) {
  const std::vector<Token> &t = a.tokens;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i].kind == Tok::LongString || t[i].kind == Tok::Invalid) {
      if (text.substr(t[i].start, t[i].end - t[i].start).find('\n') != std::string_view::npos)
        a.folds.push_back({t[i].start, t[i].end, false});
      continue;
    }
    if (t[i].kind != Tok::Comment) continue;
    size_t last = i;
    while (last + 1 < t.size() && t[last + 1].kind == Tok::Comment) {
      std::string_view between = text.substr(t[last].end, t[last + 1].start - t[last].end);
      if (std::count(between.begin(), between.end(), '\n') != 1) break;
      last++;
    }
    if (last > i) a.folds.push_back({t[i].start, t[last].end, true});
    i = last;
  }
}

} // namespace

std::string key_of_local(int32_t local) { return "#" + std::to_string(local); }

void analyse(std::string_view text, Analysis &out) {
  out = Analysis();
  out.tokens = scan(text);
  out.tokens.shrink_to_fit();
  Parser parser(text, out);
  parser.chunk();
  fold_comments(text, out);
  // Lookups by token search these two.
  std::sort(out.names.begin(), out.names.end(), [](const NameUse &x, const NameUse &y) { return x.token < y.token; });
  std::sort(out.field_uses.begin(), out.field_uses.end(),
            [](const FieldUse &x, const FieldUse &y) { return x.token < y.token; });
  std::sort(out.folds.begin(), out.folds.end(), [](const Fold &x, const Fold &y) { return x.start < y.start; });
}

int32_t token_at(const Analysis &a, uint32_t offset) {
  const std::vector<Token> &t = a.tokens;
  // The first token that ends at or after offset.
  auto it = std::lower_bound(t.begin(), t.end(), offset, [](const Token &k, uint32_t o) { return k.end < o; });
  if (it == t.end() || it->start > offset) return -1;
  int32_t i = (int32_t)(it - t.begin());
  // Between two tokens, a word that ends here is the one meant (it is
  // being typed); otherwise the token that starts here.
  if (it->end == offset && it->kind != Tok::Name && it->kind != Tok::Keyword && i + 1 < (int32_t)t.size() &&
      t[i + 1].start == offset)
    return i + 1;
  return i;
}

int32_t function_at(const Analysis &a, uint32_t offset) {
  const std::vector<Function> &f = a.functions;
  auto after = std::upper_bound(f.begin(), f.end(), offset, [](uint32_t o, const Function &x) { return o < x.start; });
  if (after == f.begin()) return -1;
  const Function &candidate = *(after - 1);
  return offset < candidate.end ? (int32_t)(after - 1 - f.begin()) : -1;
}

std::vector<int32_t> locals_at(const Analysis &a, uint32_t offset) {
  std::vector<int32_t> visible;
  int32_t function = function_at(a, offset);
  for (size_t i = 0; i < a.locals.size(); i++) {
    const Local &l = a.locals[i];
    if (l.function == function && l.from <= offset && offset < l.to) visible.push_back((int32_t)i);
  }
  return visible;
}

int32_t resolve_at(const Analysis &a, std::string_view name, uint32_t offset) {
  int32_t found = -1;
  for (int32_t i : locals_at(a, offset))
    if (a.locals[i].name == name) found = i;
  return found;
}

int32_t find_key(const Analysis &a, const std::string &key) {
  auto found = a.key_ids.find(key);
  return found == a.key_ids.end() ? -1 : found->second;
}

} // namespace kel::lsp
