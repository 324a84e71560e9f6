#!/bin/sh
# Counts the instructions kel executes on each benchmark (callgrind's "Ir",
# the whole run, start-up included) and prints them as a table; with
# --against OTHER, the same for a second binary beside them and the ratio
# KEL / OTHER, below 1 where KEL executes fewer. Unlike wall times, the
# counts do not move with the load of the machine, so a change to the
# interpreter can be measured on a busy one.
#
#   sh bench/counts.sh KEL [NAME...]                 e.g. sh bench/counts.sh build/kel fib
#   sh bench/counts.sh KEL --against OTHER [NAME...] e.g. before and after a change
#   JOBS=8 sh bench/counts.sh build/kel
#
# Each program runs once under valgrind --tool=callgrind (Debian package
# "valgrind"), up to JOBS runs at a time (default 4); a run under callgrind
# takes some fifty times as long as without. "!" is a run that failed, whose
# error output is shown. Only POSIX sh and awk are needed.

usage() {
    echo "usage: sh bench/counts.sh KEL [--against OTHER] [NAME...]" >&2
    exit 2
}

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

KEL=
OTHER=
expect=
for a in "$@"; do
    shift
    if [ "$expect" = against ]; then
        OTHER=$(bench_binary "$a") || exit 2
        expect=
        continue
    fi
    case $a in
    --against) expect=against ;;
    -*) usage ;;
    *)
        if [ -z "$KEL" ]; then
            KEL=$(bench_binary "$a") || exit 2
        else
            set -- "$@" "$a" # the names, in order, after the ones still to read
        fi
        ;;
    esac
done
[ -n "$KEL" ] && [ "$expect" != against ] || usage

bench_names "$HERE" "$@" || exit 2
JOBS=${JOBS:-4}
bench_count JOBS "$JOBS" || exit 2

if ! command -v valgrind >/dev/null 2>&1; then
    echo "counts.sh: valgrind is not installed; install it with: apt-get install valgrind" >&2
    exit 2
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelcounts.XXXXXX") || exit 2
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

# count ID BIN NAME: one run of NAME under callgrind; leaves the count (or
# "!" and the exit status) in $WORK/NAME.ID, and the run's error output in
# $WORK/NAME.ID.err
count() {
    cd "$HERE/$3" || return
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$2" "$3.kel" \
        <"/dev/null" >"$WORK/$3.$1.out" 2>"$WORK/$3.$1.err"
    status=$?
    # valgrind's summary line: ==PID== Collected : N
    n=$(awk '/== Collected : [0-9]+$/ { n = $NF } END { print n }' "$WORK/$3.$1.err")
    if [ "$status" -ne 0 ] || [ -z "$n" ]; then
        echo "! $status" >"$WORK/$3.$1"
    else
        echo "$n" >"$WORK/$3.$1"
    fi
}

# JOBS runs at a time: a slot is a line in a pipe, taken before a run starts
# and given back when it ends
mkfifo "$WORK/slots" || exit 2
exec 3<>"$WORK/slots"
i=0
while [ "$i" -lt "$JOBS" ]; do
    echo >&3
    i=$((i + 1))
done

IDS=kel
[ -n "$OTHER" ] && IDS="kel other"
echo "kel: $KEL"
[ -n "$OTHER" ] && echo "other: $OTHER"
echo "runs under callgrind, $JOBS at a time:$NAMES"
for bench in $NAMES; do
    for id in $IDS; do
        bin=$KEL
        [ "$id" = other ] && bin=$OTHER
        read -r slot <&3
        (
            count "$id" "$bin" "$bench"
            echo >&3
        ) &
    done
done
wait
exec 3>&-
echo

FAILED=0
for bench in $NAMES; do
    for id in $IDS; do
        read -r n status <"$WORK/$bench.$id"
        if [ "$n" = "!" ]; then
            # the program's own error output, without valgrind's lines
            echo "$bench: $id failed under callgrind (exit status $status):"
            grep -v '^==[0-9]*==' "$WORK/$bench.$id.err" | sed -n '1,8s/^/    /p'
            FAILED=1
        fi
    done
done

# --- the table --------------------------------------------------------------

for bench in $NAMES; do
    read -r k _ <"$WORK/$bench.kel"
    o=
    [ -n "$OTHER" ] && read -r o _ <"$WORK/$bench.other"
    echo "$bench $k $o"
done | awk -v against="$OTHER" '
# digits in groups of three: 1 346 565 260
function grouped(n,    s) {
    if (n == "!") return n
    s = ""
    while (length(n) > 3) {
        s = " " substr(n, length(n) - 2) s
        n = substr(n, 1, length(n) - 3)
    }
    return n s
}
BEGIN {
    if (against == "") printf "%-10s %16s\n", "benchmark", "kel Ir"
    else printf "%-10s %16s %16s %9s\n", "benchmark", "kel Ir", "other Ir", "kel/other"
}
{
    if (against == "") { printf "%-10s %16s\n", $1, grouped($2); next }
    if ($2 == "!" || $3 == "!" || $3 == 0) r = "-"
    else { q = $2 / $3; r = sprintf("%.3f", q); lsum += log(q); ln++ }
    printf "%-10s %16s %16s %9s\n", $1, grouped($2), grouped($3), r
}
END {
    if (against != "" && ln > 0) printf "%-10s %16s %16s %9.3f\n", "geomean", "", "", exp(lsum / ln)
}'

exit $FAILED
