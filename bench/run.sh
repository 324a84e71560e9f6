#!/bin/sh
# Runs the benchmarks under kel and under every peer interpreter found here,
# checks that each peer prints exactly what kel prints, and shows one table of
# time and memory ratios (peer / kel) with a geometric mean per peer.
#
#   sh bench/run.sh KEL [NAME...]        e.g. sh bench/run.sh build/kel fib sieve
#   BENCH_RUNS=1 sh bench/run.sh build/kel
#
# Each program runs once as a warm-up (its output is checked then), and then
# BENCH_RUNS times (default 5), in rounds that run each program once; a cell
# is the median wall time and the median peak resident memory of its runs.
# "-" is a peer that is not installed, "!" a peer whose output differs from
# kel's (or that failed). The C++ versions, compiled with g++ -O2 (or $CXX),
# are the native limit.
# Only POSIX sh and awk are needed; GNU time (Debian package "time") gives the
# memory figures, otherwise they are sampled from /proc.

if [ $# -lt 1 ]; then
    echo "usage: sh bench/run.sh KEL [NAME...]" >&2
    exit 2
fi

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
KEL=$(bench_binary "$1") || exit 2
shift
RUNS=${BENCH_RUNS:-5}
bench_count BENCH_RUNS "$RUNS" || exit 2
CXX=${CXX:-g++}
bench_names "$HERE" "$@" || exit 2

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelbench.XXXXXX") || exit 2
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
RESULTS=$WORK/results
: >"$RESULTS"

# --- clocks -----------------------------------------------------------------

# now prints the wall clock in nanoseconds: GNU date when it knows %N, else
# /proc/uptime (centiseconds), else whole seconds.
if [ "$(date +%N 2>/dev/null | tr -d '0-9')" = "" ] && [ -n "$(date +%N 2>/dev/null)" ]; then
    now() { date +%s%N; }
elif [ -r /proc/uptime ]; then
    now() { awk '{ printf "%.0f\n", $1 * 1000000000 }' /proc/uptime; }
else
    echo "run.sh: no clock finer than a second; times are coarse" >&2
    now() { echo "$(date +%s)000000000"; }
fi

if /usr/bin/time -f %M -o "$WORK/probe" sh -c : >/dev/null 2>&1 && [ -s "$WORK/probe" ]; then
    MEMORY=gnutime
elif [ -r /proc/self/status ]; then
    MEMORY=proc
    echo "note: GNU time not found, peak memory is sampled from /proc (approximate);"
    echo "      install it with: apt-get install time"
else
    MEMORY=none
    echo "note: neither GNU time nor /proc is available, memory is not measured;"
    echo "      install GNU time with: apt-get install time"
fi

# measure OUT CMD...: runs CMD once in the current folder with its output in
# OUT and its error output in OUT.err; sets STATUS, ELAPSED (ns) and PEAK (KB).
measure() {
    out=$1
    shift
    case $MEMORY in
    gnutime)
        t0=$(now)
        /usr/bin/time -f %M -o "$WORK/mem" "$@" <"/dev/null" >"$out" 2>"$out.err"
        STATUS=$?
        t1=$(now)
        PEAK=$(tail -n 1 "$WORK/mem")
        ;;
    proc)
        t0=$(now)
        "$@" <"/dev/null" >"$out" 2>"$out.err" &
        pid=$!
        PEAK=0
        # VmHWM is the high-water mark so far, so the last sample is the best
        while kill -0 "$pid" 2>/dev/null; do
            v=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
            [ -n "$v" ] && PEAK=$v
            sleep 0.02 2>/dev/null || sleep 1
        done
        wait "$pid"
        STATUS=$?
        t1=$(now)
        ;;
    *)
        t0=$(now)
        "$@" <"/dev/null" >"$out" 2>"$out.err"
        STATUS=$?
        t1=$(now)
        PEAK=0
        ;;
    esac
    case $PEAK in '' | *[!0-9]*) PEAK=0 ;; esac
    ELAPSED=$((t1 - t0))
}

# median of the numbers on standard input
median() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print 0; exit }
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# --- peers ------------------------------------------------------------------

# the peers by id; peer_tool names the command that must exist for one,
# peer_ext the extension of the program it runs
PEERS="python3 perl ruby mruby tclsh node-jitless node c++"

peer_tool() {
    case $1 in
    node-jitless) echo node ;;
    c++) echo "$CXX" ;;
    *) echo "$1" ;;
    esac
}

peer_ext() {
    case $1 in
    python3) echo py ;;
    perl) echo pl ;;
    ruby | mruby) echo rb ;;
    tclsh) echo tcl ;;
    node | node-jitless) echo js ;;
    c++) echo cpp ;;
    esac
}

FOUND=
MISSING=
for p in $PEERS; do
    if command -v "$(peer_tool "$p")" >/dev/null 2>&1; then
        FOUND="$FOUND $p"
    else
        MISSING="$MISSING $p"
    fi
done
echo "kel: $KEL"
echo "peers found:${FOUND:- none}"
[ -n "$MISSING" ] && echo "peers missing:$MISSING (shown as -)"
echo "runs: 1 warm-up + $RUNS timed, median"
echo

FAILED=0

# with_cmd ID FN ARGS...: calls FN ARGS... followed by the command that runs
# the current benchmark ($bench, in its folder) under ID.
with_cmd() {
    id=$1
    shift
    case $id in
    kel) "$@" "$KEL" "$bench.kel" ;;
    node-jitless) "$@" node --jitless "$bench.js" ;;
    c++) "$@" "$WORK/$bench" ;;
    *) "$@" "$id" "$bench.$(peer_ext "$id")" ;;
    esac
}

# warm_up ID: the untimed first run of the current benchmark under ID, with
# the check of its output against kel's.
warm_up() {
    id=$1
    with_cmd "$id" measure "$WORK/$bench.$id.out"
    if [ "$STATUS" -ne 0 ]; then
        echo "$bench: $id failed (exit status $STATUS)"
        sed -n '1,5s/^/    /p' "$WORK/$bench.$id.out.err"
        return 1
    fi
    if [ "$id" != kel ] && ! cmp -s "$WORK/$bench.kel.out" "$WORK/$bench.$id.out"; then
        echo "$bench: $id prints something else than kel (< kel, > $id):"
        diff "$WORK/$bench.kel.out" "$WORK/$bench.$id.out" | sed -n '1,8s/^/    /p'
        return 1
    fi
    : >"$WORK/times.$id"
    : >"$WORK/peaks.$id"
    return 0
}

# Each benchmark: every interpreter's warm-up, then the timed runs in rounds
# of one run each, so that a machine whose speed drifts slows all of them
# alike instead of whichever ran during a slow spell.
for bench in $NAMES; do
    cd "$HERE/$bench" || exit 2
    printf '%s:' "$bench"
    if ! warm_up kel >"$WORK/log"; then
        echo "$bench kel bad 0 0" >>"$RESULTS"
        echo
        cat "$WORK/log"
        FAILED=1
        continue
    fi
    TIMED=kel
    for p in $FOUND; do
        [ -f "$bench.$(peer_ext "$p")" ] || continue
        printf ' %s' "$p"
        if [ "$p" = c++ ] && ! "$CXX" -O2 -o "$WORK/$bench" "$bench.cpp" 2>"$WORK/cxx.err"; then
            echo "$bench: $CXX -O2 $bench.cpp failed:" >>"$WORK/log"
            sed -n '1,5s/^/    /p' "$WORK/cxx.err" >>"$WORK/log"
        elif warm_up "$p" >>"$WORK/log"; then
            TIMED="$TIMED $p"
            continue
        fi
        echo "$bench $p bad 0 0" >>"$RESULTS"
        FAILED=1
    done
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        for id in $TIMED; do
            [ -f "$WORK/times.$id" ] || continue # failed in an earlier round
            with_cmd "$id" measure "$WORK/$bench.$id.run"
            if [ "$STATUS" -ne 0 ]; then
                echo "$bench: $id failed in a timed run (exit status $STATUS)" >>"$WORK/log"
                rm -f "$WORK/times.$id"
                FAILED=1
                continue
            fi
            echo "$ELAPSED" >>"$WORK/times.$id"
            echo "$PEAK" >>"$WORK/peaks.$id"
        done
        i=$((i + 1))
    done
    for id in $TIMED; do
        if [ -f "$WORK/times.$id" ]; then
            echo "$bench $id ok $(median <"$WORK/times.$id") $(median <"$WORK/peaks.$id")" >>"$RESULTS"
        else
            echo "$bench $id bad 0 0" >>"$RESULTS"
        fi
        rm -f "$WORK/times.$id" "$WORK/peaks.$id"
    done
    echo
    cat "$WORK/log"
done
echo

# --- the table --------------------------------------------------------------

awk -v names="$NAMES" -v peers="$PEERS" -v found="$FOUND" -v memory="$MEMORY" '
function cell(t, m) {
    if (memory == "none") return sprintf("%.2f", t)
    return sprintf("%.2f/%.2f", t, m)
}
{ status[$1, $2] = $3; ns[$1, $2] = $4; kb[$1, $2] = $5 }
END {
    nb = split(names, bench, " ")
    np = split(peers, peer, " ")
    nf = split(found, f, " ")
    for (i = 1; i <= nf; i++) have[f[i]] = 1
    print "Ratios peer / kel: wall time" (memory == "none" ? "" : " / peak memory") \
        "; below 1 means the peer is faster" (memory == "none" ? "" : " (or smaller)") "."
    printf "%-10s %7s %7s", "benchmark", "kel s", "kel MB"
    for (j = 1; j <= np; j++) printf " %12s", peer[j]
    printf "\n"
    for (i = 1; i <= nb; i++) {
        b = bench[i]
        if (status[b, "kel"] != "ok") {
            printf "%-10s %7s %7s", b, "!", "!"
            for (j = 1; j <= np; j++) printf " %12s", "-"
            printf "\n"
            continue
        }
        kt = ns[b, "kel"] / 1e9
        km = kb[b, "kel"]
        printf "%-10s %7.2f %7s", b, kt, (km > 0 ? sprintf("%.1f", km / 1024) : "?")
        for (j = 1; j <= np; j++) {
            p = peer[j]
            if (!have[p] || !((b, p) in status)) { printf " %12s", "-"; continue }
            if (status[b, p] != "ok") { printf " %12s", "!"; continue }
            # a run too short for the clock still counts as one microsecond
            t = ns[b, p] / 1e9; if (t < 1e-6) t = 1e-6
            tr = t / (kt > 1e-6 ? kt : 1e-6)
            if (km > 0 && kb[b, p] > 0) { mr = kb[b, p] / km; slog[p] += log(mr); sn[p]++ }
            else mr = 0
            tlog[p] += log(tr); tn[p]++
            printf " %12s", cell(tr, mr)
        }
        printf "\n"
    }
    printf "%-10s %7s %7s", "geomean", "", ""
    for (j = 1; j <= np; j++) {
        p = peer[j]
        if (tn[p] == 0) { printf " %12s", "-"; continue }
        printf " %12s", cell(exp(tlog[p] / tn[p]), (sn[p] ? exp(slog[p] / sn[p]) : 0))
    }
    printf "\n"
}' "$RESULTS"

exit $FAILED
