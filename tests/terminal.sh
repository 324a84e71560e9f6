#!/bin/sh
# The interactive mode on a terminal: what the screen shows for typed lines
# (prompts, results, continued entries, an error, Ctrl-C, Ctrl-D), line editing and
# ~/.kel_history with libedit, and a HOME that is missing or not writable.
# Usage: terminal.sh KEL PTY_SESSION libedit|plain
kel=$1; pty=$2; input=$3
. "$(cd "$(dirname "$0")" && pwd)/checks.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
# libedit shows the Ctrl-D that ends the session; a plain terminal does not.
eof=""; [ "$input" = libedit ] && eof="^D"
tab=$(printf '\t')

screen=$(printf '2 + 3 * 4\nfunction f(a)\nreturn a * 2\nend\nf(21)\nx = = 1\n' |
         HOME="$work/home" "$pty" "$kel" -i)
same "a session" "Kel 2.5.1
> 2 + 3 * 4
14
> function f(a)
>> return a * 2
>> end
> f(21)
42
> x = = 1
kel: syntax error;
> last token read: \"=\" at line 1 in file (dostring) >> x = = 1
Active Stack:
$tab\`error' fallback
> $eof
[status 0]" "$screen"

# Ctrl-C stops the running entry as an error and the session goes on; at a
# prompt it drops the entry being typed.  (The terminal echoes ^C where it
# reads lines itself; libedit shows nothing at its prompt.)
interrupt="^C"; [ "$input" = libedit ] && interrupt=""
screen=$(printf 'x = 0\nwhile 1 do x = x + 1 end\n<ctrl-c>\nprint(x > 0)\nfunction f(a)\n<ctrl-c>\nprint(f)\n' |
         HOME="$work/home" "$pty" "$kel" -i)
same "Ctrl-C" "Kel 2.5.1
> x = 0
> while 1 do x = x + 1 end
^Ckel: interrupted
Active Stack:
$tab\`error' fallback
${tab}main of (dostring) >> while 1 do x = x + 1...
> print(x > 0)
1
> function f(a)
>> $interrupt
> print(f)
nil
> $eof
[status 0]" "$screen"

if [ "$input" = libedit ]; then
  # Left arrow, then the previous line again, edited.
  screen=$(printf '20 4\033[D+\n\033[A\033[D\033[D*2 \n' | HOME="$work/home" "$pty" "$kel" -i)
  same "line editing and recall" "24 44" "$(echo "$screen" | grep -x '[0-9]*' | tr '\n' ' ' | sed 's/ $//')"
  same "history kept in ~/.kel_history" "yes" \
    "$(grep -q 'x\\040=\\040=\\0401' "$work/home/.kel_history" && grep -q '20\\040+4' "$work/home/.kel_history" && echo yes)"
else
  same "no history without libedit" "" "$(ls -A "$work/home")"
fi
for home in "" /proc/nonexistent; do
  if [ -z "$home" ]; then screen=$(echo 'print("ok")' | env -u HOME "$pty" "$kel" -i)
  else screen=$(echo 'print("ok")' | HOME=$home "$pty" "$kel" -i); fi
  same "HOME '$home': no history, no error" "Kel 2.5.1
> print(\"ok\")
ok
> $eof
[status 0]" "$screen"
done

summary
