#!/usr/bin/env python3
"""Writes inputs for compare_outputs.sh into DIR: the samples, the samples in
CP932 and with CRLF, a zip archive with an illustration, and texts of random
notation dense in marks (a fixed seed, so every run writes the same ones).

    make_inputs.py SAMPLES_DIR DIR
"""
import random
import sys
import zipfile
import zlib
from pathlib import Path

samples, out = Path(sys.argv[1]), Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")
    raw = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big") + b"\x08\x02\x00\x00\x00")
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


for sample in sorted(samples.glob("*.txt")):
    text = sample.read_text(encoding="utf-8")
    (out / sample.name).write_text(text, encoding="utf-8")
    (out / (sample.stem + "-crlf.txt")).write_bytes(text.replace("\n", "\r\n").encode("utf-8"))
    try:
        (out / (sample.stem + "-cp932.txt")).write_bytes(text.encode("cp932"))
    except UnicodeEncodeError:
        pass
    with zipfile.ZipFile(out / (sample.stem + ".zip"), "w") as archive:
        archive.writestr("text/" + sample.name, text.encode("utf-8"))
        archive.writestr("text/fig1.png", png(4, 3))

pieces = ["｜", "《", "》", "［＃", "］", "※", "〔", "〕", "「", "」", "\n", "\n\n", "漢字", "かな", "e'", "a`",
          "［＃改ページ］", "［＃ここから２字下げ］\n", "［＃ここで字下げ終わり］\n", "［＃「漢字」に傍点］",
          "［＃「かな」は大見出し］", "［＃大見出し］", "［＃大見出し終わり］", "［＃中見出し］第一［＃中見出し終わり］\n",
          "※［＃「木＋吉」、第3水準1-85-87］", "［＃挿絵（fig1.png）入る］", "［＃地付き］", "［＃割り注］", "［＃割り注終わり］",
          "［＃罫囲み］", "［＃罫囲み終わり］", "［＃縦中横］", "［＃縦中横終わり］", "----------\n", "底本：", "［＃レ］",
          "［＃ここから地付き］\n", "［＃ここで地付き終わり］\n", "《《", "》》", "／＼", "𠀋"]
rng = random.Random(20261215)
for i in range(40):
    words = [rng.choice(pieces) for _ in range(rng.randint(5, 400))]
    (out / f"random-{i:02d}.txt").write_text("題名\n作者\n\n" + "".join(words) + "\n", encoding="utf-8")
