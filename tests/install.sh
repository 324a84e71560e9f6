#!/bin/sh
# The installed package: installs BUILD into a temporary prefix, checks what
# is there (the shared library's name and exports among them), then builds
# examples/embed against it with the C compiler through pkg-config and as a
# CMake project through find_package(Kel), each with the shared and the
# static library, and runs the four programs.  Also configures a project that
# adds Kel with add_subdirectory, which must not build Kel's tests.
# Usage: install.sh BUILD SOURCE VERSION CC [SANITIZER_FLAGS]
build=$1; source=$2; version=$3; cc=$4; sanitize=$5
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
passed=0; failed=0
check() { # name, expected, actual
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s:\n%s\nexpected:\n%s\n' "$1" "$3" "$2"
  fi
}
run() { # name, command...: the command's output, or its failure
  name=$1; shift
  "$@" >"$work/log" 2>&1 || { echo "FAIL $name:"; tail -20 "$work/log"; failed=$((failed + 1)); return 1; }
}

run "cmake --install" cmake --install "$build" --prefix "$prefix" || { echo "0 passed, 1 failed"; exit 1; }
major=${version%%.*}
missing=""
for f in bin/kel bin/kelc include/kel.h lib/libkel.a lib/libkel.so "lib/libkel.so.$major" \
         "lib/libkel.so.$version" lib/pkgconfig/kel.pc lib/cmake/Kel/KelConfig.cmake \
         lib/cmake/Kel/KelConfigVersion.cmake share/man/man1/kel.1 share/man/man1/kelc.1; do
  [ -e "$prefix/$f" ] || missing="$missing $f"
done
check "installed files" "" "$missing"
check "installed kel runs" "Kel $version" "$("$prefix/bin/kel" -v)"
check "soname carries the major version" "libkel.so.$major" \
  "$(readelf -d "$prefix/lib/libkel.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
# Exactly what kel.h declares is exported: its functions.
declared=$(grep -v '^#' "$prefix/include/kel.h" |
           grep -oE '\b(kel_[a-z_]+|kelI_openlib|[a-z]+lib_open) *(\(|;)' | tr -d ' (;' | sort -u)
# (AddressSanitizer adds an __odr_asan marker for each exported variable.)
exported=$(nm -D --defined-only "$prefix/lib/libkel.so" | awk '$3 !~ /^__odr_asan/ {print $3}' | sort -u)
check "exports are the host interface" "$declared" "$exported"

expected="scores: 3 values, mean 5
count 3
status 1"
needs_libkel() { readelf -d "$1" | grep -c 'NEEDED.*libkel\.so'; }
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
embed=$source/examples/embed/embed.c
check "pkg-config version" "$version" "$(pkg-config --modversion kel)"
# shellcheck disable=SC2046,SC2086
if run "cc with pkg-config, shared" "$cc" $sanitize "$embed" $(pkg-config --cflags --libs kel) -o "$work/pc-shared"; then
  check "pkg-config, shared: output" "$expected" "$(LD_LIBRARY_PATH="$prefix/lib" "$work/pc-shared" 2>/dev/null)"
  check "pkg-config, shared: needs libkel.so" 1 "$(needs_libkel "$work/pc-shared")"
fi
if [ -n "$sanitize" ]; then
  echo "skipped: cc -static with pkg-config --static (a static program cannot hold the sanitizers' run-time)"
# shellcheck disable=SC2046
elif run "cc -static with pkg-config --static" "$cc" -static "$embed" $(pkg-config --static --cflags --libs kel) -o "$work/pc-static"; then
  check "pkg-config, static: output" "$expected" "$("$work/pc-static" 2>/dev/null)"
  check "pkg-config, static: needs nothing" 0 "$(readelf -d "$work/pc-static" | grep -c NEEDED)"
fi
# A host that carries a chunk compiled in by the installed kelc (-c), and
# keeps Kel's type names to themselves (KEL_NO_SHORT_NAMES).
if run "kelc -c" "$prefix/bin/kelc" -c greet -o "$work/greet.c" "$source/examples/embed/greet.kel" &&
   run "cc a host with a chunk compiled in" "$cc" $sanitize "$source/examples/embed/chunk.c" "$work/greet.c" \
       $(pkg-config --cflags --libs kel) -o "$work/chunk"; then
  check "a host with a chunk compiled in: output" "hello, world 42
HELLO, WORLD 42!
status 1" "$(LD_LIBRARY_PATH="$prefix/lib" "$work/chunk" 2>/dev/null)"
fi
for kind in shared static; do
  static=OFF; [ $kind = static ] && static=ON
  dir=$work/cmake-$kind
  if run "find_package(Kel), $kind: configure" cmake -S "$source/examples/embed" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
         -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$sanitize" -DKEL_USE_STATIC_LIBS=$static &&
     run "find_package(Kel), $kind: build" cmake --build "$dir"; then
    check "find_package(Kel), $kind: output" "$expected" "$("$dir/embed" 2>/dev/null)"
    wanted=1; [ $kind = static ] && wanted=0
    check "find_package(Kel), $kind: needs libkel.so" $wanted "$(needs_libkel "$dir/embed")"
  fi
done

# A host project that brings Kel in with add_subdirectory.
mkdir "$work/host"
cat >"$work/host/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(host C CXX)
add_subdirectory("$source" kel)
EOF
if run "add_subdirectory: configure" cmake -S "$work/host" -B "$work/host-build" -DCMAKE_C_COMPILER="$cc"; then
  cache=$work/host-build/CMakeCache.txt
  check "add_subdirectory: no tests, no GoogleTest" "OFF 0" \
    "$(sed -n 's/^KEL_BUILD_TESTS:BOOL=//p' "$cache") $(grep -ci gtest "$cache")"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
