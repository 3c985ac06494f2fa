#!/usr/bin/env bash
# Batch conversion with one worker against two: generates a collection of
# small texts (5 to 65 KB) from the bundled samples (half of them in CP932 with CRLF line
# ends, a few packed into zip archives) and times `kirune html -o` over it
# with -j 1 and -j 2. Reports the ratio of the two wall-clock times and the
# load the machine had, since another process on the same cores skews it.
# Starting the process (about 10 ms here, mostly the dynamic loader) is the
# part no worker shares; the texts' sizes keep it small beside the work.
#
#   bench/batch.sh [KIRUNE] [TEXTS] [RUNS]
#   defaults: build/default/kirune, 400 texts, 10 runs each
set -euo pipefail
cd "$(dirname "$0")/.."
kirune=$(realpath "${1:-build/default/kirune}")
texts=${2:-400}
runs=${3:-10}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
samples=(samples/sample.txt samples/every-construct.txt)
for ((i = 0; i < texts; ++i)); do
  dir=$work/in/$(printf '%02d' $((i / 50)))
  mkdir -p "$dir"
  file=$dir/t$(printf '%04d' "$i").txt
  # Each text different: a numbered first line, then a sample repeated 4 to
  # 32 times (5 to 65 KB, the length of a short story to a long chapter).
  { echo "第${i}話"; for ((k = 0; k < (i % 8 + 1) * 4; ++k)); do cat "${samples[i % 2]}"; done; } > "$file"
  if ((i % 2)); then
    sed 's/$/\r/' "$file" | iconv -f UTF-8 -t CP932 > "$file.sjis" && mv "$file.sjis" "$file"
  fi
done
# One text in ten goes into a zip archive of its own.
if command -v python3 >/dev/null; then
  python3 - "$work/in" <<'PY'
import pathlib, sys, zipfile
for n, path in enumerate(sorted(pathlib.Path(sys.argv[1]).rglob("*.txt"))):
    if n % 10 == 0:
        with zipfile.ZipFile(path.with_suffix(".zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.write(path, path.name)
        path.unlink()
PY
fi
bytes=$(du -sb "$work/in" | cut -f1)
echo "collection: $texts texts, $bytes bytes; load before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"

# One batch; the output folder is removed before each (untimed), so every
# run writes afresh.
run() { "$kirune" html -q -j "$1" -o "$work/out" "$work/in"; }

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/times.json" --prepare "rm -rf $work/out" \
      -n 'j1' "$kirune html -q -j 1 -o $work/out $work/in" \
      -n 'j2' "$kirune html -q -j 2 -o $work/out $work/in" >&2
  python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
j1, j2 = r["j1"]["median"], r["j2"]["median"]
print(f"median wall time: -j 1 {j1 * 1000:.1f} ms, -j 2 {j2 * 1000:.1f} ms; -j 2 is {j1 / j2:.2f}x as fast")
PY
else
  for j in 1 2; do
    rm -rf "$work/out"; run "$j"  # warm-up
    best=
    for ((r = 0; r < runs; ++r)); do
      rm -rf "$work/out"
      t0=$(date +%s.%N); run "$j"; t1=$(date +%s.%N)
      t=$(echo "$t1 - $t0" | bc)
      if [[ -z $best ]] || (( $(echo "$t < $best" | bc) )); then best=$t; fi
    done
    echo "-j $j best of $runs: ${best}s"
    declare "best$j=$best"
  done
  echo "-j 2 is $(echo "scale=2; $best1 / $best2" | bc)x as fast"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
