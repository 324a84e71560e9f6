#!/bin/sh
# kel --lsp in a real editor: Debian's neovim, headless, with its built-in
# client and no configuration of the user's (-u NONE) opens a script with a
# syntax error and waits for the server's diagnostic, then asks for a hover
# on a function, and writes both to a file that is compared with what they
# must be.  Exits 77 (skipped) when nvim 0.7 or later is missing:
# tools/ensure-deps.sh editors installs it.
kel=$1
if [ -z "$kel" ]; then
  echo "usage: neovim.sh KEL" >&2
  exit 2
fi
case $kel in /*) ;; *) kel=$(pwd)/$kel ;; esac
if ! command -v nvim >/dev/null 2>&1; then
  echo "skipped: no nvim here (sh tools/ensure-deps.sh editors installs it)"
  exit 77
fi
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT INT TERM

cat >"$work/script.kel" <<'EOF'
-- Doubles x.
function twice(x)
  return 2 * x
end
print(twice(21)
EOF

# Neovim's client is driven by its own configuration language; the session
# is this file, run with :luafile.
cat >"$work/session" <<'EOF'
local out = {}
local bufnr = vim.api.nvim_get_current_buf()
local client = vim.lsp.start_client({
  name = 'kel',
  cmd = { os.getenv('KEL'), '--lsp' },
  root_dir = os.getenv('WORK'),
})
vim.lsp.buf_attach_client(bufnr, client)
if not vim.wait(10000, function() return #vim.diagnostic.get(bufnr) > 0 end, 20) then
  table.insert(out, 'no diagnostic came')
end
for _, d in ipairs(vim.diagnostic.get(bufnr)) do
  table.insert(out, string.format('diagnostic %d:%d %s', d.lnum, d.col, (d.message:gsub('\n', ' / '))))
end
local params = { textDocument = { uri = vim.uri_from_bufnr(bufnr) }, position = { line = 4, character = 7 } }
local replies = vim.lsp.buf_request_sync(bufnr, 'textDocument/hover', params, 10000) or {}
for _, reply in pairs(replies) do
  if reply.result then table.insert(out, 'hover ' .. (reply.result.contents.value:gsub('\n', ' / '))) end
end
vim.fn.writefile(out, os.getenv('WORK') .. '/seen.txt')
vim.lsp.stop_client(client)
vim.wait(5000, function() return vim.lsp.client_is_stopped(client) end, 20)
vim.cmd('qall!')
EOF

cd "$work" || exit 2
KEL=$kel WORK=$work timeout 60 nvim --headless -u NONE -i NONE -n \
  -c "luafile $work/session" script.kel >"$work/nvim.log" 2>&1
status=$?
cat >"$work/expected.txt" <<'EOF'
diagnostic 4:14 syntax error; / > last token read: "<eof>" at line 6 in file script.kel
hover ```kel / function twice(x) / ``` / Doubles x.
EOF
if [ $status -eq 0 ] && cmp -s "$work/expected.txt" "$work/seen.txt"; then
  echo "1 passed, 0 failed"
  exit 0
fi
echo "nvim ended with status $status; it saw:"
cat "$work/seen.txt" 2>/dev/null
echo "--- instead of:"
cat "$work/expected.txt"
echo "--- its output:"
cat "$work/nvim.log"
echo "0 passed, 1 failed"
exit 1
