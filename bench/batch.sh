#!/usr/bin/env bash
# Batch conversion, in two forms.
#
#   bench/batch.sh [KIRUNE] [TEXTS] [RUNS]
#   defaults: build/default/kirune, 400 texts, 10 runs each
#
# One worker against two: generates a collection of small texts (5 to 65 KB)
# from the bundled samples (half of them in CP932 with CRLF line ends, a few
# packed into zip archives) and times `kirune html -o` over it with -j 1 and
# -j 2. Reports the ratio of the two wall-clock times and the load the
# machine had, since another process on the same cores skews it. Starting
# the process (about 10 ms here, mostly the dynamic loader) is the part no
# worker shares; the texts' sizes keep it small beside the work.
#
#   bench/batch.sh library [KIRUNE] [TEXTS] [RUNS]
#   defaults: build/default/kirune, 2000 texts, 3 runs each
#
# A collection that looks like a library (bench/make_library.py: texts of 5
# to 400 KB, most of them short, CP932 with CRLF, a folder per author and
# per work, made from make_inputs' realistic text) converted by `html`,
# `text` and `epub` with -j 1 and -j 2. For each, the medians of: wall
# seconds per 100 MB of input, input megabytes per second of user time, and
# milliseconds of system time per file. The build's make_inputs is found
# beside KIRUNE (BUILD/bench/make_inputs), or named by MAKE_INPUTS.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == library ]]; then
  kirune=$(realpath "${2:-build/default/kirune}")
  texts=${3:-2000}
  runs=${4:-3}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/src"
  "${MAKE_INPUTS:-$(dirname "$kirune")/bench/make_inputs}" "$work/src" 8 >/dev/null
  python3 bench/make_library.py "$work/in" "$texts" "$work/src/realistic.txt"
  bytes=$(du -sb "$work/in" | cut -f1)
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
  printf '%-6s %3s %14s %16s %16s\n' what j "wall s/100 MB" "MB / user s" "sys ms / file"
  for cmd in html text epub; do
    for j in 1 2; do
      : > "$work/t"
      for ((r = 0; r < runs; ++r)); do
        rm -rf "$work/out"
        /usr/bin/time -f '%e %U %S' -a -o "$work/t" "$kirune" "$cmd" -q -j "$j" -o "$work/out" "$work/in"
      done
      python3 - "$work/t" "$bytes" "$texts" "$cmd" "$j" <<'PY'
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
size, files = int(sys.argv[2]), int(sys.argv[3])
wall = statistics.median(r[0] for r in rows)
user = statistics.median(r[1] for r in rows)
sys_t = statistics.median(r[2] for r in rows)
print(f"{sys.argv[4]:<6} {sys.argv[5]:>3} {wall / size * 1e8:14.2f} {size / 1e6 / user:16.1f} {sys_t / files * 1e3:16.3f}")
PY
    done
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi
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
