// Fuzzes the debug adapter with what a client sends: the input is the byte
// stream of a session (headers, JSON, any garbage), served by a host for a
// small script that it runs once the client has configured the session.
// Requests may set breakpoints, stop the script, evaluate text in its
// frames and resume it; nothing may crash, hang or leak.
#include <fcntl.h>
#include <unistd.h>
#include "harness.h"
#include "kel.h"

static const char SCRIPT[] =
    "$debug\n"
    "function f(n, t)\n"
    "  local sum = 0\n"
    "  while n > 0 do sum = sum + n  n = n - 1 end\n"
    "  t.sum = sum\n"
    "  return sum\n"
    "end\n"
    "local t = {1, 2; name = 'x'}\n"
    "f(5, t)\n"
    "error('at the end')\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The whole input waits in the pipe before the session starts (the
  // reader stops reading at the end of a session, and a writer then could
  // wait for ever): an input larger than the pipe is cut.
  int in[2];
  if (pipe(in) != 0) return 0;
  int room = fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
  if (room > 0 && size > (size_t)room) size = (size_t)room;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(in[1], data + done, size - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  close(in[1]);
  int out = open("/dev/null", O_WRONLY);
  fuzz::run_input(data, size, [&] {
    if (kel_debugserve(in[0], out) == 0) kel_dostring(SCRIPT);
    kel_debugend();
  });
  close(in[0]);
  close(out);
  return 0;
}
