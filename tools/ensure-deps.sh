#!/bin/sh
# Makes sure the tools the build needs are present.  As root, installs what is
# missing from Debian's packages; otherwise names the one command to run.
missing=""
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v make >/dev/null 2>&1 || missing="$missing make"
command -v bison >/dev/null 2>&1 || missing="$missing bison"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y $missing >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y $missing >/dev/null; } || exit 1
  exit 0
fi
echo "missing build tools; run: sudo apt-get install -y$missing" >&2
exit 1
