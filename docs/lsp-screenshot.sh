#!/bin/sh
# Renders docs/lsp-neovim.png: Neovim in a terminal (tmux, 100x18) with
# tests/lsp/nvim/init.lua's client on tests/lsp/nvim/fault.txt, its
# diagnostics shown and a gaiji completion open after ※［＃「木＋; the screen
# is captured with its colours, written as HTML (docs/terminal_html.py) and
# shot with headless Chromium.
#
#   docs/lsp-screenshot.sh [KIRUNE]      # default: build/default/kirune
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kirune=$(cd "$(dirname "${1:-$root/build/default/kirune}")" && pwd)/$(basename "${1:-kirune}")
work=$(mktemp -d)
trap 'tmux kill-session -t kirune-shot 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root/tests/lsp/nvim/fault.txt" "$work/text.txt"
tmux new-session -d -s kirune-shot -x 100 -y 18 -c "$work" \
  "KIRUNE=$kirune nvim --clean -u $root/tests/lsp/nvim/init.lua -c 'set number' text.txt"
sleep 2
# To the end of the last line, then ask for completion there.
tmux send-keys -t kirune-shot G A C-x C-o
sleep 2
tmux capture-pane -t kirune-shot -p -e > "$work/screen.ans"
python3 "$root/docs/terminal_html.py" "$work/screen.ans" "$work/screen.html"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=990,420 \
  --screenshot="$root/docs/lsp-neovim.png" "file://$work/screen.html" 2>/dev/null
echo "docs/lsp-neovim.png"
