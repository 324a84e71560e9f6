#!/bin/sh
# Runs every fuzz harness for SECONDS each: BUILD is the fuzz build folder
# (make fuzz builds it), SECONDS defaults to 60.  The seed corpora are made
# afresh in BUILD/corpus from the test scripts, the examples and the
# benchmarks: their sources, their chunks in both byte orders (compiled by
# BUILD's kelc) and the pattern seeds beside this file; what a run finds stays
# there for the next one.  A crash, a sanitizer report, a leak or a timeout is
# kept in BUILD/artifacts and makes the run fail.  The harness stops an input
# well within a second; the timeout leaves room for the fuzzer's own reruns
# (its leak check runs an input again) on a busy machine.
build=$1; seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd); top=$(cd "$here/../.." && pwd)
[ -x "$build/tests/fuzz/fuzz_source" ] || { echo "run.sh: no harnesses in $build (make fuzz builds them)" >&2; exit 2; }
corpus=$build/corpus; artifacts=$build/artifacts
mkdir -p "$corpus/source" "$corpus/chunk" "$corpus/pattern" "$corpus/lsp" "$corpus/dap" "$artifacts"
n=0
for f in $(find "$top/tests/scripts" "$top/examples" "$top/bench" -name '*.kel' | sort); do
  n=$((n + 1))
  cp "$f" "$corpus/source/seed$n.kel"
  cp "$f" "$corpus/lsp/seed$n.kel"
  "$build/kelc" -o "$corpus/chunk/seed$n.kc" "$f" 2>/dev/null
  "$build/kelc" -s -o "$corpus/chunk/seed$n.swap.kc" "$f" 2>/dev/null
done
# One pattern seed per line: subject, pattern and replacement, separated by tabs.
i=0
while IFS= read -r line; do
  i=$((i + 1))
  printf '%s' "$line" | tr '\t' '\000' > "$corpus/pattern/seed$i"
done < "$here/pattern.seeds"
# One debug adapter session per line: its messages, separated by tabs,
# each framed as a client frames it.
i=0
while IFS= read -r line; do
  i=$((i + 1))
  printf '%s\n' "$line" | tr '\t' '\n' | while IFS= read -r message; do
    printf 'Content-Length: %d\r\n\r\n%s' "$(printf '%s' "$message" | wc -c)" "$message"
  done > "$corpus/dap/seed$i"
done < "$here/dap.seeds"
# A smaller quarantine than AddressSanitizer's default keeps a long run's
# memory in bounds (inputs allocate and free large strings all the time).
ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
export ASAN_OPTIONS
status=0
for harness in source chunk pattern lsp dap; do
  echo "fuzz_$harness: $seconds seconds"
  # Workers write no output of their own (print, errors): -close_fd_mask=3.
  "$build/tests/fuzz/fuzz_$harness" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/$harness-" \
    "$corpus/$harness" </dev/null 2>"$build/fuzz_$harness.log"
  st=$?
  grep -E '^stat::(number_of_executed_units|new_units_added)|^Done|cov:' "$build/fuzz_$harness.log" | tail -3
  if [ $st != 0 ]; then
    echo "fuzz_$harness FAILED (status $st); see $build/fuzz_$harness.log and $artifacts" >&2
    status=1
  fi
done
exit $status
