#!/bin/sh
# A mutation campaign against the chunk loader and the verifier.  Every test
# script is compiled with kelc in both byte orders; each chunk is mutated at
# random by mutate_chunk.cpp (bytes flipped, overwritten, inserted or
# deleted, opcodes replaced, counts and jump distances moved), and every
# mutant runs with the sanitizer build of kel under timeout, in a temporary
# folder holding a copy of its script's folder.
#
# A mutant may be refused or load, run or fail, or loop until the timeout:
# all of these are fine.  A crash is not: a signal other than the timeout's,
# or a report of AddressSanitizer or UBSan.  Two ends by design are counted
# apart: running out of memory (the memory layer's report and abort, or the
# sanitizer's memory limit) and the file-size limit the campaign sets.
# Crashing mutants and what they printed are kept in the results folder;
# `kel MUTANT.kc` in a copy of the script's folder replays one.  Leaks are
# not looked for, as in `make asan`.
#
# usage: tests/fuzz/mutate_chunks.sh [-n MUTANTS] [-j JOBS] [-s SEED] [-t SECONDS] [-o RESULTS] [BUILD]
#   -n  mutants of each chunk (default 100)      -j  mutants run at once (default 6)
#   -s  first seed (default 1)                   -t  timeout of one run (default 10)
#   -o  results folder (default BUILD/fuzz-results)   BUILD  the sanitizer build (default build-asan)
# Exits with 1 when any mutant crashed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "${1:-}" = "--task" ]; then
  # One chunk: --task SCRIPT ORDER FIRST, ORDER "-s" for the reversed byte
  # order or "." for the host's; the rest comes in FUZZ_* from the campaign.
  script=$2 first=$4 work=$FUZZ_WORK count=$FUZZ_MUTANTS limit=$FUZZ_TIMEOUT results=$FUZZ_RESULTS
  swap=$3; [ "$swap" = . ] && swap=""
  name=$(basename "$script" .kel)
  tag="$(basename "$(dirname "$script")")-$name$swap"
  dir=$work/$tag
  mkdir -p "$dir" && cp -R "$(dirname "$script")"/. "$dir"/ || exit 1
  cd "$dir" || exit 1
  # shellcheck disable=SC2086
  "$work/kelc" $swap -o original.kc "$name.kel" 2>/dev/null || { echo "kelc failed on $script" >&2; exit 0; }
  args=""; [ -f "$name.args" ] && args=$(cat "$name.args")
  input=/dev/null; [ -f "$name.in" ] && input="$name.in"
  ulimit -f 20000 # a mutant that writes without end stops at the limit
  seed=$first
  while [ "$seed" -lt $((first + count)) ]; do
    "$work/mutate" "$seed" original.kc mutant.kc || exit 1
    # shellcheck disable=SC2086
    timeout -k 2 "$limit" "$work/kel" mutant.kc $args <"$input" >/dev/null 2>mutant.err
    status=$?
    if grep -q "hard rss limit\|allocation-size-too-big\|out of memory\|Uncaught exception" mutant.err; then
      class=memory
    elif grep -q "ERROR: AddressSanitizer\|runtime error:\|ERROR: LeakSanitizer" mutant.err; then
      class=crash
    elif [ $status -eq 124 ] || [ $status -eq 137 ]; then
      class=timeout
    elif [ $status -eq 153 ]; then # SIGXFSZ: the file-size limit
      class=filesize
    elif [ $status -gt 128 ]; then
      class=crash
    elif grep -q "bad code in binary file" mutant.err; then
      class=verifier
    elif [ $status -eq 0 ]; then
      class=ran
    else
      class=error
    fi
    echo "$class"
    if [ $class = crash ]; then
      cp mutant.kc "$results/$tag-$seed.kc"
      { echo "status $status"; cat mutant.err; } >"$results/$tag-$seed.err"
    fi
    seed=$((seed + 1))
  done
  cd "$work" && rm -rf "$dir"
  exit 0
fi

mutants=100 jobs=6 seed=1 limit=10 results=""
while getopts n:j:s:t:o: option; do
  case $option in
    n) mutants=$OPTARG ;;
    j) jobs=$OPTARG ;;
    s) seed=$OPTARG ;;
    t) limit=$OPTARG ;;
    o) results=$OPTARG ;;
    *) sed -n 's/^# usage: /usage: /p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-build-asan}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "no build folder ${1:-build-asan}" >&2; exit 2; }
for tool in kel kelc; do
  [ -x "$build/$tool" ] || { echo "no $build/$tool: run make asan first" >&2; exit 2; }
done
[ -n "$results" ] || results=$build/fuzz-results
mkdir -p "$results" && results=$(cd "$results" && pwd) || exit 2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cp "$build/kel" "$build/kelc" "$work"/
${CXX:-c++} -std=c++20 -O2 -I"$root/include" -I"$root/src" "$here/mutate_chunk.cpp" "$root/src/bytecode/opcodes.cpp" \
  -o "$work/mutate" || exit 2

export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:hard_rss_limit_mb=2000
export UBSAN_OPTIONS=print_stacktrace=1
start=$(date +%s)
# Scripts that start commands or remove and rename files are left out: a
# mutant could call them with other arguments than its script does.
tasks=0
for script in "$root"/tests/scripts/*/*.kel; do
  [ -f "${script%.kel}.nochunk" ] && continue
  grep -q -E "execute|remove|rename|tmpname|[\"']\|" "$script" && continue
  for swap in "" -s; do
    echo "$script ${swap:-.} $((seed + tasks * mutants))"
    tasks=$((tasks + 1))
  done
done >"$work/tasks"
export FUZZ_WORK="$work" FUZZ_MUTANTS="$mutants" FUZZ_TIMEOUT="$limit" FUZZ_RESULTS="$results"
xargs -P "$jobs" -L 1 sh "$here/mutate_chunks.sh" --task <"$work/tasks" >"$work/outcomes" 2>"$work/problems"
end=$(date +%s)
total=$(wc -l <"$work/outcomes")
crashes=$(grep -c '^crash$' "$work/outcomes")
echo "$total mutants of $tasks chunks in $((end - start)) s:"
sort "$work/outcomes" | uniq -c | sort -rn
[ -s "$work/problems" ] && { echo "problems:"; cat "$work/problems"; }
if [ "$crashes" -gt 0 ]; then
  echo "$crashes crashes, kept in $results"
  exit 1
fi
exit 0
