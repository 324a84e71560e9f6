// pty_session COMMAND [ARGUMENT...]: runs the command on a pseudo-terminal
// and types the lines of this program's standard input into it, each one
// once the command shows a prompt (its output ends with "> ", or with the
// text of the environment variable PTY_PROMPT), then the end
// of input (Ctrl-D).  A line "<ctrl-c>" types Ctrl-C instead, without
// waiting for a prompt: a moment after the line before it.  Prints what the terminal showed, without carriage
// returns and terminal control sequences, then "[status N]".  Exits 1 when
// the command does not prompt or end within the time allowed.
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <iostream>
#include <string>
#include <vector>

static const int WAIT_MS = 10000; // for a prompt, or for the end
static const int QUIET_MS = 100;  // no more output after the prompt

static std::string screen; // everything the terminal showed

static long now_ms(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Reads what arrives within timeout ms; false at the end of the output.
static bool read_some(int fd, int timeout) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout) <= 0) return true;
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR; // EIO: the command has closed the terminal
  if (n == 0) return false;
  screen.append(buffer, (size_t)n);
  return true;
}

// What the screen shows: without carriage returns and escape sequences.
static std::string shown(void) {
  std::string s;
  for (size_t i = 0; i < screen.size(); i++) {
    char c = screen[i];
    if (c == '\r') continue;
    if (c == '\033') {
      // CSI: ESC [ parameters final-letter; other escapes are two bytes.
      if (i + 1 < screen.size() && screen[i + 1] == '[') {
        i += 2;
        while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~')) i++;
      } else {
        i++;
      }
      continue;
    }
    s += c;
  }
  return s;
}

static bool ends_with_prompt(void) {
  std::string s = shown();
  const char *given = getenv("PTY_PROMPT");
  std::string prompt = given != nullptr && given[0] != '\0' ? given : "> ";
  return s.size() >= prompt.size() && s.compare(s.size() - prompt.size(), prompt.size(), prompt) == 0;
}

// Waits until the output since position `since' (where the last line was
// typed: the prompt before it does not count) ends with a prompt and then
// stays quiet.
static bool wait_for_prompt(int fd, size_t since) {
  long deadline = now_ms() + WAIT_MS;
  while (now_ms() < deadline) {
    size_t before = screen.size();
    if (!read_some(fd, QUIET_MS)) return false;
    if (screen.size() == before && screen.size() > since && ends_with_prompt()) return true;
  }
  return false;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: pty_session COMMAND [ARGUMENT...]\n");
    return 2;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
  int master;
  winsize size{24, 80, 0, 0};
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    perror("forkpty");
    return 2;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  bool ok = true;
  size_t typed_at = 0;
  for (const std::string &line : lines) {
    if (line == "<ctrl-c>") {
      for (long until = now_ms() + 300; now_ms() < until;) read_some(master, QUIET_MS);
      typed_at = screen.size();
      if (write(master, "\003", 1) != 1) ok = false;
      continue;
    }
    if (!wait_for_prompt(master, typed_at)) {
      ok = false;
      break;
    }
    typed_at = screen.size();
    std::string typed = line + "\r";
    if (write(master, typed.data(), typed.size()) != (ssize_t)typed.size()) ok = false;
  }
  if (ok && wait_for_prompt(master, typed_at)) {
    if (write(master, "\004", 1) != 1) ok = false;
  } else {
    ok = false;
  }
  // The terminal closes when the command ends.
  long deadline = now_ms() + WAIT_MS;
  bool open = true;
  while (open && now_ms() < deadline) open = read_some(master, QUIET_MS);
  if (open) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    printf("%s[no end: killed]\n", shown().c_str());
    return 1;
  }
  int status;
  waitpid(child, &status, 0);
  printf("%s[status %d]\n", shown().c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return ok ? 0 : 1;
}
