#!/bin/sh
# Driver checks that a script test cannot express: the usage line, a missing
# file, a directory, a chunk file named like source, standard input.  KEL is $1.
kel=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0; failed=0
check() { # name, expected status, expected stderr, actual status, actual stderr
  if [ "$2" = "$4" ] && [ "$3" = "$5" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s: status %s (expected %s), stderr:\n%s\nexpected:\n%s\n' "$1" "$4" "$2" "$5" "$3"
  fi
}
err=$("$kel" 2>&1 >/dev/null); st=$?
check usage 1 "Usage: $kel <filename> <arguments>" $st "$err"
err=$("$kel" no-such-file.kel 2>&1 >/dev/null); st=$?
check missing 1 "kel: cannot execute file \`no-such-file.kel' - No such file or directory" $st "$err"
mkdir folder
err=$("$kel" folder 2>&1 >/dev/null); st=$?
check directory 1 "kel: cannot execute file \`folder' - Is a directory" $st "$err"
printf 'print("from stdin")\n' | "$kel" /dev/stdin >out 2>&1; st=$?
check stdin 0 "from stdin" $st "$(cat out)"
printf '\033not a chunk' > fake.kel
"$kel" fake.kel >out 2>err; st=$?
check chunk-by-first-byte 1 "yes" $st "$(grep -q 'Unable to recover' err && echo yes)"

# Memory: sizes are not cut to 32 bits, so a string of more than 2 GiB is made
# when the memory is there; a request the system refuses ends in the memory
# layer's report, after what the script wrote has been written out.  (Not
# under the sanitizers: their own memory use dwarfs such sizes.)
if ! grep -q __asan_init "$kel"; then
  printf 's = strrep("ab", 1100000000)\nprint(strlen(s), strsub(s, 2, 3))\n' > big.kel
  out=$("$kel" big.kel 2>&1); st=$?
  check "string over 2 GiB" 0 "2.2e+09
ba" $st "$(printf '%s' "$out" | head -c 100)"
  printf 'write("written ") print("printed")\ns = strrep("x", 400000000)\nprint("never")\n' > refused.kel
  (ulimit -v 200000; exec "$kel" refused.kel >out 2>err); st=$?
  check "refused memory keeps the output" "134 written printed" \
    "Uncaught exception Allocation Failed raised at src/lib/libsupport.cpp" \
    "$st $(cat out)" "$(sed 's/:[0-9]*$//' err | head -1)"
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
