// The language server's record and what its request handlers share: the
// documents it knows (those the client opened, and the files they run with
// dofile, read from disk), positions in the protocol's terms, and the
// symbol under the cursor.
#ifndef KEL_TOOLS_LSP_SERVER_H
#define KEL_TOOLS_LSP_SERVER_H

#include <stdint.h>
#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>
#include "tools/json.h"
#include "tools/lsp_analysis.h"
#include "tools/lsp_check.h"
#include "tools/lsp_document.h"
#include "tools/messages.h"

namespace kel::lsp {

struct Document {
  std::string uri;
  std::string path;     // for a file: URI, else empty
  int64_t version = 0;
  Text text;
  Analysis analysis;
  bool analysed = false; // the analysis is of the current text
  bool open = false;     // the client's; otherwise read from disk
  bool checked = false;  // diagnostics sent for the current text
  time_t modified = 0;   // of a file read from disk
  off_t size = 0;
};

struct Server {
  int out;
  MessageReader reader;
  Encoding encoding = Encoding::Utf16;
  bool initialized = false;
  bool shut_down = false;
  bool output_failed = false; // the client is gone
  bool hierarchical_symbols = false;
  std::string root; // the workspace folder, or empty
  std::vector<std::unique_ptr<Document>> documents;
  Watchdog *watchdog = nullptr;
  CheckLimits limits;
};

// Raised by a handler for a request whose parameters do not fit.
struct BadParams {
  std::string message;
};

Document *find_document(Server &s, const std::string &uri);
// The analysis of the current text, made now if the text changed.
const Analysis &analysis_of(Document &d);
// The open documents, then the files they run with dofile (transitively),
// read again when they changed on disk.
std::vector<Document *> known_documents(Server &s);

// Request parameters: the document (null when the server does not know it;
// its position is checked all the same when the request has one) and the
// offset of the position.
Document *param_document(Server &s, const json::Value &params, bool with_position = true);
uint32_t param_offset(Server &s, const Document &d, const json::Value &params);

json::Value range_json(const Server &s, const Document &d, uint32_t start, uint32_t end);
json::Value location_json(const Server &s, const Document &d, uint32_t start, uint32_t end);
std::string uri_of_path(const std::string &path);
std::string path_of_uri(const std::string &uri); // empty unless a file: URI
Position position_param(const json::Value &position);

// What the name under the cursor is.
enum class TargetKind { None, Local, Global, Field, Dofile };
struct Target {
  TargetKind kind = TargetKind::None;
  int32_t local = -1;     // Local
  std::string name;       // Global and Field: the name; Dofile: the file's path
  std::string key;        // Field: the table's key ("t", "#3", "t.pos")
  bool method = false;    // Field: after ":"
  uint32_t start = 0, end = 0;
};
Target target_at(Server &s, Document &d, uint32_t offset);

// Whether a key is of the document's own locals, so that it means nothing
// in another document.
inline bool local_key(const std::string &key) { return !key.empty() && key[0] == '#'; }

// The handlers, each returning the request's result.
json::Value document_symbols(Server &s, const json::Value &params);
json::Value definition(Server &s, const json::Value &params);
json::Value references(Server &s, const json::Value &params);
json::Value highlights(Server &s, const json::Value &params);
json::Value folding_ranges(Server &s, const json::Value &params);
json::Value hover(Server &s, const json::Value &params);
json::Value completion(Server &s, const json::Value &params);
json::Value signature_help(Server &s, const json::Value &params);

} // namespace kel::lsp

#endif
