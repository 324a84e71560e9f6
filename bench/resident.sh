#!/bin/sh
# The peak resident memory of every script test under a memory cap: runs
# each tests/scripts/AREA/NAME.kel with --max-memory SIZE (default 64M), its
# own options, arguments and input, through PEAK_RSS (tests/peak_rss.cpp,
# built with the tests), and prints the largest peaks.
#
#   sh bench/resident.sh KEL PEAK_RSS [SIZE]
kel=$1; peak=$2; size=${3:-64M}
[ -n "$kel" ] && [ -n "$peak" ] || { echo "usage: sh bench/resident.sh KEL PEAK_RSS [SIZE]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
# Each script runs in a copy of its directory: the two programs by full name.
absolute() { case $1 in /*) echo "$1" ;; */*) echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" ;; *) command -v "$1" ;; esac; }
kel=$(absolute "$kel"); peak=$(absolute "$peak")
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
for script in "$here"/tests/scripts/*/*.kel "$here"/tests/memory/*.kel; do
  dir=$(dirname "$script"); name=$(basename "$script" .kel)
  rm -rf "$work/run" && mkdir "$work/run" && cp -R "$dir"/. "$work/run"/
  args=""; [ -f "$dir/$name.args" ] && args=$(cat "$dir/$name.args")
  opts=""; [ -f "$dir/$name.opts" ] && opts=$(cat "$dir/$name.opts")
  input=/dev/null; [ -f "$dir/$name.in" ] && input="$dir/$name.in"
  # shellcheck disable=SC2086
  (cd "$work/run" && "$peak" "$kel" --max-memory "$size" $opts "$name.kel" $args <"$input" >/dev/null 2>"$work/err")
  kib=$(sed -n 's/^peak resident \([0-9]*\) KiB$/\1/p' "$work/err")
  echo "$kib $(basename "$dir")/$name"
done | sort -n | tail -5
