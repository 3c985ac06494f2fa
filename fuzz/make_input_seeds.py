#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_input into the folder given: zip archives
(deflated and stored members, several texts, illustrations, a name in UTF-8,
a folder entry) and texts in UTF-8, UTF-8 with a byte-order mark and
code page 932, with LF and CRLF line ends. Made at build time so that no
binary file is checked in."""
import io
import pathlib
import sys
import zipfile

TEXT = "｜吾輩《わがはい》は猫である。［＃「猫」に傍点］\n名前はまだ無い。\n"


def archive(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            z.writestr(info, data)
    return buf.getvalue()


def main(out):
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    d, s = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    seeds = {
        "utf8.txt": TEXT.encode("utf-8"),
        "utf8-bom.txt": b"\xef\xbb\xbf" + TEXT.encode("utf-8"),
        "cp932.txt": TEXT.encode("cp932"),
        "cp932-crlf.txt": TEXT.replace("\n", "\r\n").encode("cp932"),
        "one.zip": archive([("work/work.txt", TEXT.encode("cp932"), d)]),
        "several.zip": archive([("a/", b"", s), ("a/one.txt", TEXT.encode("utf-8"), d),
                                ("a/two.txt", TEXT.encode("cp932"), s), ("a/fig.png", b"\x89PNG\r\n\x1a\n", s)]),
        "names.zip": archive([("猫.txt", TEXT.encode("utf-8"), d)]),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1])
