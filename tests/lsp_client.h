// A language-server client for the tests and the benchmark: starts a
// server program (kel --lsp), talks to it over pipes with the project's own
// framing and JSON, and waits for its messages with a deadline, so that a
// server that does not answer fails the test instead of hanging it.
#ifndef KEL_TESTS_LSP_CLIENT_H
#define KEL_TESTS_LSP_CLIENT_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <deque>
#include <string>
#include <vector>
#include "tools/json.h"
#include "tools/messages.h"

namespace lsp_test {

using kel::json::Value;

// A value from JSON text, which the tests write as literals.
inline Value parse_json(const std::string &text) {
  Value v;
  std::string error;
  if (!kel::json::parse(text.data(), text.size(), &v, &error)) {
    fprintf(stderr, "not JSON (%s): %s\n", error.c_str(), text.c_str());
    abort();
  }
  return v;
}

// The member at a path of names and array indices: "result.items.0.label".
inline const Value *at(const Value &v, const std::string &path) {
  const Value *here = &v;
  size_t from = 0;
  while (here != nullptr && from <= path.size()) {
    size_t dot = path.find('.', from);
    std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (here->kind == kel::json::Kind::Array) {
      size_t i = (size_t)atoi(part.c_str());
      here = i < here->items.size() ? &here->items[i] : nullptr;
    } else {
      here = here->get(part.c_str());
    }
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return here;
}

inline std::string text_at(const Value &v, const std::string &path) {
  const Value *x = at(v, path);
  return x != nullptr && x->kind == kel::json::Kind::String ? x->text : "";
}

inline double number_at(const Value &v, const std::string &path, double otherwise = -1) {
  const Value *x = at(v, path);
  return x != nullptr && x->kind == kel::json::Kind::Number ? x->number : otherwise;
}

// A string as a JSON literal, for building messages.
inline std::string quoted(const std::string &s) { return kel::json::write(kel::json::string(s)); }

struct Client {
  pid_t pid = -1;
  int to = -1;   // the server's standard input
  kel::MessageReader from{-1, ""};
  int next_id = 1;
  double timeout = 20; // seconds to wait for a message
  std::deque<Value> notifications;

  // Starts program with its arguments; false when it cannot.
  bool start(const std::vector<std::string> &argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    from.fd = out[0];
    signal(SIGPIPE, SIG_IGN);
    return true;
  }

  ~Client() {
    if (to >= 0) close(to);
    if (from.fd >= 0) close(from.fd);
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void send_raw(const std::string &bytes) {
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = write(to, p, left);
      if (n <= 0) return;
      p += n;
      left -= (size_t)n;
    }
  }
  void send(const std::string &json_text) { kel::write_message(to, json_text); }

  // The next message, or a null value when none came in time (or the output ended).
  Value receive() {
    if (from.pending.find("\r\n\r\n") == std::string::npos) {
      struct pollfd p = {from.fd, POLLIN, 0};
      if (poll(&p, 1, (int)(timeout * 1000)) <= 0) return Value{};
    }
    std::string body, error;
    if (kel::read_message(from, &body, &error) != kel::ReadStatus::Ok) return Value{};
    return parse_json(body);
  }

  // Sends a request and waits for its response; notifications that come
  // first are kept for wait_notification.
  Value request(const std::string &method, const std::string &params = "{}") {
    int id = next_id++;
    send("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":" + quoted(method) +
         ",\"params\":" + params + "}");
    for (;;) {
      Value m = receive();
      if (m.kind == kel::json::Kind::Null) return m;
      if (number_at(m, "id") == id && m.get("method") == nullptr) return m;
      notifications.push_back(std::move(m));
    }
  }

  void notify(const std::string &method, const std::string &params = "{}") {
    send("{\"jsonrpc\":\"2.0\",\"method\":" + quoted(method) + ",\"params\":" + params + "}");
  }

  // The next notification of that method (earlier ones of others are dropped).
  Value wait_notification(const std::string &method) {
    for (;;) {
      while (!notifications.empty()) {
        Value m = std::move(notifications.front());
        notifications.pop_front();
        if (text_at(m, "method") == method) return m;
      }
      Value m = receive();
      if (m.kind == kel::json::Kind::Null) return m;
      notifications.push_back(std::move(m));
    }
  }

  // The exit status, or -1 when the server did not end in time.
  int wait_exit() {
    for (int waited = 0; waited < (int)(timeout * 100); waited++) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }
};

} // namespace lsp_test

#endif
