#!/bin/sh
# Every input in tests/slow, each one instruction or library call whose work
# grows with its operands, is stopped by --timeout: the run ends with "time
# limit exceeded" and status 1, long before the work would end by itself.
# (How soon after the limit is measured by bench/timeouts.sh.)  KEL is $1.
kel=$1
here=$(cd "$(dirname "$0")" && pwd)
passed=0; failed=0
for input in "$here"/slow/*.kel; do
  name=$(basename "$input" .kel)
  # The outer limit only guards against a run that is never stopped.
  err=$(timeout 60 "$kel" --timeout 0.3 "$input" 2>&1 >/dev/null); status=$?
  first=$(printf '%s\n' "$err" | head -n 1)
  if [ "$status" = 1 ] && [ "$first" = "kel: time limit exceeded" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: status %s, stderr:\n%s\n' "$name" "$status" "$err"
  fi
done
# A read from a pipe that gives no input waits in slices, and the limit is
# looked at between them.
fifo=$(mktemp -u) && mkfifo "$fifo" || exit 1
sleep 60 >"$fifo" &
writer=$!
err=$(timeout 60 "$kel" --timeout 0.3 -e 'print(read())' <"$fifo" 2>&1); status=$?
kill "$writer" 2>/dev/null
rm -f "$fifo"
first=$(printf '%s\n' "$err" | head -n 1)
if [ "$status" = 1 ] && [ "$first" = "kel: time limit exceeded" ]; then passed=$((passed + 1)); else
  failed=$((failed + 1)); printf 'FAIL read from a pipe: status %s, output:\n%s\n' "$status" "$err"
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
