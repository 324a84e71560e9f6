#!/bin/sh
# Driver checks that a script test cannot express: the usage line, a missing
# file, a directory, a chunk file named like source, standard input, every
# option and how they combine, output that cannot be written, and memory.
# KEL is $1.
kel=$1
. "$(cd "$(dirname "$0")" && pwd)/checks.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# t NAME STATUS STDOUT STDERR COMMAND...: runs the command (standard input
# as redirected by the caller) and compares its status and both outputs.
t() {
  name=$1; status=$2; out=$3; err=$4; shift 4
  "$@" >.out 2>.err
  got=$?
  if [ "$got" = "$status" ] && [ "$(cat .out)" = "$out" ] && [ "$(cat .err)" = "$err" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: status %s (expected %s)\nstdout:\n%s\nexpected:\n%s\nstderr:\n%s\nexpected:\n%s\n' \
      "$name" "$got" "$status" "$(cat .out)" "$out" "$(cat .err)" "$err"
  fi
}
check() { # name, expected status, expected stderr, actual status, actual stderr
  if [ "$2" = "$4" ] && [ "$3" = "$5" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s: status %s (expected %s), stderr:\n%s\nexpected:\n%s\n' "$1" "$4" "$2" "$5" "$3"
  fi
}
# has NAME PATTERN TEXT: the text has a line matching the pattern.
has() {
  if printf '%s\n' "$3" | grep -q -- "$2"; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s: no line matching %s in:\n%s\n' "$1" "$2" "$3"
  fi
}

printf 'print("script", arg[1], arg[2])\n' > s.kel
printf 'error("script failed")\n' > fail.kel
printf 'print("dash e")\n' > ./-e
printf '\033not a chunk' > fake.kel
help=$("$kel" -h)

t usage 1 "" "Usage: $kel <filename> <arguments>" "$kel"
t missing 1 "" "kel: cannot execute file \`no-such-file.kel' - No such file or directory" "$kel" no-such-file.kel
mkdir folder
t directory 1 "" "kel: cannot execute file \`folder' - Is a directory" "$kel" folder
t stdin-by-name 0 "from stdin" "" "$kel" /dev/stdin <<EOF
print("from stdin")
EOF
t "- reads the script from standard input; the words after it are arg" 0 "a
-v" "" "$kel" - a -v <<EOF
print(arg[1], arg[2])
EOF
t "words after the script are arg, options or not" 0 "script
-e
-i" "" "$kel" s.kel -e -i
t "-- ends the options" 0 "dash e" "" "$kel" -- -e
t -v 0 "Kel 2.5.1" "" "$kel" -v
t --version 0 "Kel 2.5.1" "" "$kel" --version
t "--help is -h" 0 "$help" "" "$kel" --help
for option in "-e TEXT" "-" "-i" "-d" "--max-memory SIZE" "--max-steps N" "--timeout SECONDS" \
              "-v, --version" "-h, --help" "--"; do
  has "-h lists $option" "^  $option " "$help"
done
t "-h writes nothing else and runs nothing" 0 "$help" "" "$kel" -h -e 'print("ran")' s.kel
t "unknown option" 1 "" "kel: unknown option \`-x'
$help" "$kel" -x s.kel
t "-e without its text" 1 "" "kel: option \`-e' needs a text to run
$help" "$kel" -e
for bad in "--max-memory 12X" "--max-memory 0" "--max-memory" "--max-steps -5" "--max-steps x" \
           "--timeout 0" "--timeout soon" "--timeout" "--max-memory=12X" "--max-steps=" "--timeout=soon"; do
  set -- $(printf '%s' "$bad" | tr '=' ' ')
  case $1 in
  --max-memory) needs="a size in bytes (K, M and G allowed)" ;;
  --max-steps) needs="a number of instructions" ;;
  *) needs="a number of seconds" ;;
  esac
  t "$bad" 1 "" "kel: option \`$1' needs $needs
$help" "$kel" $bad s.kel
done
# The limits hold for the -e chunks and the script together.
err=$("$kel" --max-steps 1000 -e 'while 1 do end' s.kel 2>&1 >/dev/null); st=$?
same "limits hold for -e chunks too" "1 kel: instruction limit exceeded" "$st $(printf '%s\n' "$err" | head -n 1)"
t "a size with a suffix" 0 "script
a
nil" "" "$kel" --max-memory 2G --max-steps 100000 --timeout 10 s.kel a
t "each limit option also as --option=value" 0 "script
a
nil" "" "$kel" --max-memory=2G --max-steps=100000 --timeout=10 s.kel a
err=$("$kel" --max-steps=1000 -e 'while 1 do end' 2>&1 >/dev/null); st=$?
same "--max-steps=N sets the budget" "1 kel: instruction limit exceeded" "$st $(printf '%s\n' "$err" | head -n 1)"
t "options but nothing to run" 1 "" "kel: no script, -e or -i: nothing to run
$help" "$kel" -d --
t "-e chunks run in order, see arg, then the script" 0 "one
w
two
script
w
nil" "" "$kel" -e 'print("one", arg[1])' -e 'print("two")' s.kel w
t "-e alone" 0 "7" "" "$kel" -e 'print(3 + 4)'
out=$("$kel" -e 'error("boom")' -e 'print("no")' s.kel 2>.err); st=$?
same "a failing -e chunk ends the run" "1 kel: boom" "$st $out$(head -n 1 .err)"
out=$(echo 'print("entered")' | "$kel" -i fail.kel 2>/dev/null); st=$?
same "a failing script: no interactive mode, status 1" "1" "$st$out"
err=$(printf 'x = = 1\n' | "$kel" - 2>&1); st=$?
has "a script from standard input is (stdin)" 'in file (stdin)$' "$err"
t "its error: status 1" 1 "" "" sh -c "printf 'x = = 1\n' | '$kel' - 2>/dev/null"

# -d: every source starts with debug information on, as if it began with
# $debug; a $nodebug holds for the rest of its own source only.
printf 'x = 1\ny = nil + x\n' > dbg.kel
printf '$nodebug\ny = 1\ndostring("x = 1\\ny = nil + x")\n' > nodebug.kel
has "-d: the script's line" "main of dbg.kel at line 2$" "$("$kel" -d dbg.kel 2>&1)"
has "without -d: no line" "main of dbg.kel$" "$("$kel" dbg.kel 2>&1)"
err=$("$kel" -d nodebug.kel 2>&1)
# (the name of the dostring source holds its newline)
has "-d: dostring's source starts with it again" "^y = nil + x at line 2$" "$err"
has "-d: \$nodebug in force in its own source" "main of nodebug.kel$" "$err"
has "-d applies to -e" "main of (dostring) >> y = nil + 1 at line 1$" "$("$kel" -d -e 'y = nil + 1' 2>&1)"

# Output that cannot be written is a failure, however the run ends.
if [ -w /dev/full ]; then
  full="kel: error writing standard output: No space left on device"
  t "stdout full" 1 "" "$full" sh -c "'$kel' s.kel >/dev/full"
  t "stdout full, script exits 0" 1 "" "$full" sh -c "'$kel' -e 'print(1) exit(0)' >/dev/full"
  err=$("$kel" -e 'print(1)' fail.kel 2>&1 >/dev/full); st=$?
  has "stdout full, script fails: its error" "^kel: script failed$" "$err"
  has "stdout full, script fails: the write" "^$full$" "$err"
  t "stdout full, script fails: status 1" 1 "" "" sh -c "'$kel' fail.kel >/dev/full 2>/dev/null"
  t "stdout full, nothing written" 0 "" "" sh -c "'$kel' -e 'x = 1' >/dev/full"
fi

"$kel" fake.kel >.out 2>.err; st=$?
same chunk-by-first-byte "1 yes" "$st $(grep -q 'Unable to recover' .err && echo yes)"

# Memory: sizes are not cut to 32 bits, so a string of more than 2 GiB is made
# when the memory is there; a request the system refuses ends in the memory
# layer's report, after what the script wrote has been written out.  (Not
# under the sanitizers: their own memory use dwarfs such sizes.)
if ! grep -q __asan_init "$kel"; then
  printf 's = strrep("ab", 1100000000)\nprint(strlen(s), strsub(s, 2, 3))\n' > big.kel
  out=$("$kel" big.kel 2>&1); st=$?
  check "string over 2 GiB" 0 "2.2e+09
ba" $st "$(printf '%s' "$out" | head -c 100)"
  printf 'write("written ") print("printed")\ns = strrep("x", 400000000)\nprint("never")\n' > refused.kel
  (ulimit -v 200000; exec "$kel" refused.kel >out 2>err); st=$?
  check "refused memory keeps the output" "134 written printed" \
    "Uncaught exception Allocation Failed raised at src/lib/libsupport.cpp" \
    "$st $(cat out)" "$(sed 's/:[0-9]*$//' err | head -1)"
  # A table grown past a 64 MB cap ends with the error, and the process never
  # holds much more than the cap: under a 100 MB address-space limit the
  # system never has to refuse it anything.
  printf 'local t, i = {}, 1\nwhile 1 do t[i] = i i = i + 1 end\n' > grow.kel
  (ulimit -v 100000; exec "$kel" --max-memory 64M grow.kel >out 2>err); st=$?
  check "a 64 MB cap holds well below twice the cap" 1 "kel: not enough memory" $st "$(head -1 err)"
fi
summary
