# The comparisons the shell tests share, sourced by each: `same NAME
# EXPECTED ACTUAL' counts a pass or prints both texts, and `summary' prints
# the counts and fails the test when any comparison failed.
passed=0; failed=0
same() { # name, expected, actual
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s:\n%s\nexpected:\n%s\n' "$1" "$3" "$2"
  fi
}
summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
