#!/bin/sh
# Neovim's own LSP client against kirune lsp, headless: a text with known
# faults opened, its diagnostics and a gaiji completion printed and checked.
#   run.sh KIRUNE WORK_DIR
# Exit 77 (skipped) when nvim is not installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kirune=$1
work=$2
if ! command -v nvim >/dev/null 2>&1; then
  echo "nvim not found: skipped (Debian's neovim package provides it)"
  exit 77
fi
mkdir -p "$work"
cp "$here/fault.txt" "$work/fault.txt"
rm -f "$work/nvim.out"
KIRUNE=$kirune TEXT=$work/fault.txt OUT=$work/nvim.out \
  timeout 60 nvim --headless --clean -u "$here/init.lua" -c "luafile $here/check.lua" </dev/null
cat "$work/nvim.out"

fail=0
expect() {
  if ! grep -qxF -- "$1" "$work/nvim.out"; then
    echo "missing: $1"
    fail=1
  fi
}
expect "diagnostic 2:46 WARN annotation not recognised: ［＃改頁する］ (did you mean ［＃改ページ］?)"
expect "diagnostic 3:28 ERROR unclosed ［"
expect "diagnostic 3:34 ERROR unclosed 「"
# The edit replaces what was typed after the last ＋, as the client's word does.
if [ "${KIRUNE_GAIJI_DESCRIPTIONS:-ON}" = ON ]; then
  expect "completion 木＋おおざと 䢶 => おおざと」、U+48B6］"
  expect "accepted 名前はまだ無い。※［＃「木＋おおざと」、U+48B6］"
  # Each of the ten items is a description starting 木＋, and the rest of it with its whole reference.
  n=$(grep -c '^completion 木＋[^ ]* [^ ]* => [^」]*」、\(第[34]水準[12]-[0-9]*-[0-9]*\|U+[0-9A-F]*\)］$' "$work/nvim.out" || true)
  [ "$n" = 10 ] || { echo "expected 10 gaiji items, got $n"; fail=1; }
else
  expect "completion 木＋駟のつくり 柶 => 駟のつくり」、U+67F6］"
  expect "completion 木＋（言＋睹のつくり） 櫧 => （言＋睹のつくり）」、第3水準1-86-25］"
  expect "accepted 名前はまだ無い。※［＃「木＋駟のつくり」、U+67F6］"
fi
exit $fail
