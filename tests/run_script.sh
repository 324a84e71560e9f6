#!/bin/sh
# Runs one script test: KEL [-b] [-c KELC [-s]] DIR/NAME.kel
# The script's folder is copied to a fresh temporary folder and the script runs
# there by its plain name, so messages name files relatively and tests may
# write files freely.  NAME.opts holds options for kel (before the script's
# name), NAME.args the command-line words after it, NAME.in the
# standard input; NAME.out, NAME.err and NAME.status the expected standard
# output, standard error and exit status (missing files mean empty, empty, 0).
# With -c the script is first compiled with KELC (-s: reversed byte order) and
# the chunk file is run instead; NAME.nochunk beside a script skips that.
# With -b the script runs under a step budget so large that it never runs
# out: the interpreter's counted form, which must behave exactly alike (an
# option of NAME.opts comes after it, so a test's own budget still holds).
kel=$1; shift
budget=""
if [ "$1" = "-b" ]; then budget="--max-steps 1000000000000000000"; shift; fi
kelc=""; swap=""
if [ "$1" = "-c" ]; then kelc=$2; shift 2; fi
if [ "$1" = "-s" ]; then swap="-s"; shift; fi
script=$1
dir=$(dirname "$script"); name=$(basename "$script" .kel)
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp -R "$dir"/. "$work"/
cd "$work" || exit 1
args=""; [ -f "$name.args" ] && args=$(cat "$name.args")
opts=""; [ -f "$name.opts" ] && opts=$(cat "$name.opts")
input=/dev/null; [ -f "$name.in" ] && input="$name.in"
target="$name.kel"
if [ -n "$kelc" ]; then
  [ -f "$name.nochunk" ] && { echo "skipped: no chunk round trip"; exit 0; }
  "$kelc" $swap -o "$name.kc" "$name.kel" 2>/dev/null || { echo "kelc failed on $name.kel"; exit 1; }
  target="$name.kc"
fi
# shellcheck disable=SC2086
"$kel" $budget $opts "$target" $args <"$input" >"$work/.stdout" 2>"$work/.stderr"
status=$?
expected_status=0; [ -f "$name.status" ] && expected_status=$(cat "$name.status")
fail=0
compare() { # expected-file actual-file label
  if [ -f "$1" ]; then exp="$1"; else exp=/dev/null; fi
  if ! cmp -s "$exp" "$2"; then
    echo "--- $3 differs (expected, actual):"; diff "$exp" "$2" | head -40; fail=1
  fi
}
compare "$name.out" "$work/.stdout" stdout
if [ -z "$kelc" ] || [ ! -f "$name.chunkerr" ]; then
  compare "$name.err" "$work/.stderr" stderr
else
  compare "$name.chunkerr" "$work/.stderr" stderr
fi
if [ "$status" != "$expected_status" ]; then
  echo "--- exit status $status, expected $expected_status"; fail=1
fi
exit $fail
