#!/usr/bin/env bash
# Runs two builds of the command over the same inputs with every output and
# mode, and reports each output that differs. Used to show that a change
# which should not change outputs does not.
#
#   compare_outputs.sh OLD_KIRUNE NEW_KIRUNE INPUT ...
#
# An INPUT is a text file, a .zip archive or a folder (its .txt and .zip files,
# recursively). Books are made with SOURCE_DATE_EPOCH fixed, so they compare
# byte for byte. Exit status 0 when every output is identical, 1 otherwise.
set -uo pipefail
old=$1 new=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000

inputs=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$arg" -type f \( -name '*.txt' -o -name '*.zip' \) -print0 | sort -z)
  else
    inputs+=("$arg")
  fi
done

# Each variant: a subcommand and its options. The reading mode is always
# named, so builds whose default modes differ compare alike.
variants=(
  "html --strict" "html --lenient" "serialize --strict" "serialize --lenient"
  "diagnostics --strict" "diagnostics --lenient" "nodes --strict" "nodes --lenient" "pairs --strict" "pairs --lenient"
  "html --standalone --lenient" "html --standalone --vertical --lenient" "html --standalone --strict"
  "html --standalone --keep-notes --lenient" "html --standalone --title T --author A --lenient"
  "text --lenient" "text --strict" "text --ruby=paren --lenient" "text --body-only --lenient"
  "check --lenient" "check --strict" "check --format=json --lenient" "check --format=json --strict"
  "epub --lenient" "epub --horizontal --lenient" "epub --strict" "epub --keep-notes --lenient"
)

differ=0 compared=0
for input in "${inputs[@]}"; do
  for variant in "${variants[@]}"; do
    read -r -a words <<<"$variant"
    for side in old new; do
      bin=$old
      [ $side = new ] && bin=$new
      out="$work/$side"
      rm -rf "$out" && mkdir -p "$out"
      if [ "${words[0]}" = epub ]; then
        "$bin" "${words[@]}" -o "$out/book.epub" "$input" >"$out/stdout" 2>"$out/stderr"
      else
        "$bin" "${words[@]}" "$input" >"$out/stdout" 2>"$out/stderr"
      fi
      echo $? >"$out/status"
    done
    compared=$((compared + 1))
    if ! diff -r -q "$work/old" "$work/new" >/dev/null; then
      differ=$((differ + 1))
      echo "DIFFERS: kirune $variant $input"
      diff -r -q "$work/old" "$work/new" | sed 's/^/  /'
    fi
  done
done
echo "$compared outputs compared over ${#inputs[@]} inputs, $differ differ"
[ "$differ" -eq 0 ]
