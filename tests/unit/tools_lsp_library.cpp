// The language server's table of built-in and library functions against
// the interpreter and the reference: it names exactly the functions a state
// with the three libraries has, each signature is the one the reference's
// section on the function starts with, and the reference's index of
// functions is the table itself.  KEL_WRITE_DOCS=1 writes the index anew.
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include "runtime/state.h"
#include "tools/lsp_library.h"

using namespace kel::lsp;

namespace {

const char *const REFERENCE = KEL_DOCS_DIR "/language.md";
const char *const INDEX_START = "<!-- index of functions: made from src/tools/lsp_library.cpp -->\n";
const char *const INDEX_END = "<!-- end of the index -->\n";

std::string read_reference() {
  std::ifstream in(REFERENCE);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string section_of(const LibraryFunction &f) {
  std::string_view lib = f.library;
  if (lib == "built-in") return "[built-in](#12-built-in-functions)";
  if (lib == "string") return "[strings](#13-string-library)";
  if (lib == "io") return "[io](#15-input-output-and-system-library)";
  return "[math](#16-mathematical-library)";
}

std::string index_text() {
  std::string text = INDEX_START;
  text += "| function | what it does | section |\n|---|---|---|\n";
  for (size_t i = 0; i < LIBRARY_COUNT; i++) {
    const LibraryFunction &f = LIBRARY_FUNCTIONS[i];
    // A bar inside a table's cell, even in code, is written \|.
    std::string summary;
    for (const char *c = f.summary; *c != 0; c++) summary += *c == '|' ? std::string("\\|") : std::string(1, *c);
    text += std::string("| `") + f.signature + "` | " + summary + " | " + section_of(f) + " |\n";
  }
  return text + INDEX_END;
}

TEST(LspLibrary, NamesExactlyTheFunctionsOfTheInterpreter) {
  KelState *S = kel_newstate();
  KelState *previous = kel_setstate(S);
  iolib_open();
  strlib_open();
  mathlib_open();
  std::set<std::string> functions;
  for (int i = 0; i < S->symbols.kel_ntable; i++)
    if (S->symbols.kel_table[i].value.tag == TAG_CFUNCTION) functions.insert(S->symbols.kel_table[i].name->text);
  kel_setstate(previous);
  kel_closestate(S);
  std::set<std::string> listed;
  for (size_t i = 0; i < LIBRARY_COUNT; i++) {
    EXPECT_TRUE(listed.insert(LIBRARY_FUNCTIONS[i].name).second) << LIBRARY_FUNCTIONS[i].name << " twice";
    EXPECT_EQ(find_library_function(LIBRARY_FUNCTIONS[i].name), &LIBRARY_FUNCTIONS[i]);
  }
  EXPECT_EQ(listed, functions);
}

TEST(LspLibrary, SignaturesAreTheReferences) {
  std::string reference = read_reference();
  for (size_t i = 0; i < LIBRARY_COUNT; i++) {
    const LibraryFunction &f = LIBRARY_FUNCTIONS[i];
    EXPECT_EQ(std::string(f.signature).rfind(std::string(f.name) + "(", 0), 0u) << f.signature;
    // The index holds every signature too, so look before it.
    size_t index = reference.find(INDEX_START);
    EXPECT_NE(reference.substr(0, index).find(std::string("`") + f.signature + "`"), std::string::npos)
        << f.signature << " is not in the reference";
  }
}

TEST(LspLibrary, TheReferencesIndexIsTheTable) {
  std::string reference = read_reference();
  size_t start = reference.find(INDEX_START);
  size_t end = reference.find(INDEX_END);
  ASSERT_NE(start, std::string::npos) << "the reference has no index of functions";
  ASSERT_NE(end, std::string::npos);
  std::string expected = index_text();
  std::string found = reference.substr(start, end + strlen(INDEX_END) - start);
  if (found != expected && getenv("KEL_WRITE_DOCS") != nullptr) {
    reference.replace(start, found.size(), expected);
    std::ofstream(REFERENCE) << reference;
    return;
  }
  EXPECT_EQ(found, expected) << "KEL_WRITE_DOCS=1 writes this index into " << REFERENCE;
}

} // namespace
