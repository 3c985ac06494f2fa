#!/usr/bin/env bash
# Whole-process figures: `kirune html FILE > out` against the md4c command on
# the Markdown twin of the same prose, in alternating runs; medians of wall
# time and the peak RSS of each (from /usr/bin/time -v). The reading outputs
# (the standalone page, plain text, EPUB) run in the same rounds, and the
# EPUB's time is also given against the standalone page's.
#
#   bench/whole_process.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#
# With KIRUNE_BEFORE=/path/to/another/kirune, that binary's html row is
# measured in the same alternation, for before/after figures from one run.
set -euo pipefail
build=${1:-build/default}
mb=${2:-8}
runs=${3:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_inputs" "$work" "$mb"

# One timed run: prints "seconds max_rss_kb cpu_seconds" (cpu: user + system,
# which a loaded machine moves less than the wall time).
measure() {
  /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" > "$work/out" 2>/dev/null
  awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}' "$work/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

declare -A rows=(
  [kirune_html]="$build/kirune html $work/realistic.txt"
  [kirune_standalone]="$build/kirune html --standalone $work/realistic.txt"
  [kirune_text]="$build/kirune text $work/realistic.txt"
  [kirune_epub]="$build/kirune epub -o $work/book.epub $work/realistic.txt"
  [md4c]="$build/bench/md4c_command $work/realistic.md"
)
order=(md4c kirune_html kirune_standalone kirune_text kirune_epub)
if [[ -n ${KIRUNE_BEFORE:-} ]]; then
  rows[before_html]="$KIRUNE_BEFORE html $work/realistic.txt"
  rows[before_standalone]="$KIRUNE_BEFORE html --standalone $work/realistic.txt"
  order=(md4c before_html kirune_html before_standalone kirune_standalone kirune_text kirune_epub)
fi
for name in "${order[@]}"; do : > "$work/$name.t"; done
for ((i = 0; i < runs; i++)); do
  for name in "${order[@]}"; do
    # shellcheck disable=SC2086
    measure ${rows[$name]} >> "$work/$name.t"
  done
done
src=$(stat -c %s "$work/realistic.txt")
md4c_t=$(cut -d' ' -f1 "$work/md4c.t" | median)
md4c_c=$(cut -d' ' -f3 "$work/md4c.t" | median)
printf '%-20s %10s %10s %10s %10s %12s %10s\n' what "wall s" "vs md4c" "cpu s" "vs md4c" "peak RSS MB" "x source"
for name in "${order[@]}"; do
  t=$(cut -d' ' -f1 "$work/$name.t" | median)
  rss=$(cut -d' ' -f2 "$work/$name.t" | median)
  c=$(cut -d' ' -f3 "$work/$name.t" | median)
  awk -v n="$name" -v t="$t" -v m="$md4c_t" -v c="$c" -v mc="$md4c_c" -v r="$rss" -v s="$src" \
    'BEGIN {printf "%-20s %10.3f %10.2f %10.2f %10.2f %12.1f %10.2f\n", n, t, t / m, c, c / mc, r / 1024, r * 1024 / s}'
done
page_t=$(cut -d' ' -f1 "$work/kirune_standalone.t" | median)
epub_t=$(cut -d' ' -f1 "$work/kirune_epub.t" | median)
awk -v e="$epub_t" -v p="$page_t" 'BEGIN {printf "epub / standalone page: %.2f\n", e / p}'
