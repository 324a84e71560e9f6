// Messages framed as the debug adapter and language server protocols frame
// them: header lines ("Content-Length: N"), a blank line, then N bytes of
// JSON.  Read from and written to file descriptors; bounded, so that a
// client's bad or hostile input ends in an error, never in a hang on a
// length it will not send or in unbounded memory.
#ifndef KEL_TOOLS_MESSAGES_H
#define KEL_TOOLS_MESSAGES_H

#include <stddef.h>
#include <string>

namespace kel {

// The longest message body read, and the longest header block.
constexpr size_t MAX_MESSAGE = 64u << 20;
constexpr size_t MAX_HEADERS = 8192;

enum class ReadStatus {
  Ok,  // *body holds one message
  End, // the input ended (between messages, or within one: *error says)
  Bad, // malformed headers, skipped: *error says why; reading may go on
};

struct MessageReader {
  int fd;
  std::string pending; // bytes read past the last message
};

ReadStatus read_message(MessageReader &reader, std::string *body, std::string *error);
// Writes the whole message; false when the output failed.
bool write_message(int fd, const std::string &body);

} // namespace kel

#endif
