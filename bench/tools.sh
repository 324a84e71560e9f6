#!/bin/sh
# What the tools of docs/debugging.md cost: each benchmark's wall time under
# the terminal debugger with no breakpoint (kel -g, its commands "run" and
# "quit" on standard input), under --coverage and under --profile, divided
# by its time in a plain run. Each run is checked to print what the plain
# run prints. The last rows are the median and the largest ratio of each
# tool over the programs run.
#
#   sh bench/tools.sh KEL [NAME...]        e.g. sh bench/tools.sh build/kel loop fib
#   TOOLS_RUNS=7 sh bench/tools.sh build/kel
#
# Every program runs TOOLS_RUNS times (default 5) in each way, in rounds of
# one run of each way, so that a slow spell of the machine falls on all of
# them alike; a cell is the best of its runs, which on a shared machine
# moves less than the median. The tracefiles and profiles go to a scratch
# folder. Only POSIX sh and awk are needed.

if [ $# -lt 1 ]; then
    echo "usage: sh bench/tools.sh KEL [NAME...]" >&2
    exit 2
fi

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
KEL=$(bench_binary "$1") || exit 2
shift
RUNS=${TOOLS_RUNS:-5}
bench_count TOOLS_RUNS "$RUNS" || exit 2
bench_names "$HERE" "$@" || exit 2

WORK=$(mktemp -d "${TMPDIR:-/tmp}/keltools.XXXXXX") || exit 2
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

WAYS="plain debugger coverage profile"

# run WAY: one run of the current benchmark ($bench, in its folder) in that
# way, its output in $WORK/WAY.out; sets STATUS and ELAPSED (ns).
run() {
    t0=$(date +%s%N)
    case $1 in
    plain) "$KEL" "$bench.kel" </dev/null >"$WORK/$1.out" 2>"$WORK/$1.err" ;;
    debugger) printf 'run\nquit\n' | "$KEL" -g "$bench.kel" >"$WORK/$1.all" 2>"$WORK/$1.err" ;;
    coverage) "$KEL" --coverage "$WORK/cover.info" "$bench.kel" </dev/null >"$WORK/$1.out" 2>"$WORK/$1.err" ;;
    profile) "$KEL" --profile "$WORK/stacks" "$bench.kel" </dev/null >"$WORK/$1.out" 2>"$WORK/$1.err" ;;
    esac
    STATUS=$?
    t1=$(date +%s%N)
    ELAPSED=$((t1 - t0))
    # the debugger's own first and last lines (its greeting, the status) around the script's
    [ "$1" = debugger ] && sed '1d;$d' "$WORK/$1.all" >"$WORK/$1.out"
    return 0
}

echo "kel: $KEL"
echo "runs: $RUNS of each, best"
printf '%-10s %9s %9s %9s %9s\n' benchmark "plain ms" debugger coverage profile
: >"$WORK/ratios"
FAILED=0
for bench in $NAMES; do
    cd "$HERE/$bench" || exit 2
    for way in $WAYS; do : >"$WORK/times.$way"; done
    bad=
    i=0
    while [ "$i" -lt "$RUNS" ] && [ -z "$bad" ]; do
        for way in $WAYS; do
            run "$way"
            if [ "$STATUS" -ne 0 ] || ! cmp -s "$WORK/plain.out" "$WORK/$way.out"; then
                bad=$way
                break
            fi
            echo "$ELAPSED" >>"$WORK/times.$way"
        done
        i=$((i + 1))
    done
    if [ -n "$bad" ]; then
        echo "$bench: the $bad run failed (exit status $STATUS) or printed something else than the plain run"
        sed -n '1,5s/^/    /p' "$WORK/$bad.err"
        FAILED=1
        continue
    fi
    for way in $WAYS; do
        sort -n "$WORK/times.$way" | head -n 1
    done | awk -v bench="$bench" '
        { t[NR] = $1 }
        END {
            printf "%-10s %9.0f %8.2fx %8.2fx %8.2fx\n", bench, t[1] / 1e6, t[2] / t[1], t[3] / t[1], t[4] / t[1]
            printf "%s %f %f %f\n", bench, t[2] / t[1], t[3] / t[1], t[4] / t[1] >> "/dev/stderr"
        }' 2>>"$WORK/ratios"
done

# the median and the largest of each tool's column, with the program it is of
awk '
function median(col,    n, i, j, v, s) {
    n = 0
    for (i = 1; i <= rows; i++) v[++n] = r[i, col]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { s = v[j]; v[j] = v[j - 1]; v[j - 1] = s }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
{ rows++; name[rows] = $1; for (c = 2; c <= 4; c++) r[rows, c] = $c }
END {
    if (rows == 0) exit
    printf "%-10s %9s %8.2fx %8.2fx %8.2fx\n", "median", "", median(2), median(3), median(4)
    line = sprintf("%-10s %9s", "largest", "")
    for (c = 2; c <= 4; c++) {
        m = 0
        for (i = 1; i <= rows; i++) if (r[i, c] > m) { m = r[i, c]; at = name[i] }
        line = line sprintf(" %8.2fx", m)
        of = of (c > 2 ? ", " : "") at
    }
    print line "  (" of ")"
}' "$WORK/ratios"

exit $FAILED
