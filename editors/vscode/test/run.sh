#!/bin/sh
# Tests and packages the VS Code extension: run.sh WORKDIR KEL KELC
# In WORKDIR it makes a copy of the extension, installs its npm packages
# there from the lock file, runs the grammar tests, checks that kelc accepts
# the grammar samples that are whole scripts, runs the extension's own tests
# (its language client against kel --lsp among them),
# packages WORKDIR/kel-VERSION.vsix and checks the unpacked package.  The
# source folder is left as it is.  Exits 77 (skipped) when node 18 or later,
# npm or unzip is missing: tools/ensure-deps.sh editors installs them.
work=$1
kel=$2
kelc=$3
if [ -z "$work" ] || [ -z "$kel" ] || [ -z "$kelc" ]; then
  echo "usage: run.sh WORKDIR KEL KELC" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd) || exit 2
case $work in /*) ;; *) work=$(pwd)/$work ;; esac
case $kel in /*) ;; *) kel=$(pwd)/$kel ;; esac
case $kelc in /*) ;; *) kelc=$(pwd)/$kelc ;; esac
[ -x "$kel" ] || { echo "cannot run kel $kel" >&2; exit 2; }
[ -x "$kelc" ] || { echo "cannot run kelc $kelc" >&2; exit 2; }

for tool in node npm unzip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: no $tool here (sh tools/ensure-deps.sh editors installs it)"
    exit 77
  fi
done
node_version=$(node --version 2>/dev/null)
node_major=$(echo "$node_version" | sed -n 's/^v\([0-9][0-9]*\)\..*/\1/p')
if [ -z "$node_major" ]; then
  echo "node does not run here (node --version printed \"$node_version\")"
  exit 1
fi
if [ "$node_major" -lt 18 ]; then
  echo "skipped: node $node_version is older than 18, which the tests and vsce need"
  exit 77
fi

copy=$work/vscode
rm -rf "$copy" "$work/unpacked" || exit 1
mkdir -p "$copy" || exit 1
(cd "$here" && tar cf - --exclude=./node_modules --exclude='*.vsix' .) | (cd "$copy" && tar xf -) || exit 1
cd "$copy" || exit 1

# Install scripts stay off: nothing the tests or the packaging use needs one,
# and an optional native module would try to download or build itself.
if ! npm ci --ignore-scripts --no-audit --no-fund </dev/null >"$work/npm-ci.log" 2>&1; then
  tail -n 20 "$work/npm-ci.log"
  echo "npm ci failed (the log is $work/npm-ci.log)"
  echo "0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0
check() {
  name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

# Samples directly in test/grammar are whole scripts; those in fragments/ are
# not (refused tokens, a first line that cannot be first in a test file).
compile_samples() {
  ok=0
  for sample in test/grammar/*.kel; do
    "$kelc" -p "$sample" || { echo "kelc refuses the grammar sample $sample"; ok=1; }
  done
  return $ok
}

version=$(node -p 'require("./package.json").version')
vsix=$work/kel-$version.vsix
package() {
  rm -f "$vsix"
  node_modules/.bin/vsce package --allow-missing-repository --skip-license -o "$vsix" </dev/null >"$work/vsce.log" 2>&1 ||
    { cat "$work/vsce.log"; return 1; }
  echo "packaged $vsix: $(wc -c <"$vsix") bytes"
}
check_package() {
  unzip -q "$vsix" -d "$work/unpacked" && node test/packaged.js "$work/unpacked/extension"
}

check "grammar tests" node_modules/.bin/vscode-tmgrammar-test --compact 'test/grammar/**/*.kel'
check "grammar samples are Kel" compile_samples
check "extension tests" env KEL="$kel" KELC="$kelc" node --test --test-reporter=spec test/extension.test.js
check "the language client with kel --lsp" env KEL="$kel" node --test --test-reporter=spec test/client.test.js
check "package" package
[ -f "$vsix" ] && check "packaged extension" check_package

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
