#!/bin/sh
# How soon --timeout stops work that grows with its operands: runs every
# input of tests/slow (one slow instruction or library call each) with
# --timeout SECONDS (default 1) and prints the wall time from the start to
# the end of the process, and the largest.
#
#   sh bench/timeouts.sh KEL [SECONDS]
kel=$1; seconds=${2:-1}
[ -n "$kel" ] || { echo "usage: sh bench/timeouts.sh KEL [SECONDS]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
worst=0
for input in "$here"/tests/slow/*.kel; do
  start=$(date +%s%N)
  timeout 120 "$kel" --timeout "$seconds" "$input" >/dev/null 2>&1
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  [ "$ms" -gt "$worst" ] && worst=$ms
  printf '%-12s %6d ms\n' "$(basename "$input" .kel)" "$ms"
done
# A read from a pipe that gives nothing: its writer holds it open, idle.
fifo=$(mktemp -u) && mkfifo "$fifo" || exit 2
sleep 120 >"$fifo" &
writer=$!
start=$(date +%s%N)
timeout 120 "$kel" --timeout "$seconds" -e 'read()' <"$fifo" >/dev/null 2>&1
end=$(date +%s%N)
kill "$writer" 2>/dev/null
rm -f "$fifo"
ms=$(( (end - start) / 1000000 ))
[ "$ms" -gt "$worst" ] && worst=$ms
printf '%-12s %6d ms\n' "read" "$ms"
printf '%-12s %6d ms\n' "largest" "$worst"
