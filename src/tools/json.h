// JSON values for the protocols the tools speak (the debug adapter's and the
// language server's): a parser that refuses what is not JSON with a
// message, and a writer.  Bounded: a document nests at most MAX_DEPTH deep,
// so hostile input cannot exhaust the stack.
#ifndef KEL_TOOLS_JSON_H
#define KEL_TOOLS_JSON_H

#include <stddef.h>
#include <string>
#include <vector>

namespace kel::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;                                    // String
  std::vector<Value> items;                            // Array
  std::vector<Member> members;                         // Object, in the order read or set

  bool is(Kind k) const { return kind == k; }
  // The member named key of an object, or null (also for a non-object).
  const Value *get(const char *key) const;
  Value *get(const char *key);
  // Shorthands that answer a default when the member is absent or of
  // another kind.
  const char *string_of(const char *key, const char *otherwise = nullptr) const;
  double number_of(const char *key, double otherwise = 0) const;
  bool bool_of(const char *key, bool otherwise = false) const;
  // Sets (or replaces) a member of an object; returns this, for chains.
  Value &set(const char *key, Value v);
  // Appends to an array.
  Value &push(Value v);
};

struct Member {
  std::string first; // the name
  Value second;
};

constexpr int MAX_DEPTH = 64;

Value null();
Value boolean(bool b);
Value number(double n);
Value string(std::string s);
Value array();
Value object();

// Parses the whole text; false, with *error set, when it is not one JSON
// value (trailing text, a bad escape, nesting past MAX_DEPTH, ...).
bool parse(const char *text, size_t length, Value *out, std::string *error);
// The value as compact JSON text: strings escaped, numbers that are whole
// written without a fraction, not-a-number and infinities as null.
std::string write(const Value &v);

} // namespace kel::json

#endif
