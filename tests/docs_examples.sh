#!/bin/sh
# Runs the examples of a Markdown manual: KEL FILE.md [SKIP]
# Every fenced ```kel block that is followed (blank lines aside) by a fenced
# ```output block is one example: the code runs as a script of its own, by a
# plain file name, in a fresh temporary folder with empty standard input, and
# must exit with status 0 and write exactly the output block on standard
# output (standard error is not compared).  A ```kel block with no output
# block after it is an illustration and is not run.  SKIP, an extended
# regular expression, skips (and counts) the examples that have a line
# matching it: those a build cannot run.
kel=$1
doc=$2
skip=$3
if [ -z "$kel" ] || [ -z "$doc" ]; then
  echo "usage: docs_examples.sh KEL FILE.md" >&2
  exit 2
fi
case $kel in /*) ;; *) kel=$(pwd)/$kel ;; esac
[ -x "$kel" ] || { echo "cannot run interpreter $kel" >&2; exit 2; }
[ -r "$doc" ] || { echo "cannot read $doc" >&2; exit 2; }

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT INT TERM

# Split the manual into work/N.kel, work/N.out and work/N.line (the line of
# the example's ```kel fence), N counting examples from 1.
awk -v dir="$work" '
  function flush_pending() {
    # a kel block that no output block followed is only an illustration
    pending = 0
  }
  state == "kel" {
    if ($0 ~ /^```[ \t]*$/) { state = ""; pending = 1; next }
    code = code $0 "\n"
    next
  }
  state == "out" {
    if ($0 ~ /^```[ \t]*$/) {
      n++
      printf "%s", code > (dir "/" n ".kel"); close(dir "/" n ".kel")
      printf "%s", out > (dir "/" n ".out"); close(dir "/" n ".out")
      print start > (dir "/" n ".line"); close(dir "/" n ".line")
      state = ""
      next
    }
    out = out $0 "\n"
    next
  }
  /^```kel[ \t]*$/ { state = "kel"; code = ""; start = NR; pending = 0; next }
  /^```output[ \t]*$/ {
    if (pending) { state = "out"; out = ""; pending = 0 }
    else { print FILENAME ":" NR ": output block without a kel block before it" > "/dev/stderr"; bad = 1 }
    next
  }
  /^[ \t]*$/ { next }
  { flush_pending() }
  END {
    if (state != "") { print FILENAME ": unterminated fenced block at end of file" > "/dev/stderr"; bad = 1 }
    exit bad
  }
' "$doc" || { echo "malformed examples in $doc"; echo "0 passed, 1 failed"; exit 1; }

limit=""
command -v timeout >/dev/null 2>&1 && limit="timeout 20"

name=$(basename "$doc")
passed=0
failed=0
skipped=0
i=1
while [ -f "$work/$i.kel" ]; do
  line=$(cat "$work/$i.line")
  if [ -n "$skip" ] && grep -Eq "$skip" "$work/$i.kel"; then
    skipped=$((skipped + 1))
    i=$((i + 1))
    continue
  fi
  run="$work/run$i"
  mkdir "$run"
  cp "$work/$i.kel" "$run/example.kel"
  # shellcheck disable=SC2086
  (cd "$run" && $limit "$kel" example.kel </dev/null >"$run/.stdout" 2>"$run/.stderr")
  status=$?
  if [ "$status" -ne 0 ]; then
    reason="exit status $status"
    msg=$(head -n 1 "$run/.stderr")
    [ -n "$msg" ] && reason="$reason: $msg"
  elif ! cmp -s "$work/$i.out" "$run/.stdout"; then
    # name the first output line that differs
    where=$(awk -v want="$work/$i.out" '
      { if ((getline e < want) <= 0) { print "line " NR ": unexpected \"" $0 "\""; found = 1; exit }
        if (e != $0) { print "line " NR ": expected \"" e "\", got \"" $0 "\""; found = 1; exit } }
      END { if (!found) { if ((getline e < want) > 0) print "line " NR + 1 ": missing \"" e "\""; else print "differs in the last line ending" } }
    ' "$run/.stdout")
    reason="output $where"
  else
    reason=""
  fi
  if [ -z "$reason" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf "%s:%s: example fails: %s\n" "$name" "$line" "$reason"
  fi
  i=$((i + 1))
done

if [ "$skipped" -gt 0 ]; then
  printf "%s passed, %s failed, %s skipped\n" "$passed" "$failed" "$skipped"
else
  printf "%s passed, %s failed\n" "$passed" "$failed"
fi
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
