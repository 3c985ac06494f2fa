#!/usr/bin/env bash
# Per-stage instruction counts and simulated cache misses of `kirune html`
# and of the md4c command on the Markdown twin of the same prose, from one
# callgrind run each (with --cache-sim=yes: the counts repeat exactly, so no
# noise to average out). Prints one row per stage: instructions, level-1
# data misses (reads + writes) and last-level data misses, each also per
# source byte.
#
#   bench/stage_counts.sh [BUILD_DIR] [MEGABYTES] [KIRUNE_OPTIONS...]
#
# The in-process row of each program is what it runs between reading its
# input and writing its output: kirune's parse, which hands its text to the
# HTML writer piece by piece as it goes, and md4c's md_html() less its
# output callback.
set -euo pipefail
build=${1:-build/default}
mb=${2:-2}
shift $(($# > 2 ? 2 : $#))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_inputs" "$work" "$mb" >/dev/null
src=$(stat -c %s "$work/realistic.txt")
md=$(stat -c %s "$work/realistic.md")

valgrind --tool=callgrind --cache-sim=yes --callgrind-out-file="$work/kirune.cg" \
  "$build/kirune" html "$@" "$work/realistic.txt" >/dev/null 2>"$work/kirune.log"
valgrind --tool=callgrind --cache-sim=yes --callgrind-out-file="$work/md4c.cg" \
  "$build/bench/md4c_command" "$work/realistic.md" >/dev/null 2>"$work/md4c.log"

# Inclusive Ir, D1 misses (read + write) and LL data misses of the first
# function whose name matches PATTERN.
row() {
  local file=$1 label=$2 pattern=$3 bytes=$4
  { callgrind_annotate --inclusive=yes --show=Ir,D1mr,D1mw,DLmr,DLmw --threshold=100 "$file" 2>/dev/null |
    grep -E "^ *[0-9,]+ " | grep -v "=>" | grep -E "$pattern" || true; } | head -1 |
    sed -E 's/\([0-9. ]+%\)//g; s/,//g' |
    awk -v l="$label" -v b="$bytes" '{
      ir = $1; d1 = ($2 == "." ? 0 : $2) + ($3 == "." ? 0 : $3); ll = ($4 == "." ? 0 : $4) + ($5 == "." ? 0 : $5)
      printf "%-34s %12d %7.2f %10d %7.4f %9d %7.4f\n", l, ir, ir / b, d1, d1 / b, ll, ll / b }'
}
printf '%-34s %12s %7s %10s %7s %9s %7s\n' stage Ir "Ir/B" "D1 miss" "/B" "LL miss" "/B"
k=$work/kirune.cg
row "$k" "kirune: whole process" "PROGRAM TOTALS" "$src"
row "$k" "kirune: parse and HTML writer" "Document::State::run" "$src"
row "$k" "  front end" "parse::front_end\(" "$src"
row "$k" "    UTF-8 checks (reading + parse)" "scan::valid_utf8_prefix\(" "$src"
row "$k" "    sanitize" "parse::sanitize\(" "$src"
row "$k" "    events" "parse::build_events\(" "$src"
row "$k" "    pairing" "parse::pair_brackets\(" "$src"
row "$k" "  classify walk (+ normalized text)" "classify::walk\(" "$src"
row "$k" "    ruby recogniser" "classify::recognize_ruby\(" "$src"
row "$k" "    interner" "syntax::Interner::intern\(" "$src"
row "$k" "    normalized text writer" "NormalizedWriter::append_token\(" "$src"
row "$k" "    HTML writer, piece by piece" "HtmlStream::take\(" "$src"
m=$work/md4c.cg
row "$m" "md4c: whole process" "PROGRAM TOTALS" "$md"
row "$m" "md4c: md_html" "md_html" "$md"
row "$m" "  output callback (fwrite)" "md4c_command.c:emit" "$md"
