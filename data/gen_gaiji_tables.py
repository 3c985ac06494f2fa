#!/usr/bin/env python3
"""Turns the gaiji TSV tables into C++: one perfect-hash table each, with all
key bytes in one static blob.

    gen_gaiji_tables.py OUT.cpp DATA_DIR (with|without)-descriptions

Lookup (mirrored in gaiji_tables.h): one 64-bit hash h of the key;
bucket = (h >> 32) % buckets; slot = ((h & 0xffffffff) % size + disp[bucket])
% size; then one key comparison at that slot. The displacements are found
here, so nothing is built at run time.
"""

import os
import sys

MASK = (1 << 64) - 1


def key_hash(key: bytes, seed: int) -> int:
    h = (0xCBF29CE484222325 ^ seed) & MASK
    for b in key:
        h ^= b
        h = (h * 0x100000001B3) & MASK
    # splitmix64 finaliser, so that both halves are well mixed
    h ^= h >> 30
    h = (h * 0xBF58476D1CE4E5B9) & MASK
    h ^= h >> 27
    h = (h * 0x94D049BB133111EB) & MASK
    h ^= h >> 31
    return h


def build(keys):
    """Returns (seed, buckets, disp, slot_of_key) for the given keys."""
    n = len(keys)
    buckets = max(1, n // 3)
    for seed in range(1, 1000):
        hashes = [key_hash(k, seed) for k in keys]
        groups = [[] for _ in range(buckets)]
        for i, h in enumerate(hashes):
            groups[(h >> 32) % buckets].append(i)
        order = sorted(range(buckets), key=lambda b: -len(groups[b]))
        used = bytearray(n)
        disp = [0] * buckets
        slot_of = [0] * n
        ok = True
        free = list(range(n))  # candidate slots for singleton buckets, consumed lazily
        free_pos = 0
        for b in order:
            members = groups[b]
            if not members:
                continue
            bases = [(hashes[i] & 0xFFFFFFFF) % n for i in members]
            if len(set(bases)) != len(bases):
                ok = False
                break
            if len(members) == 1:
                while used[free[free_pos]]:
                    free_pos += 1
                s = free[free_pos]
                d = (s - bases[0]) % n
            else:
                d = 0
                while d < n and any(used[(x + d) % n] for x in bases):
                    d += 1
                if d == n:
                    ok = False
                    break
            disp[b] = d
            for i, x in zip(members, bases):
                s = (x + d) % n
                used[s] = 1
                slot_of[i] = s
        if ok:
            return seed, buckets, disp, slot_of
    raise SystemExit("no perfect hash found")


def read_tsv(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            key, value = line.split("\t")
            rows.append((key, [int(v[2:], 16) for v in value.split(" ")]))
    return rows


def emit_table(name, rows, out):
    keys = [k.encode("utf-8") for k, _ in rows]
    seed, buckets, disp, slot_of = build(keys)
    n = len(keys)
    blob = bytearray()
    slots = [None] * n
    rows_by_blob = []
    for i, (key, (k, values)) in enumerate(zip(keys, rows)):
        if any(b < 0x20 or b in (0x22, 0x5C) for b in key):
            raise SystemExit(f"{name}: key {k!r} holds a byte the literal cannot carry as is")
        slots[slot_of[i]] = (len(blob), len(key), i)
        blob += key
        rows_by_blob.append(k)
    out.append(f"// {name}: {n} keys, {buckets} buckets, seed {seed}")
    out.append(f"constexpr std::uint32_t k{name}Disp[] = {{")
    for start in range(0, buckets, 16):
        out.append("  " + ", ".join(str(d) for d in disp[start:start + 16]) + ",")
    out.append("};")
    out.append(f"constexpr GaijiSlot k{name}Slots[] = {{")
    for off, length, i in slots:
        values = rows[i][1]
        second = values[1] if len(values) > 1 else 0
        out.append(f"  {{{off}u, {length}u, 0x{values[0]:X}u, 0x{second:X}u}},")
    out.append("};")
    # The blob as one string literal in pieces cut at key boundaries, so that
    # every piece is valid UTF-8 and needs no escapes (keys hold no quote,
    # backslash or control byte).
    out.append(f"constexpr char k{name}Keys[] =")
    piece = ""
    for i in range(n):
        piece += rows_by_blob[i]
        if len(piece) >= 40 or i == n - 1:
            out.append('  "' + piece + '"')
            piece = ""
    if n == 0:
        out.append('  ""')
    out.append(";")
    out.append(f"constexpr GaijiTable k{name}Table = {{{seed}u, {buckets}u, {n}u, k{name}Disp, k{name}Slots, k{name}Keys}};")
    out.append("")
    return slot_of


def emit_order(name, slot_of, out):
    """The slots in row order: for rows sorted by key, the slots in the byte
    order of their keys (UTF-8 keeps the order of code points)."""
    out.append(f"constexpr std::uint32_t k{name}Order[] = {{")
    for start in range(0, len(slot_of), 16):
        out.append("  " + ", ".join(str(s) for s in slot_of[start:start + 16]) + ",")
    if not slot_of:
        out.append("  0,")
    out.append("};")
    out.append("")


def main():
    out_path, data_dir, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    combining = read_tsv(os.path.join(data_dir, "jisx0213-combining.tsv"))
    menkuten = read_tsv(os.path.join(data_dir, "jisx0213-menkuten.tsv"))
    extra = read_tsv(os.path.join(data_dir, "gaiji-descriptions-extra.tsv"))
    descriptions = read_tsv(os.path.join(data_dir, "gaiji-descriptions.tsv"))
    if mode == "without-descriptions":
        # Keep only the named symbols (from Unicode character names); the
        # composed descriptions are GPL-derived data.
        descriptions = [(k, v) for k, v in descriptions if not any(op in k for op in "＋／＜")]
    merged = dict(descriptions)
    merged.update(dict(extra))  # the extra rows take precedence
    description_rows = sorted(merged.items())

    out = [
        "// Generated by data/gen_gaiji_tables.py from data/*.tsv; do not edit.",
        '#include "kirune/parse/classify/gaiji_tables.h"',
        "",
        "namespace kirune::parse::classify::gaiji_tables {",
        "namespace {",
        "",
    ]
    emit_table("Combining", combining, out)
    emit_table("MenKuTen", menkuten, out)
    emit_order("Description", emit_table("Description", description_rows, out), out)
    out += [
        "}  // namespace",
        "",
        "const GaijiTable& combining() { return kCombiningTable; }",
        "const GaijiTable& men_ku_ten() { return kMenKuTenTable; }",
        "const GaijiTable& descriptions() { return kDescriptionTable; }",
        "const std::uint32_t* descriptions_in_key_order() { return kDescriptionOrder; }",
        f"bool has_composed_descriptions() {{ return {'true' if mode == 'with-descriptions' else 'false'}; }}",
        "",
        "}  // namespace kirune::parse::classify::gaiji_tables",
        "",
    ]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
