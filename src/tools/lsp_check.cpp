// The compile check.  A fresh state costs a few microseconds, far less than
// a compile, so every check gets one: its error fallback keeps the message
// instead of printing it, its collector runs the default fallback only
// (no code of anyone's), and closing it frees whatever the compile built.
#include "tools/lsp_check.h"
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "kel.h"
#include "chunk/format.h"
#include "compiler/input.h"
#include "compiler/parser.h"
#include "runtime/functions.h"
#include "runtime/strings.h"
#include "vm/entry.h"
#include "vm/errors.h"
#include "runtime/state.h"

namespace kel::lsp {

using Clock = std::chrono::steady_clock;

struct Watchdog {
  std::mutex lock;
  std::condition_variable wake;
  KelState *armed = nullptr; // the state compiling now, or none
  Clock::time_point deadline;
  bool quit = false;
  std::thread thread;
};

// Interrupts the armed state at its deadline; arming and disarming take the
// lock, so no interrupt reaches a state after its check disarmed it.
static void watch(Watchdog *w) {
  std::unique_lock<std::mutex> hold(w->lock);
  while (!w->quit) {
    if (w->armed == nullptr) {
      w->wake.wait(hold);
    } else if (w->wake.wait_until(hold, w->deadline) == std::cv_status::timeout && w->armed != nullptr &&
               Clock::now() >= w->deadline) {
      kel_interruptstate(w->armed);
      w->armed = nullptr;
    }
  }
}

Watchdog *start_watchdog(void) {
  Watchdog *w = new Watchdog;
  w->thread = std::thread(watch, w);
  return w;
}

void stop_watchdog(Watchdog *w) {
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->quit = true;
  }
  w->wake.notify_one();
  w->thread.join();
  delete w;
}

static void arm(Watchdog *w, KelState *S, double seconds) {
  std::lock_guard<std::mutex> hold(w->lock);
  w->armed = S;
  w->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  w->wake.notify_one();
}

static void disarm(Watchdog *w) {
  std::lock_guard<std::mutex> hold(w->lock);
  w->armed = nullptr;
}

// The check's state keeps the message of its error in this global, which
// no name in a source can spell.
static const char *const MESSAGE_GLOBAL = "(check message)";
static const char *const MEMORY_MESSAGE = "not enough memory";

static void keep_message(void) {
  kel_pushobject(kel_getparam(1));
  kel_storeglobal(MESSAGE_GLOBAL);
}

// The text reader of the compiler, with a poll per byte: one decrement, and
// one look in POLL_INTERVAL at the interrupt that the watchdog requests.
static int polled_input(void) {
  KelState *S = kel_current;
  kelI_poll(S->limits);
  InputState &in = S->input;
  if (*in.st == 0) return 0;
  return (unsigned char)*in.st++;
}

CheckResult check_source(const std::string &text, const char *name, const CheckLimits &limits,
                         Watchdog *watchdog) {
  CheckResult result{true, "", 0, false};
  // A precompiled chunk is loaded, not compiled: there is no source to check.
  if (!text.empty() && (unsigned char)text[0] == CHUNK_ID) return result;
  // kel skips a first line that starts with #, newline included.
  size_t skipped = 0;
  if (!text.empty() && text[0] == '#') {
    size_t eol = text.find('\n');
    skipped = eol == std::string::npos ? text.size() : eol + 1;
  }
  const char *source = text.c_str() + skipped;

  KelState *S = kel_newstate();
  KelState *previous = kel_setstate(S);
  kel_setfallback("error", keep_message);
  kel_setmemorylimit(limits.memory);
  int status;
  {
    MainFunction main;
    arm(watchdog, S, limits.seconds);
    status = kelI_protect([&] {
      kel_setinput(polled_input);
      S->input.st = source;
      kelI_setsourcename(name);
      main.record.file_name = S->input.kel_parsedfile;
      kel_parse(&main.record);
    });
    disarm(watchdog);
  }
  if (status != 0) {
    result.ok = false;
    const InputState &in = S->input;
    // The lexer has read one character past the last token, unless the
    // text had ended.
    size_t read = in.st != nullptr ? (size_t)(in.st - text.c_str()) : skipped;
    result.stop = (uint32_t)(read - (in.current != 0 && read > skipped ? 1 : 0));
    kel_setmemorylimit(0);
    kel_beginblock();
    const char *message = kel_getstring(kel_getglobal(MESSAGE_GLOBAL));
    // Only a report that itself ran out of memory leaves no message.
    result.message = message != nullptr ? message : MEMORY_MESSAGE;
    kel_endblock();
    result.limit = S->limits.interrupt_pending.load() != 0 || result.message == MEMORY_MESSAGE;
  }
  kel_setstate(previous);
  kel_closestate(S);
  return result;
}

} // namespace kel::lsp
