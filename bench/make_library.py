#!/usr/bin/env python3
"""Writes a generated collection that looks like a library of e-texts.

    make_library.py DIR TEXTS SOURCE.txt [SEED]

TEXTS texts of 5 to 400 KB (sizes spread evenly on a log scale, so most are
short stories and a few are novels), each a title and an author line and a
stretch of SOURCE (UTF-8 notation, e.g. make_inputs' realistic.txt) from a
line start, in code page 932 with CRLF line ends, in nested folders: one per
author, one per work.
"""
import math
import pathlib
import random
import sys


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    out = pathlib.Path(sys.argv[1])
    texts = int(sys.argv[2])
    source = pathlib.Path(sys.argv[3]).read_text(encoding="utf-8")
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) == 5 else 20261215)
    starts = [0] + [i + 1 for i, c in enumerate(source) if c == "\n"]
    total = 0
    for n in range(texts):
        size = int(math.exp(rng.uniform(math.log(5_000), math.log(400_000))))
        author = n // 7  # about seven works per author
        folder = out / f"author{author:04d}" / f"work{n:05d}"
        folder.mkdir(parents=True, exist_ok=True)
        start = rng.choice(starts)
        # About two bytes per character in CP932.
        body = source[start:start + size // 2]
        if len(body) < size // 2:
            body += source[:size // 2 - len(body)]
        text = f"作品{n}\n著者{author}\n\n{body}"
        data = text.replace("\n", "\r\n").encode("cp932", errors="ignore")
        (folder / f"w{n:05d}.txt").write_bytes(data)
        total += len(data)
    print(f"{texts} texts, {total} bytes")


if __name__ == "__main__":
    main()
