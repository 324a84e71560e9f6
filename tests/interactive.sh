#!/bin/sh
# The interactive mode with entries piped in (no terminal: no prompts, so
# standard output holds just the results): expressions and statements,
# unfinished entries, errors, -d, and the mode after -e and a script.
# KEL is $1.
kel=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0; failed=0
fail() { failed=$((failed + 1)); printf 'FAIL %s\n' "$*"; }
# session NAME STATUS STDOUT INPUT [OPTION...]: kel -i with INPUT as its
# standard input; its standard error is left in .err.
session() {
  name=$1; status=$2; out=$3; input=$4; shift 4
  got=$(printf "%s" "$input" | "$kel" -i "$@" 2>.err)
  st=$?
  if [ "$st" = "$status" ] && [ "$got" = "$out" ]; then passed=$((passed + 1)); else
    fail "$name: status $st (expected $status), stdout:
$got
expected:
$out
stderr:
$(cat .err)"
  fi
}
# reported NAME PATTERN: a line of the last session's standard error matches.
reported() {
  if grep -q -- "$2" .err; then passed=$((passed + 1)); else fail "$1: no line matching $2 in:
$(cat .err)"; fi
}
quiet() { # NAME: the last session reported nothing
  if [ -s .err ]; then fail "$1: stderr:
$(cat .err)"; else passed=$((passed + 1)); fi
}

session "an expression prints its values as print does" 0 "14
1
a
nil" "2 + 3 * 4
1, 'a', nil
"
quiet "expressions report nothing"
session "statements run once; globals persist" 0 "1
20" "n = 0
n = n + 1
n
x = 10
x * 2
"
session "a call: its output, then its results" 0 "p
bc" "print('p')
strsub('abc', 2)
"
session "an unfinished entry goes on over lines" 0 "42" "function f(a)
  return a * 2
end
f(21)
"
session "a long string over lines" 0 "a
b" "s = [[a
b]]
s
"
session "a string continued after a backslash" 0 "x
y" "'x\\
y'
"
session "blank lines and comments print nothing" 0 "" "
-- a note

"
quiet "nor report anything"
session "errors are reported and the session goes on" 0 "after" "x = = 1
nil + 1
print('after')
"
reported "a syntax error names the entry" 'last token read: "=" at line 1 in file (dostring) >> x = = 1$'
reported "an error while running lists the entry" 'main of (dostring) >> nil + 1$'
session "names that failed trials read are no globals" 0 "nil
nil
1" "ghost = = 1
1 + phantom
function seen(name) local n = nextvar(nil) while n do if n == name then return 1 end n = nextvar(n) end end
seen('ghost'), seen('phantom'), seen('seen')
"
session "a script's error handler, held by the fallback alone, outlives the trials" 0 "reported: syntax error;
> last token read: \"=\" at line 1 in file (dostring) >> y = = 2
reported: call expression not a function" "function show(m) print('reported: ' .. m) end
old = setfallback('error', show)
show = nil
y = = 2
undefined()
"
session "an entry unfinished at the end of the input is reported" 0 "" "function g(
"
reported "as a syntax error at its end" 'last token read: "<eof>" at line 1 in file (dostring) >> function g($'
session "exit ends the session with its status" 3 "" "exit(3)
print('not reached')
"
session "-d compiles entries with line information" 0 "" "nil + 1
" -d
reported "so errors name the line" 'main of (dostring) >> nil + 1 at line 1$'
printf 'b = 2\n' > s.kel
session "after the -e chunks and the script" 0 "3" "a + b
" -e 'a = 1' s.kel

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
