// kel: the command-line driver.  Opens the libraries, reads the options,
// stores the words after the script's name in the global table `arg', then
// runs the -e chunks, the script and the interactive mode, in this order;
// the first that fails ends the run with status 1.
#include <errno.h>
#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include "kel.h"
#include "cli/repl.h"
#include "cli/stop.h"
#include "compiler/lexer.h"
#include "vm/entry.h"
#include "vm/limits.h"
#include "cli/lineinput.h"
#include "tools/coverage.h"
#include "tools/dap.h"
#include "tools/debugterm.h"
#include "tools/lsp.h"
#include "tools/profile.h"

// A large table grows by rehashing into a fresh slot array and freeing the
// old one.  By default the system allocator maps each large array anew and
// unmaps it when freed, so every growth pays page faults for memory that a
// later growth could reuse: keep such blocks in the heap instead.
static void tune_allocator(void) {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

// Output that never reached its file is a failure, however the process ends
// (a script's exit() included), so the check runs at exit.  A write that
// failed earlier may have left nothing to flush, and so no error number.
static void check_stdout(void) {
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return;
  int error = errno != 0 ? errno : EIO;
  fprintf(stderr, "kel: error writing standard output: %s\n", strerror(error));
  _exit(1);
}

static const char *const OPTIONS_TEXT =
    "  -e TEXT            run TEXT as a chunk; may be repeated, runs in order\n"
    "  -                  the script is standard input\n"
    "  -i                 then read entries interactively\n"
    "  -d                 compile every source with debug information on\n"
    "  --coverage FILE    write the lines that ran to FILE (an lcov tracefile)\n"
    "  --profile FILE     write the call stacks' instructions to FILE, a summary\n"
    "                     to standard error\n"
    "  -g                 debug the script at a prompt (break, run, next, print...)\n"
    "  --dap              serve the Debug Adapter Protocol on standard input and\n"
    "                     output, for an editor: it names the script to run\n"
    "  --lsp              be a language server on standard input and output\n"
    "  --max-memory SIZE  hold at most SIZE bytes (K, M, G: times 1024)\n"
    "  --max-steps N      run at most N instructions\n"
    "  --timeout SECONDS  stop after SECONDS of wall-clock time\n"
    "                     (each of these three also as --option=VALUE)\n"
    "  -v, --version      print the version and exit\n"
    "  -h, --help         print this text and exit\n"
    "  --                 end of the options: the next word is the script\n";

static void print_help(FILE *stream, const char *program) {
  fprintf(stream, "Usage: %s [options] [script [arguments]]\n", program);
  fputs("Runs the script; the words after its name are arg[1], arg[2], ...\n", stream);
  fputs(OPTIONS_TEXT, stream);
}

struct Options {
  int options_end = 1;          // index in argv after the options
  const char *script = nullptr; // "-": standard input
  int first_arg = 0;            // index in argv of arg[1]
  bool has_chunks = false;      // -e
  bool interactive = false;
  bool debug = false;
  bool help = false;
  bool version = false;
  char version_text[40] = ""; // _VERSION_ as it was before anything ran
  bool lsp = false;
  unsigned long long max_memory = 0; // 0: no cap
  long long max_steps = -1;          // negative: no budget
  double timeout = 0;                // 0: none
  const char *coverage = nullptr;    // the tracefile to write
  const char *profile = nullptr;     // the stacks to write
  bool debugger = false;             // -g
  bool dap = false;                  // --dap
};

static bool read_seconds(const char *text, double *seconds) {
  char *end;
  *seconds = strtod(text, &end);
  return end != text && *end == '\0' && *seconds > 0 && *seconds < 1e9;
}

// The value of a limit option; null, or the text of what is wrong.
static const char *read_limit(const char *option, const char *value, Options *o) {
  unsigned long long n = 0;
  const char *needs;
  bool ok = false;
  if (strcmp(option, "--max-memory") == 0) {
    needs = "a size in bytes (K, M and G allowed)";
    ok = value != nullptr && kel::kelI_readsize(value, &n) && n > 0;
    o->max_memory = n;
  } else if (strcmp(option, "--max-steps") == 0) {
    needs = "a number of instructions";
    ok = value != nullptr && kel::kelI_readsize(value, &n) && n < (1ull << 62);
    o->max_steps = (long long)n;
  } else {
    needs = "a number of seconds";
    ok = value != nullptr && read_seconds(value, &o->timeout);
  }
  if (ok) return nullptr;
  static char message[100];
  snprintf(message, sizeof message, "option `%s' needs %s", option, needs);
  return message;
}

// The value of a limit option written --option=value, or null.
static const char *limit_value(const char *word) {
  static const char *const options[] = {"--max-memory=", "--max-steps=", "--timeout="};
  for (const char *option : options)
    if (strncmp(word, option, strlen(option)) == 0) return word + strlen(option);
  return nullptr;
}

// Options come before the script's name; the first word that is not one
// (or "-", or the word after "--") is the script and the rest are its `arg'.
// Returns null, or the text of what is wrong.
static const char *parse_options(int argc, char **argv, Options *o) {
  int i = 1;
  for (; i < argc; i++) {
    const char *word = argv[i];
    if (word[0] != '-' || strcmp(word, "-") == 0) break;
    if (strcmp(word, "--") == 0) {
      i++;
      break;
    }
    if (strcmp(word, "-e") == 0) {
      if (++i == argc) return "option `-e' needs a text to run";
      o->has_chunks = true;
    } else if (strcmp(word, "-i") == 0) {
      o->interactive = true;
    } else if (strcmp(word, "-d") == 0) {
      o->debug = true;
    } else if (strcmp(word, "-g") == 0) {
      o->debugger = true;
    } else if (strcmp(word, "--dap") == 0) {
      o->dap = true;
    } else if (strcmp(word, "--coverage") == 0 || strcmp(word, "--profile") == 0) {
      bool coverage = word[2] == 'c';
      if (++i == argc) return coverage ? "option `--coverage' needs a file to write" : "option `--profile' needs a file to write";
      (coverage ? o->coverage : o->profile) = argv[i];
    } else if (strcmp(word, "-v") == 0 || strcmp(word, "--version") == 0) {
      o->version = true;
    } else if (strcmp(word, "-h") == 0 || strcmp(word, "--help") == 0) {
      o->help = true;
    } else if (strcmp(word, "--lsp") == 0) {
      o->lsp = true;
    } else if (const char *value = limit_value(word)) {
      // --option=value, or --option value
      char option[16];
      snprintf(option, sizeof option, "%.*s", (int)(value - word - 1), word);
      if (const char *wrong = read_limit(option, value, o)) return wrong;
    } else if (strcmp(word, "--max-memory") == 0 || strcmp(word, "--max-steps") == 0 ||
               strcmp(word, "--timeout") == 0) {
      if (const char *wrong = read_limit(word, i + 1 < argc ? argv[i + 1] : nullptr, o)) return wrong;
      i++;
    } else {
      static char message[100];
      snprintf(message, sizeof message, "unknown option `%.60s'", word);
      return message;
    }
  }
  if ((o->coverage != nullptr) + (o->profile != nullptr) + o->debugger + o->dap + o->lsp > 1)
    return "options `--coverage', `--profile', `-g', `--dap' and `--lsp' exclude each other";
  if (o->debugger && (o->has_chunks || o->interactive)) return "option `-g' debugs a script alone: no -e or -i";
  o->options_end = i;
  if (i < argc) o->script = argv[i++];
  o->first_arg = i;
  if (o->debugger && o->script == nullptr) return "option `-g' needs a script to debug";
  if (o->dap && (o->script != nullptr || o->has_chunks || o->interactive))
    return "option `--dap' takes no script: the editor's launch names it";
  if (o->script == nullptr && !o->dap && !o->lsp && !o->has_chunks && !o->interactive && !o->help && !o->version)
    return "no script, -e or -i: nothing to run";
  return nullptr;
}

// Runs the texts of the -e options in order; false after one fails.
static bool run_chunks(char **argv, int options_end) {
  for (int i = 1; i < options_end; i++) {
    if (strcmp(argv[i], "-e") != 0) continue;
    // Each chunk's results are dropped before the next one runs.
    kel_beginblock();
    int status = kel_dostring(argv[++i]);
    kel_endblock();
    if (status != 0) return false;
  }
  return true;
}

// The text of _VERSION_, read before anything runs: a script may change it.
static void read_version(Options *o) {
  kel_beginblock(); // leaves the stack as it was
  snprintf(o->version_text, sizeof o->version_text, "%s", kel_getstring(kel_getglobal("_VERSION_")));
  kel_endblock();
}

static int run_script(const char *script) {
  int status = kel_dofile(strcmp(script, "-") == 0 ? nullptr : script);
  if (status == 2) {
    int error = errno;
    fprintf(stderr, "kel: cannot execute file `%s' - %s\n", script, strerror(error));
  }
  return status;
}

// The -e chunks, the script and the interactive mode, in this order; the
// first that fails ends the run with status 1.
static int run_all(const Options &o, char **argv) {
  if (!run_chunks(argv, o.options_end)) return 1;
  if (o.script != nullptr && run_script(o.script) != 0) return 1;
  if (o.interactive) return run_interactive(o.version_text);
  return 0;
}

// The debugger's command lines: Ctrl-C that paused the script, or that is
// typed at the prompt, drops the line being typed and prompts again.
static const char *debugger_line(const char *prompt) {
  for (;;) {
    stop_forget();
    const char *line = lineinput_read(prompt);
    if (line != nullptr || !stop_interrupted()) return line;
  }
}

int main(int argc, char **argv) {
  tune_allocator();
  atexit(check_stdout);
  iolib_open();
  strlib_open();
  mathlib_open();
  if (argc <= 1) {
    fprintf(stderr, "Usage: %s <filename> <arguments>\n", argv[0]);
    return 1;
  }
  Options o;
  if (const char *wrong = parse_options(argc, argv, &o)) {
    fprintf(stderr, "kel: %s\n", wrong);
    print_help(stderr, argv[0]);
    return 1;
  }
  if (o.help) {
    print_help(stdout, argv[0]);
    return 0;
  }
  if (o.lsp) return kel::lsp_serve_stdio();
  if (o.version || o.interactive) read_version(&o);
  if (o.version) {
    puts(o.version_text);
    return 0;
  }
  if (o.debug) kel::kelI_forcedebug();
  if (o.dap) return kel::dap_serve_launch();
  kel::kelI_storearg(argv + o.first_arg, argc - o.first_arg);
  // The limits hold for everything that runs from here: the -e chunks, the
  // script and the interactive mode together.
  if (o.max_memory > 0) kel_setmemorylimit((size_t)o.max_memory);
  if (o.max_steps >= 0) kel_setsteplimit(o.max_steps);
  if (o.debugger) { // the time limit counts the time the script runs, not the pauses
    lineinput_open();
    stop_on_interrupt();
    int status = kel::debug_terminal(o.script, debugger_line, o.timeout);
    lineinput_close();
    return status;
  }
  if (o.timeout > 0) stop_after(o.timeout);
  if (o.coverage != nullptr) kel::coverage_start(o.coverage);
  if (o.profile != nullptr) kel::profile_start(o.profile);
  int status = run_all(o, argv);
  std::string error;
  if (o.coverage != nullptr && !kel::coverage_finish(&error)) {
    fprintf(stderr, "kel: cannot write the coverage file `%s' - %s\n", o.coverage, error.c_str());
    status = 1;
  }
  if (o.profile != nullptr && !kel::profile_finish(&error)) {
    fprintf(stderr, "kel: cannot write the profile `%s' - %s\n", o.profile, error.c_str());
    status = 1;
  }
  return status;
}
