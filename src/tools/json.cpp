// JSON: a recursive-descent parser bounded by MAX_DEPTH, and the writer.
#include "tools/json.h"
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace kel::json {

// A linear search that gives the first match. Parsed text may hold a name twice, and the later one
// is then not found here. The pointer leads into members, so adding a member can invalidate it.
const Value *Value::get(const char *key) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto &m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value *Value::get(const char *key) {
  // The cast to const selects the other overload; without it this method would call itself
  // forever.
  return const_cast<Value *>(static_cast<const Value *>(this)->get(key));
}

const char *Value::string_of(const char *key, const char *otherwise) const {
  const Value *v = get(key);
  // The text still belongs to the member, so the pointer is good only while that value lives
  // unchanged.
  return v != nullptr && v->kind == Kind::String ? v->text.c_str() : otherwise;
}

double Value::number_of(const char *key, double otherwise) const {
  const Value *v = get(key);
  return v != nullptr && v->kind == Kind::Number ? v->number : otherwise;
}

bool Value::bool_of(const char *key, bool otherwise) const {
  const Value *v = get(key);
  return v != nullptr && v->kind == Kind::Bool ? v->boolean : otherwise;
}

Value &Value::set(const char *key, Value v) {
  // Any value becomes an object here, so a fresh null can be filled at once. It has to come before
  // the search, because get finds nothing in a value of another kind.
  kind = Kind::Object;
  if (Value *old = get(key)) {
    *old = std::move(v);
    return *this;
  }
  members.push_back({key, std::move(v)});
  return *this;
}

Value &Value::push(Value v) {
  // As in set, the kind is switched first, so pushing to a null value starts an array.
  kind = Kind::Array;
  items.push_back(std::move(v));
  return *this;
}

Value null() { return Value{}; }
Value boolean(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}
Value number(double n) {
  Value v;
  v.kind = Kind::Number;
  v.number = n;
  return v;
}
Value string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}
Value array() {
  Value v;
  v.kind = Kind::Array;
  return v;
}
Value object() {
  Value v;
  v.kind = Kind::Object;
  return v;
}

// ---- parsing -------------------------------------------------------------------

namespace {

// Each method reads from p and leaves it just past what it accepted. After a false, p may stand
// anywhere and the parse is over, except where string steps back. Nothing is read at or past end,
// so the text needs no closing null.
struct Parser {
  const char *p, *end;
  std::string error;

  bool fail(const char *what) {
    // The first message wins: it comes from the innermost failure, and the callers just pass false
    // on.
    if (error.empty()) error = what;
    return false;
  }
  void blanks() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  }
  bool literal(const char *word) {
    size_t n = strlen(word);
    // The length is compared first so that memcmp stays inside the text. Only the word itself is
    // checked: in "nullx" the x is left for the caller to refuse.
    if ((size_t)(end - p) < n || memcmp(p, word, n) != 0) return fail("unknown literal");
    p += n;
    return true;
  }
  // Appends c in one to four bytes, six bits to each byte after the first. 0xE9 gives C3 A9, and
  // 0x20AC gives E2 82 AC. The caller has already replaced surrogate halves.
  static void put_utf8(std::string &s, unsigned c) {
    if (c < 0x80) {
      s += (char)c;
    } else if (c < 0x800) {
      s += (char)(0xC0 | (c >> 6));
      s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += (char)(0xE0 | (c >> 12));
      s += (char)(0x80 | ((c >> 6) & 0x3F));
      s += (char)(0x80 | (c & 0x3F));
    } else {
      s += (char)(0xF0 | (c >> 18));
      s += (char)(0x80 | ((c >> 12) & 0x3F));
      s += (char)(0x80 | ((c >> 6) & 0x3F));
      s += (char)(0x80 | (c & 0x3F));
    }
  }
  bool hex4(unsigned *out) {
    if (end - p < 4) return fail("short \\u escape");
    unsigned c = 0;
    for (int i = 0; i < 4; i++) {
      char h = *p++;
      c <<= 4;
      if (h >= '0' && h <= '9') c |= (unsigned)(h - '0');
      else if (h >= 'a' && h <= 'f') c |= (unsigned)(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') c |= (unsigned)(h - 'A' + 10);
      else return fail("bad \\u escape");
    }
    *out = c;
    return true;
  }
  // Expects p on the opening quote and appends to *s, which the callers pass empty. Bytes from
  // 0x80 on are copied as they are, without a check that they form UTF-8.
  bool string(std::string *s) {
    p++; // the opening quote
    for (;;) {
      if (p >= end) return fail("unterminated string");
      // As a signed char, a byte from 0x80 on would be negative and be refused below as a control
      // character.
      unsigned char c = (unsigned char)*p++;
      if (c == '"') return true;
      if (c < 0x20) return fail("control character in string");
      if (c != '\\') {
        *s += (char)c;
        continue;
      }
      if (p >= end) return fail("unterminated string");
      switch (*p++) {
      case '"': *s += '"'; break;
      case '\\': *s += '\\'; break;
      case '/': *s += '/'; break;
      case 'b': *s += '\b'; break;
      case 'f': *s += '\f'; break;
      case 'n': *s += '\n'; break;
      case 'r': *s += '\r'; break;
      case 't': *s += '\t'; break;
      case 'u': {
        unsigned c1;
        if (!hex4(&c1)) return false;
        // A surrogate pair names one character; a lone half stands as U+FFFD.
        if (c1 >= 0xD800 && c1 < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
          // The second escape is only tried. If it is no low half, p goes back and the loop reads
          // it again as an escape of its own; the error must be cleared too, as hex4 may have set
          // one that a later failure could not replace.
          const char *save = p;
          p += 2;
          unsigned c2;
          if (hex4(&c2) && c2 >= 0xDC00 && c2 < 0xE000) {
            // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200, which
            // is 0x1F600.
            put_utf8(*s, 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00));
            break;
          }
          error.clear();
          p = save;
        }
        put_utf8(*s, c1 >= 0xD800 && c1 < 0xE000 ? 0xFFFD : c1);
        break;
      }
      default:
        return fail("bad escape in string");
      }
    }
  }
  // The form is checked by hand because strtod also takes hexadecimal, "inf" and "nan". A leading
  // 0 stands alone: in "012" the number ends after the 0, and the caller refuses the rest.
  bool number(double *out) {
    const char *start = p;
    if (p < end && *p == '-') p++;
    if (p >= end || !(*p >= '0' && *p <= '9')) return fail("bad number");
    if (*p == '0') p++;
    else while (p < end && *p >= '0' && *p <= '9') p++;
    if (p < end && *p == '.') {
      p++;
      if (p >= end || !(*p >= '0' && *p <= '9')) return fail("bad number");
      while (p < end && *p >= '0' && *p <= '9') p++;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      p++;
      if (p < end && (*p == '+' || *p == '-')) p++;
      if (p >= end || !(*p >= '0' && *p <= '9')) return fail("bad number");
      while (p < end && *p >= '0' && *p <= '9') p++;
    }
    // A number too large for a double, such as 1e999, is not an error: strtod makes it infinity,
    // which the writer gives as null.
    std::string digits(start, (size_t)(p - start)); // strtod needs an end
    *out = strtod(digits.c_str(), nullptr);
    return true;
  }
  // depth: the arrays and objects around this value.
  bool value(Value *v, int depth) {
    blanks();
    if (p >= end) return fail("unexpected end of text");
    switch (*p) {
    case 'n': *v = null(); return literal("null");
    case 't': *v = boolean(true); return literal("true");
    case 'f': *v = boolean(false); return literal("false");
    // The json:: is needed because the parser's own string method hides the function; number below
    // is the same case.
    case '"': *v = json::string(""); return string(&v->text);
    case '[': {
      // The outermost value has depth 0, so 64 nested arrays or objects pass and the 65th is
      // refused. This test is what bounds the recursion.
      if (depth >= MAX_DEPTH) return fail("nested too deep");
      p++;
      *v = array();
      blanks();
      // The empty array is settled before the loop, so a value must follow each comma: "[1,]"
      // fails, with the bracket reported as a bad number.
      if (p < end && *p == ']') {
        p++;
        return true;
      }
      for (;;) {
        Value item;
        if (!value(&item, depth + 1)) return false;
        v->items.push_back(std::move(item));
        blanks();
        if (p < end && *p == ',') {
          p++;
          continue;
        }
        if (p < end && *p == ']') {
          p++;
          return true;
        }
        return fail("expected , or ] in array");
      }
    }
    case '{': {
      if (depth >= MAX_DEPTH) return fail("nested too deep");
      p++;
      *v = object();
      blanks();
      if (p < end && *p == '}') {
        p++;
        return true;
      }
      for (;;) {
        blanks();
        // Checked again after each comma, so a comma before the closing brace is refused.
        if (p >= end || *p != '"') return fail("expected a member name");
        std::string key;
        if (!string(&key)) return false;
        blanks();
        if (p >= end || *p != ':') return fail("expected : after a member name");
        p++;
        Value member;
        if (!value(&member, depth + 1)) return false;
        // Appended without a search: a repeated name stays in the list twice and is written back
        // twice.
        v->members.push_back({std::move(key), std::move(member)});
        blanks();
        if (p < end && *p == ',') {
          p++;
          continue;
        }
        if (p < end && *p == '}') {
          p++;
          return true;
        }
        return fail("expected , or } in object");
      }
    }
    default:
      *v = json::number(0);
      return number(&v->number);
    }
  }
};

} // namespace

bool parse(const char *text, size_t length, Value *out, std::string *error) {
  Parser parser{text, text + length, {}};
  // The result is built apart and moved out at the end, so *out keeps its old value when the text
  // is refused.
  Value v;
  bool ok = parser.value(&v, 0);
  if (ok) {
    // Blanks may follow the value, but anything else makes the whole text fail.
    parser.blanks();
    if (parser.p != parser.end) ok = parser.fail("text after the value");
  }
  if (!ok) {
    if (error) *error = parser.error;
    return false;
  }
  *out = std::move(v);
  return true;
}

// ---- writing -------------------------------------------------------------------

static void write_string(std::string &out, const std::string &s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        char escape[8];
        snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out += (char)c;
      }
    }
  }
  out += '"';
}

static void write_value(std::string &out, const Value &v) {
  switch (v.kind) {
  case Kind::Null: out += "null"; break;
  case Kind::Bool: out += v.boolean ? "true" : "false"; break;
  case Kind::Number: {
    // JSON has no notation for infinities or not-a-number.
    if (!isfinite(v.number)) {
      out += "null";
      break;
    }
    // Whole numbers below 1e15 are written with all their digits, 3 as "3". The rest get 17
    // significant digits, enough to read the same double back: 0.1 becomes 0.10000000000000001.
    // The longest such text has 24 characters.
    char text[32];
    if (v.number == floor(v.number) && fabs(v.number) < 1e15)
      snprintf(text, sizeof text, "%.0f", v.number);
    else
      snprintf(text, sizeof text, "%.17g", v.number);
    out += text;
    break;
  }
  case Kind::String: write_string(out, v.text); break;
  case Kind::Array:
    out += '[';
    for (size_t i = 0; i < v.items.size(); i++) {
      if (i > 0) out += ',';
      write_value(out, v.items[i]);
    }
    out += ']';
    break;
  case Kind::Object:
    out += '{';
    for (size_t i = 0; i < v.members.size(); i++) {
      if (i > 0) out += ',';
      write_string(out, v.members[i].first);
      out += ':';
      write_value(out, v.members[i].second);
    }
    out += '}';
    break;
  }
}

std::string write(const Value &v) {
  std::string out;
  write_value(out, v);
  return out;
}

} // namespace kel::json
