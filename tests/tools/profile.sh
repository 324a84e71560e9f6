#!/bin/sh
# kel --profile: the exact collapsed stacks of a fixture (instructions are
# counted, so they are the same on every run; an error inside dostring
# ends calls without their returns, and the calls after it are not taken
# for theirs), the summary's counts, the profile written when the script
# calls exit, the same counts as under a budget, and a file that cannot be
# written.
# Usage: profile.sh KEL
kel=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp "$here/prof_main.kel" "$work/"
cd "$work" || exit 1

out=$("$kel" --profile run.prof prof_main.kel 2>summary)
same "the run itself" "18
2" "$out"
stacks="main of prof_main.kel 94
main of prof_main.kel;twice (prof_main.kel:7) 39
main of prof_main.kel;twice (prof_main.kel:7);leaf (prof_main.kel:3) 42
main of prof_main.kel;dostring;main of (dostring) >> failing(1) 4
main of prof_main.kel;dostring;main of (dostring) >> failing(1);failing (prof_main.kel:11) 10
main of prof_main.kel;dostring;main of (dostring) >> failing(1);failing (prof_main.kel:11);leaf (prof_main.kel:3) 7
main of prof_main.kel;leaf (prof_main.kel:3) 7"
same "the collapsed stacks" "$stacks" "$(cat run.prof)"
# Without the columns of sampled time, which vary from run to run, and the
# count of all calls, which has the "gc" fallback's (they come where
# collections come).
same "the summary by function" "kel profile: 203 instructions
own own % total calls function
94 46.3% 203 1 main of prof_main.kel
56 27.6% 56 8 leaf (prof_main.kel:3)
39 19.2% 81 3 twice (prof_main.kel:7)
10 4.9% 17 1 failing (prof_main.kel:11)
4 2.0% 21 1 main of (dostring) >> failing(1)
0 0.0% 21 1 dostring" \
  "$(sed -n '/^kel profile/,/^ *own  *own %  *line/p' summary |
     awk 'NR == 1 { sub(/, [0-9]+ calls, [0-9]+ ms$/, ""); print; next }
          /own %/ && /function/ { print "own own % total calls function"; next }
          /own %/ { next }
          $1 > 0 || $7 == "dostring" { printf "%s %s %s %s", $1, $2, $3, $4; for (i = 7; i <= NF; i++) printf " %s", $i; print "" }')"
same "the hottest lines" "32 15.8% prof_main.kel:4
30 14.8% prof_main.kel:8
27 13.3% prof_main.kel:3" "$(sed -n '/own %  *line/,$p' summary | sed -n '2,4p' | awk '{print $1, $2, $3}')"

"$kel" --profile again.prof prof_main.kel >/dev/null 2>&1
same "the same counts on every run" "$stacks" "$(cat again.prof)"
"$kel" --profile exit.prof prof_main.kel exit >/dev/null 2>&1
same "written at exit" "0 main of prof_main.kel 96" "$? $(head -1 exit.prof)"
"$kel" --profile no/such/dir/x.prof prof_main.kel >/dev/null 2>err
status=$?
same "an unwritable profile fails the run" "kel: cannot write the profile \`no/such/dir/x.prof' - No such file or directory 1" "$(tail -1 err) $status"
# Under the profiler's own budget, which no run exhausts, the counts are
# those under a host's budget, line by line, also where a superinstruction
# goes on as its first instruction and where entries join a chain of
# concatenations or a backward jump runs a test.
cp "$here/prof_forms.kel" .
"$kel" --profile own.prof prof_forms.kel >/dev/null 2>own.sum
"$kel" --max-steps 100000000 --profile counted.prof prof_forms.kel >/dev/null 2>counted.sum
same "the profiler's own budget counts as a host's does" \
  "$(cat counted.prof; sed -n '/own %  *line/,$p' counted.sum)" "$(cat own.prof; sed -n '/own %  *line/,$p' own.sum)"
same "the count of that fixture" "kel profile: 2460 instructions" "$(head -1 own.sum | sed 's/, [0-9]* calls.*//')"

out=$("$kel" --profile a --coverage b prof_main.kel 2>&1 | head -1)
same "one tool at a time" "kel: options \`--coverage', \`--profile', \`-g', \`--dap' and \`--lsp' exclude each other" "$out"
summary
