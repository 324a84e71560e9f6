// The table of built-in and library functions.  Signatures are written as
// the reference's section on each function starts, so that the test that
// checks the reference against this table finds each of them there.
#include "tools/lsp_library.h"

namespace kel::lsp {

// Backs name lookups for functions that need no definition in the script, as one constant table
// with a linear search over it. Rows are grouped by library under the group comments, and the
// search relies on no order, so a new function can join its group anywhere. Every signature begins
// with the row's own name followed by its parenthesis, and the two must be changed together. The
// four columns are all plain C strings in the order LibraryFunction declares them, so two swapped
// columns would still compile. The strings are literals, so pointers to rows and their texts stay
// valid for the whole run.
const LibraryFunction LIBRARY_FUNCTIONS[] = {
    // built-in functions
    {"assert", "assert(v)", "Raises \"assertion failed!\" when v is absent or `nil`.", "built-in"},
    {"call", "call(f, args)", "Calls f with the elements of the table args as arguments and returns its results.",
     "built-in"},
    {"dofile", "dofile([filename])",
     "Compiles and runs a file (standard input without a name); its results, or nothing when it fails.", "built-in"},
    {"dostring", "dostring(s)", "Compiles and runs the text s; its results, or nothing when it fails.", "built-in"},
    {"error", "error([message])", "Raises an error with the message.", "built-in"},
    {"getglobal", "getglobal(name)", "The value of the global called name.", "built-in"},
    {"next", "next(table, key)", "The key and value after key in a traversal of the table; `next(t, nil)` starts it.",
     "built-in"},
    {"nextvar", "nextvar(name)", "The name and value of the global after name; `nextvar(nil)` starts the traversal.",
     "built-in"},
    {"print", "print(...)", "Writes each argument on a line of its own on standard output.", "built-in"},
    {"setfallback", "setfallback(name, f)", "Installs f as the handler of the named fallback; returns the previous one.",
     "built-in"},
    {"setglobal", "setglobal(name, value)", "Assigns value to the global called name and returns value.", "built-in"},
    {"tonumber", "tonumber(v)", "v as a number; nothing when it does not convert.", "built-in"},
    {"tostring", "tostring(v)", "A string for any value.", "built-in"},
    {"type", "type(v)", "The name of v's type and its numeric tag.", "built-in"},
    // string library
    {"strlen", "strlen(s)", "The number of bytes of s.", "string"},
    {"strsub", "strsub(s, i [, j])", "The bytes i to j of s (j defaults to its length); `\"\"` outside the string.",
     "string"},
    {"strtok", "strtok(s, delimiters)", "A table of the runs of s between bytes of delimiters, and their count.",
     "string"},
    {"strlower", "strlower(s)", "s with its ASCII letters in lower case.", "string"},
    {"strupper", "strupper(s)", "s with its ASCII letters in upper case.", "string"},
    {"strrep", "strrep(s, n)", "s repeated n times.", "string"},
    {"ascii", "ascii(s [, i])", "The code (0 to 255) of byte i of s; i defaults to 1.", "string"},
    {"strset", "strset(item)", "The string of all bytes that the single-character pattern item matches.", "string"},
    {"format", "format(fmt, ...)", "The text fmt with each directive (`%d`, `%s`, `%q`, ...) replaced by the next argument.",
     "string"},
    {"strfind", "strfind(s, pattern [, init [, plain]])",
     "The start and end of the first match of pattern in s, then its captures; nothing without a match.", "string"},
    {"gsub", "gsub(s, pattern, replacement [, max])",
     "A copy of s with the matches of pattern replaced, and the number of replacements.", "string"},
    // input, output and system library
    {"readfrom", "readfrom(name)", "Makes the file (or `\"|command\"`, or a handle) the current input; `readfrom()` closes it.",
     "io"},
    {"writeto", "writeto(name)", "Makes the new file (or `\"|command\"`, or a handle) the current output; `writeto()` closes it.",
     "io"},
    {"writetox", "writetox(x)", "Switches the output like `writeto(x)` and returns the handle of the previous output.",
     "io"},
    {"appendto", "appendto(name)", "Opens the file for appending and makes it the current output.", "io"},
    {"read", "read([pattern])", "Reads from the current input: a line without its newline, or what the read pattern takes.",
     "io"},
    {"write", "write(...)", "Writes its arguments (strings or numbers) to the current output.", "io"},
    {"remove", "remove(name)", "Deletes a file; `nil` and the system's message when it cannot.", "io"},
    {"rename", "rename(old, new)", "Renames a file; `nil` and the system's message when it cannot.", "io"},
    {"tmpname", "tmpname()", "The name of a new temporary file.", "io"},
    {"execute", "execute(command)", "Runs the command through the shell; its raw status (256 times the exit code).", "io"},
    {"getenv", "getenv(name)", "The value of the environment variable, or `nil`.", "io"},
    {"date", "date([format])", "The local date and time, formatted as C's `strftime` does (default `%c`).", "io"},
    {"exit", "exit([status])", "Ends the process at once with the status (1 without a number).", "io"},
    {"debug", "debug()", "Reads and runs lines from standard input until `cont` or the end of the input.", "io"},
    {"print_stack", "print_stack([message])",
     "Writes an error report (the message and the active functions) on standard error, without raising an error.", "io"},
    // mathematical library
    {"abs", "abs(x)", "The absolute value of x.", "math"},
    {"sin", "sin(x)", "The sine of x degrees.", "math"},
    {"cos", "cos(x)", "The cosine of x degrees.", "math"},
    {"tan", "tan(x)", "The tangent of x degrees.", "math"},
    {"asin", "asin(x)", "The arc sine of x, in degrees.", "math"},
    {"acos", "acos(x)", "The arc cosine of x, in degrees.", "math"},
    {"atan", "atan(x)", "The arc tangent of x, in degrees.", "math"},
    {"atan2", "atan2(y, x)", "The angle of the point (x, y), in degrees.", "math"},
    {"ceil", "ceil(x)", "The smallest integer not below x.", "math"},
    {"floor", "floor(x)", "The largest integer not above x.", "math"},
    {"mod", "mod(x, y)", "The remainder of x / y, with the sign of x.", "math"},
    {"sqrt", "sqrt(x)", "The square root of x.", "math"},
    {"min", "min(x, ...)", "The smallest argument; every argument must be a number.", "math"},
    {"max", "max(x, ...)", "The largest argument; every argument must be a number.", "math"},
    {"log", "log(x)", "The natural logarithm of x.", "math"},
    {"log10", "log10(x)", "The decimal logarithm of x.", "math"},
    {"exp", "exp(x)", "e to the power x.", "math"},
    {"deg", "deg(x)", "x radians in degrees.", "math"},
    {"rad", "rad(x)", "x degrees in radians.", "math"},
    {"random", "random()", "A pseudo-random number from 0 to 1.", "math"},
    {"randomseed", "randomseed(x)", "Seeds the generator: the same seed gives the same sequence.", "math"},
};

// The size of the whole array divided by the size of one row, so adding or removing a row needs no
// second edit. With 8-byte pointers a row takes 32 bytes, and 61 rows give 1952 / 32 = 61. This
// has to stand in the file that holds the initializer: the header declares the array without a
// bound, and sizeof cannot be applied to it there.
const size_t LIBRARY_COUNT = sizeof LIBRARY_FUNCTIONS / sizeof LIBRARY_FUNCTIONS[0];

// Walks the table from the top and returns a pointer into it, so the caller owns nothing and must
// not free the result. The comparison covers length and bytes, and is therefore exact and
// case-sensitive: "log10" does not stop at the row for "log", because the lengths differ, and
// matches the row after it. The view need not end in a NUL, so a slice of a source text can be
// passed without copying it.
const LibraryFunction *find_library_function(std::string_view name) {
  // Should a name stand in the table twice, the earlier row wins and the later one can't be
  // reached from here. The scan costs at most one short comparison per row, with no index to build
  // or keep in step with the table.
  for (size_t i = 0; i < LIBRARY_COUNT; i++)
    if (name == LIBRARY_FUNCTIONS[i].name) return &LIBRARY_FUNCTIONS[i];
  // Reached for any name without a row, such as a function the script defines itself, and for an
  // empty name, since no row has one. Callers must test for null before reading a field.
  return nullptr;
}

} // namespace kel::lsp
