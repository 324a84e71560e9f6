#!/bin/sh
# kel -g on a terminal: what the screen shows for a session of gdb's
# commands (breakpoints by function and by line with a condition, run,
# locals, print, next, step, backtrace, finish, set, up and down, delete, a
# wrong command), a stop at an error before it is reported, and Ctrl-C
# pausing a loop that makes no call, then set, next and continue to the end.
# Usage: debugterm.sh KEL PTY_SESSION libedit|plain
kel=$1; pty=$2; input=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
cp "$here/debug_main.kel" "$here/error_main.kel" "$work/"
cd "$work" || exit 1
main=$(pwd -P)/debug_main.kel
# libedit shows the Ctrl-D that ends the session; a plain terminal does not.
eof=""; [ "$input" = libedit ] && eof="^D"
tab=$(printf '\t')
session() { HOME="$work/home" PTY_PROMPT='(kdb) ' "$pty" "$kel" -g "$@"; }

screen=$(printf 'break area\nbreak debug_main.kel:9 if total == 0\ninfo breakpoints\nrun\nlocals\nprint sizes[1] + sizes[2]\nnext\nstep\nbt\nprint w * h\nfinish\nset total = 100\ncontinue\nup\nlocals\ndown\ndelete 1\nfrobnicate\n' |
         session debug_main.kel)
same "breakpoints, steps, frames, values" "Debugging debug_main.kel; type help for the commands, run to start it.
(kdb) break area
Breakpoint 1 at function area
(kdb) break debug_main.kel:9 if total == 0
Breakpoint 2 at $main:9
(kdb) info breakpoints
1${tab}function area
2$tab$main:9 if total == 0
(kdb) run

Breakpoint 2, main of debug_main.kel at debug_main.kel:9
9${tab}total = total + area(sizes[1], sizes[2])
(kdb) locals
sizes = {2, 3}
total = 0
(kdb) print sizes[1] + sizes[2]
5
(kdb) next

Breakpoint 1, function area at debug_main.kel:3
3$tab  local a = w * h
(kdb) step
4$tab  return a
(kdb) bt
#0  function area at debug_main.kel:4
#1  main of debug_main.kel at debug_main.kel:9
(kdb) print w * h
6
(kdb) finish
main of debug_main.kel at debug_main.kel:10
10${tab}total = total + area(4, 5)
(kdb) set total = 100
total = 100
(kdb) continue

Breakpoint 1, function area at debug_main.kel:3
3$tab  local a = w * h
(kdb) up
#1  main of debug_main.kel at debug_main.kel:10
10${tab}total = total + area(4, 5)
(kdb) locals
sizes = {2, 3}
total = 100
(kdb) down
#0  function area at debug_main.kel:3
3$tab  local a = w * h
(kdb) delete 1
(kdb) frobnicate
Unknown command \`frobnicate'; help lists the commands.
(kdb) $eof
[status 1]" "$screen"

screen=$(printf 'run\nbt\nprint n\ncontinue\n' | session error_main.kel)
same "an error stops before its report" "Debugging error_main.kel; type help for the commands, run to start it.
(kdb) run

Error: too big: 5
function check at error_main.kel:2
2$tab  if n > 2 then error(\"too big: \" .. n) end
(kdb) bt
#0  function error
#1  function check at error_main.kel:2
#2  main of error_main.kel at error_main.kel:6
(kdb) print n
5
(kdb) continue
kel: too big: 5
Active Stack:
$tab\`error' fallback
${tab}function error
${tab}function check at line 2
${tab}main of error_main.kel at line 6
The script ended with status 1.
(kdb) $eof
[status 1]" "$screen"

screen=$(printf 'run\n<ctrl-c>\nprint x > 0\nset x = 100000000\nnext\ncontinue\n' | session debug_main.kel)
same "Ctrl-C pauses a loop without calls" "Debugging debug_main.kel; type help for the commands, run to start it.
(kdb) run
total
26
^C
Paused: main of debug_main.kel at debug_main.kel:13
13${tab}while x < 100000000 do x = x + 1 end
(kdb) print x > 0
1
(kdb) set x = 100000000
x = 100000000
(kdb) next
14${tab}print(\"counted\", x)
(kdb) continue
counted
100000000
The script ended with status 0.
(kdb) $eof
[status 0]" "$screen"

out=$(echo 'run' | "$kel" -g nosuch.kel 2>&1)
same "a script that is not there" "Debugging nosuch.kel; type help for the commands, run to start it.
Cannot run nosuch.kel: no such file." "$out"
out=$("$kel" -g 2>&1 | head -1)
same "-g needs a script" "kel: option \`-g' needs a script to debug" "$out"
summary
