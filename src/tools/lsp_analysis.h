// What the language server knows of a source beyond its tokens: the
// functions it defines, its locals and their scopes, every name it reads
// or assigns (resolved to a local or a global), the fields that its
// constructors and assignments give tables, the files it runs with dofile,
// and the ranges an editor can fold.  A tolerant parser over the tokens
// finds them: it follows the grammar, skips what does not fit and goes on,
// so that a source being typed, with errors, is still understood up to
// them and after them.
#ifndef KEL_TOOLS_LSP_ANALYSIS_H
#define KEL_TOOLS_LSP_ANALYSIS_H

#include <stdint.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "tools/lsp_scan.h"

namespace kel::lsp {

enum class Role : uint8_t { Read, Write };

enum class LocalKind : uint8_t { Local, Parameter, Self, Arg };

struct Local {
  std::string_view name;     // into the source, or "self" / "arg"
  uint32_t start, end;       // the declaring name (for self and arg: the function's name)
  uint32_t from, to;         // offsets where it is visible; to is UINT32_MAX to the end
  int32_t function;          // the function whose body declares it; -1: the main code
  int32_t key;               // the table key it stands for (self: the method's object), or -1 until needed
  LocalKind kind;
};

// A variable name in the code: a read or an assignment of a local or a global.
struct NameUse {
  uint32_t token;
  int32_t local; // index in locals, or -1 for a global
  Role role;
  bool in_main;  // in the main code, not in a function body
};

struct Function {
  std::string path;          // "f", "t.a", "t:m"
  uint32_t name_start, name_end;
  uint32_t start, end;       // "function" to the end of its "end"
  uint32_t body;             // where the parameters become visible
  std::vector<std::string_view> params; // "..." included; self is implied for methods
  bool method;
  std::string doc;           // the comment lines right above it
  int32_t object_key;        // for t.f and t:m, the key of t; -1 otherwise
};

enum class FieldKind : uint8_t { Value, Function, Method };

// A field a table is given: by a constructor, an assignment or a definition.
struct FieldDef {
  std::string_view name;
  uint32_t start, end;
  int32_t key;               // the table's key
  FieldKind kind;
  int32_t function;          // for a definition, its index in functions
};

// A field name after "." or ":" and a field of a constructor.
struct FieldUse {
  uint32_t token;
  int32_t key;               // the table's key, or -1 when unknown
  Role role;
};

struct Fold {
  uint32_t start, end;       // offsets of the first and the last token
  bool comment;
};

struct DofileUse {
  std::string name;          // the literal's text
  uint32_t start, end;       // the literal
};

struct Analysis {
  std::vector<Token> tokens;
  std::vector<Local> locals;
  std::vector<NameUse> names;
  std::vector<Function> functions;
  std::vector<FieldDef> field_defs;
  std::vector<FieldUse> field_uses;
  std::vector<Fold> folds;
  std::vector<DofileUse> dofiles;
  // Table keys: a global's name, or "#N" for local N, followed by ".field"
  // for each field on the way ("t.pos", "#3.items").
  std::vector<const std::string *> keys; // the texts, kept by key_ids
  std::unordered_map<std::string, int32_t> key_ids;
};
inline const std::string &key_text(const Analysis &a, int32_t key) { return *a.keys[key]; }

void analyse(std::string_view text, Analysis &out);

// The index of the token that holds or ends at offset (a name being typed
// ends at the cursor), or -1.
int32_t token_at(const Analysis &a, uint32_t offset);
// The function whose body holds offset, or -1 for the main code.
int32_t function_at(const Analysis &a, uint32_t offset);
// The locals visible at offset, innermost last.
std::vector<int32_t> locals_at(const Analysis &a, uint32_t offset);
// The local a name at offset means, or -1 for a global.
int32_t resolve_at(const Analysis &a, std::string_view name, uint32_t offset);
// The key of a variable chain, as "t", "#3" and "t.pos" are made; -1 when
// no such key exists.
int32_t find_key(const Analysis &a, const std::string &key);
std::string key_of_local(int32_t local);

inline std::string_view token_text(std::string_view text, const Token &t) {
  return text.substr(t.start, t.end - t.start);
}

} // namespace kel::lsp

#endif
