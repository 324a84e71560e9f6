#!/bin/sh
# kel --coverage: the exact tracefile of a fixture (lines without code left
# out, a branch never taken, a loop's counts, a file run by dofile as a
# record of its own), the counts of an "index" handler's lines, the file
# written when the script calls exit, a file that cannot be written, and
# genhtml's report from the tracefile.
# Usage: coverage.sh KEL   (genhtml, from Debian's lcov, is skipped when missing)
kel=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp "$here/cover_main.kel" "$here/cover_other.kel" "$work/"
cd "$work" || exit 1
main=$(pwd -P)/cover_main.kel
other=$(pwd -P)/cover_other.kel

out=$("$kel" --coverage run.info cover_main.kel 2>&1)
same "the run itself" "2 4 6 2
done" "$out"
same "the tracefile" "TN:
SF:$main
DA:4,4
DA:5,3
DA:6,0
DA:8,3
DA:11,1
DA:12,4
DA:13,3
DA:14,3
DA:16,1
DA:17,1
DA:18,1
LF:11
LH:10
end_of_record
TN:
SF:$other
DA:1,2
DA:2,1
DA:4,1
LF:3
LH:3
end_of_record" "$(cat run.info)"

# A class chain's "index" handler, whose lookups the loop may answer
# without running its calls: its lines counted as the calls run them.
cp "$here/cover_index.kel" .
index=$(pwd -P)/cover_index.kel
"$kel" --coverage index.info cover_index.kel >/dev/null 2>&1
same "an index handler's lines" "SF:$index DA:4,301 DA:5,300 DA:6,250 DA:7,250" \
  "$(grep -E '^(SF|DA:[4-7],)' index.info | tr '\n' ' ' | sed 's/ $//')"

"$kel" --coverage exit.info cover_main.kel exit >/dev/null 2>&1
same "exit ends the run with its status" 3 $?
same "written at exit: line 18 never ran" "DA:17,1 DA:18,0 LH:9" \
  "$(grep -E '^(DA:1[78],|LH:9)' exit.info | tr '\n' ' ' | sed 's/ $//')"

out=$("$kel" --coverage no/such/dir/x.info cover_main.kel 2>&1 >/dev/null)
same "an unwritable tracefile fails the run" "kel: cannot write the coverage file \`no/such/dir/x.info' - No such file or directory 1" \
  "$out $?"
out=$("$kel" --coverage 2>&1)
same "the option needs a file" "kel: option \`--coverage' needs a file to write" "$(echo "$out" | head -1)"

if command -v genhtml >/dev/null 2>&1; then
  genhtml -q -o html run.info >genhtml.log 2>&1
  same "genhtml reads the tracefile" "0" "$?"
  page=$(find html -name cover_main.kel.gcov.html)
  same "genhtml's page of the source marks the line never run" "1" "$(grep -c 'lineNoCov' "$page" 2>/dev/null)"
else
  echo "skipped: genhtml (apt-get install lcov; tools/ensure-deps.sh installs it)"
fi
summary
