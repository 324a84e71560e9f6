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
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
