#!/bin/sh
# Under --max-memory the process holds little more than the cap counts,
# whatever the mix of sizes a script makes and drops: the peak resident
# memory of tests/memory/sizes.kel under a cap of 64 MB stays below 80 MB.
# KEL is $1, PEAK_RSS (tests/peak_rss.cpp) is $2.
kel=$1; peak=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$("$peak" "$kel" --max-memory 64M "$here/memory/sizes.kel" 2>"${TMPDIR:-/tmp}/kel_memory_cap.$$")
status=$?
err=$(cat "${TMPDIR:-/tmp}/kel_memory_cap.$$"); rm -f "${TMPDIR:-/tmp}/kel_memory_cap.$$"
kib=$(printf '%s\n' "$err" | sed -n 's/^peak resident \([0-9]*\) KiB$/\1/p')
echo "$out; peak resident $kib KiB"
if [ "$status" != 0 ] || [ "$out" != "18 rounds filled the cap" ] || [ -z "$kib" ] || [ "$kib" -ge 81920 ]; then
  printf 'FAIL: status %s, output "%s", peak %s KiB (80 MB at most), stderr:\n%s\n' "$status" "$out" "$kib" "$err"
  exit 1
fi
