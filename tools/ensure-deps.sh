#!/bin/sh
# Makes sure the tools the build needs are present.  As root, installs what is
# missing from Debian's packages; otherwise, or when the installation fails,
# says what is missing and the one command to run.
# libedit-dev (line editing in the interactive mode) is wanted but not needed:
# without it kel reads plain lines.  So is lcov, whose genhtml the coverage
# test runs on a tracefile of kel --coverage (skipped without it).  With the argument "fuzz", clang and its
# libFuzzer runtime are needed too (make fuzz); with "editors", node, npm and
# unzip, for testing and packaging the VS Code extension (make editors), and
# neovim, whose built-in client the language server is tested with.
# With the argument "bench", the benchmarks' peers from Debian (ruby, mruby
# and its C interface, tclsh) and GNU time (peak memory) are wanted as well
# (make bench): bench/run.sh shows a missing peer as "-" and samples memory
# from /proc without GNU time.
# With "wasm", emscripten and node for the WebAssembly build, and chromium
# and npm for the playground's browser tests (make wasm).
missing=""
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v make >/dev/null 2>&1 || missing="$missing make"
command -v bison >/dev/null 2>&1 || missing="$missing bison"
command -v pkg-config >/dev/null 2>&1 || missing="$missing pkg-config"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
if [ "$1" = fuzz ]; then
  command -v clang++ >/dev/null 2>&1 || missing="$missing clang"
  # libFuzzer's runtime: present when a harness links
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *d, unsigned long n) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1 || missing="$missing libclang-rt-dev"
fi
if [ "$1" = editors ]; then
  command -v node >/dev/null 2>&1 || missing="$missing nodejs"
  command -v npm >/dev/null 2>&1 || missing="$missing npm"
  command -v unzip >/dev/null 2>&1 || missing="$missing unzip"
  command -v nvim >/dev/null 2>&1 || missing="$missing neovim"
fi
if [ "$1" = wasm ]; then
  command -v emcc >/dev/null 2>&1 || missing="$missing emscripten"
  command -v node >/dev/null 2>&1 || missing="$missing nodejs"
  command -v npm >/dev/null 2>&1 || missing="$missing npm"
  command -v chromium >/dev/null 2>&1 || missing="$missing chromium"
fi
wanted=""
without=""
if [ ! -f /usr/include/histedit.h ]; then
  wanted=" libedit-dev"
  without="line editing in kel -i"
fi
if ! command -v genhtml >/dev/null 2>&1; then
  wanted="$wanted lcov"
  without="${without:+$without; }the genhtml test of kel --coverage"
fi
if [ "$1" = bench ]; then
  peers=""
  command -v ruby >/dev/null 2>&1 || peers="$peers ruby"
  command -v mruby >/dev/null 2>&1 || peers="$peers mruby"
  command -v tclsh >/dev/null 2>&1 || peers="$peers tcl"
  [ -f /usr/include/mruby.h ] || peers="$peers libmruby-dev"
  /usr/bin/time -f %M sh -c : >/dev/null 2>&1 || peers="$peers time"
  if [ -n "$peers" ]; then
    wanted="$wanted$peers"
    without="${without:+$without; }benchmark peers or memory figures from:$peers"
  fi
fi
[ -z "$missing$wanted" ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp) || exit 1
  # A fresh machine may have no package lists yet: update once, then retry.
  if apt-get install -y $missing$wanted >"$log" 2>&1 ||
     { apt-get update >>"$log" 2>&1 && apt-get install -y $missing$wanted >>"$log" 2>&1; }; then
    rm -f "$log"
    exit 0
  fi
  echo "tools/ensure-deps.sh: could not install:$missing$wanted" >&2
  tail -n 5 "$log" >&2
  rm -f "$log"
  echo "run: apt-get update && apt-get install -y$missing$wanted" >&2
  [ -n "$missing" ] && exit 1
  echo "(going on without $without)" >&2
  exit 0
fi
if [ -n "$missing" ]; then
  echo "missing build tools; run: sudo apt-get install -y$missing$wanted" >&2
  exit 1
fi
echo "note: going on without $without; run: sudo apt-get install -y$wanted" >&2
exit 0
