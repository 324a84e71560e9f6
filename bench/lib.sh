# Read by run.sh and counts.sh (with ".", so it runs in their shell): the
# checks of their arguments, and which benchmarks to run. Messages go to
# standard error, named after the script that reads this.

# bench_binary PATH prints PATH made absolute; status 2 (and a message) when
# it is not an executable
bench_binary() {
    case $1 in
    /*) b=$1 ;;
    *) b=$(pwd)/$1 ;;
    esac
    if [ ! -x "$b" ]; then
        echo "$(basename "$0"): $b is not an executable (build it with make)" >&2
        return 2
    fi
    echo "$b"
}

# bench_count NAME VALUE: status 2 (and a message) unless VALUE is a whole
# number of at least 1
bench_count() {
    case $2 in
    '' | *[!0-9]*) ;;
    *) [ "$2" -ge 1 ] && return 0 ;;
    esac
    echo "$(basename "$0"): $1 must be a positive number" >&2
    return 2
}

# bench_names DIR [NAME...] sets NAMES to the NAMEs given, or when none is
# given to every benchmark in DIR: the known ones in a fixed order (the order
# of the tables in docs/performance.md and the baselines), then any other
# folder holding NAME.kel. A NAME without DIR/NAME/NAME.kel is an error: the
# message goes to standard error and the status is 2.

BENCH_ORDER="fib loop sieve fannkuch nbody strings wordfreq methods bintrees
    bigtable bstree calc inherit join matmul pqueue serialize
    scheduler spectral wordcount report"

bench_names() {
    dir=$1
    shift
    if [ $# -gt 0 ]; then
        NAMES=$*
    else
        NAMES=
        for n in $BENCH_ORDER; do
            [ -f "$dir/$n/$n.kel" ] && NAMES="$NAMES $n"
        done
        for d in "$dir"/*/; do
            n=$(basename "$d")
            case " $NAMES " in *" $n "*) continue ;; esac
            [ -f "$d$n.kel" ] && NAMES="$NAMES $n"
        done
    fi
    for n in $NAMES; do
        if [ ! -f "$dir/$n/$n.kel" ]; then
            echo "$(basename "$0"): no benchmark $n (expected $dir/$n/$n.kel)" >&2
            return 2
        fi
    done
    return 0
}
