// Framed messages: the headers up to their blank line, then exactly the
// length they name.  A header block without a usable Content-Length is
// skipped whole; the next message may still be read.
#include "tools/messages.h"
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace kel {

// More bytes into the reader's buffer; false at the end of the input.
static bool fill(MessageReader &r) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(r.fd, chunk, sizeof chunk);
    if (n > 0) {
      r.pending.append(chunk, (size_t)n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// The value of Content-Length in the header block, or -1.  Header names
// are case-insensitive; other headers (Content-Type) are ignored.
static long long content_length(const std::string &headers) {
  size_t at = 0;
  long long length = -1;
  while (at < headers.size()) {
    size_t eol = headers.find("\r\n", at);
    if (eol == std::string::npos) eol = headers.size();
    std::string line = headers.substr(at, eol - at);
    at = eol + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return -1; // not a header line
    if (strncasecmp(line.c_str(), "Content-Length", colon) == 0 && colon == 14) {
      const char *value = line.c_str() + colon + 1;
      while (*value == ' ' || *value == '\t') value++;
      if (*value < '0' || *value > '9') return -1;
      char *end;
      errno = 0;
      long long n = strtoll(value, &end, 10);
      while (*end == ' ' || *end == '\t') end++;
      if (*end != '\0' || errno != 0) return -1;
      length = n;
    }
  }
  return length;
}

ReadStatus read_message(MessageReader &r, std::string *body, std::string *error) {
  size_t blank;
  while ((blank = r.pending.find("\r\n\r\n")) == std::string::npos) {
    if (r.pending.size() > MAX_HEADERS) {
      r.pending.clear();
      *error = "headers too long";
      return ReadStatus::Bad;
    }
    if (!fill(r)) {
      bool partial = r.pending.find_first_not_of("\r\n \t") != std::string::npos;
      r.pending.clear();
      *error = partial ? "input ended inside a message" : "";
      return ReadStatus::End;
    }
  }
  std::string headers = r.pending.substr(0, blank);
  r.pending.erase(0, blank + 4);
  long long length = content_length(headers);
  if (length < 0) {
    *error = "no valid Content-Length header";
    return ReadStatus::Bad;
  }
  if ((unsigned long long)length > MAX_MESSAGE) {
    *error = "message too long";
    return ReadStatus::Bad;
  }
  while (r.pending.size() < (size_t)length) {
    if (!fill(r)) {
      r.pending.clear();
      *error = "input ended inside a message";
      return ReadStatus::End;
    }
  }
  body->assign(r.pending, 0, (size_t)length);
  r.pending.erase(0, (size_t)length);
  return ReadStatus::Ok;
}

bool write_message(int fd, const std::string &body) {
  char header[48];
  snprintf(header, sizeof header, "Content-Length: %zu\r\n\r\n", body.size());
  std::string out = header + body;
  const char *p = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= (size_t)n;
  }
  return true;
}

} // namespace kel
