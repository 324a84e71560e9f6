#!/bin/sh
# The debug adapter's session test: run.sh WORKDIR KEL.  Installs the
# Debug Adapter Protocol's test client from the lock file into a copy of
# this folder in WORKDIR, then runs the sessions with node's test runner.
# Exits 77 (skipped) without node 18 or later and npm (tools/ensure-deps.sh
# editors installs them).
work=$1; kel=$2
here=$(cd "$(dirname "$0")" && pwd) || exit 2
case $kel in /*) ;; *) kel=$(pwd)/$kel ;; esac
for tool in node npm; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: no $tool here (sh tools/ensure-deps.sh editors installs it)"; exit 77; }
done
major=$(node --version | sed -n 's/^v\([0-9][0-9]*\)\..*/\1/p')
[ -n "$major" ] && [ "$major" -ge 18 ] || { echo "skipped: node $(node --version) is older than 18"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
cp "$here"/package.json "$here"/package-lock.json "$here"/*.js "$here"/*.kel "$work/" || exit 1
cd "$work" || exit 1
if ! npm ci --ignore-scripts --no-audit --no-fund </dev/null >npm-ci.log 2>&1; then
  tail -n 20 npm-ci.log
  echo "npm ci failed (the log is $work/npm-ci.log)"
  exit 1
fi
KEL="$kel" node --test --test-reporter=spec session.test.js
