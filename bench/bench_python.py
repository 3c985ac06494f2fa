"""Python-level benchmark of kirune_py: Document.to_html() on a 200-byte and
an 8 MB document, next to str.encode('utf-8') of the same text and
bytes.decode('utf-8') of an output-sized buffer, measured in the same run.

    PYTHONPATH=build/default/python3.12 PYENV_VERSION=3.12.1 python3.12 bench/bench_python.py

Figures are medians of repeated runs; compare the ratios, not the times.
"""

import random
import statistics
import sys
import time

import kirune_py

KANJI = "海山川空雨風雪花草木森林石岩砂町村道橋家門窓庭池島港船灯火水氷光影夜朝昼夕月星日年時間人手足目耳口心体声"


def realistic(size, seed=20261215):
    """Prose of realistic density: a ruby every ~60 characters, a ｜ every
    ~500, an annotation every ~2,000, dialogue, a paragraph every ~200."""
    rng = random.Random(seed)
    out, length, since_ruby, since_bar, since_note = [], 0, 0, 0, 0
    while length < size:
        dialogue = rng.random() < 0.33
        para = ["「" if dialogue else "　"]
        for _ in range(150 + rng.randrange(100)):
            since_ruby += 1
            since_bar += 1
            since_note += 1
            if since_note >= 2000:
                since_note = 0
                target = "".join(rng.choice(KANJI) for _ in range(3))
                para.append(target + "［＃「" + target + "」に傍点］")
            elif since_bar >= 500:
                since_bar = 0
                para.append("｜" + rng.choice("あいうえお") + rng.choice(KANJI) + "《よみかた》")
            elif since_ruby >= 60:
                since_ruby = 0
                base = "".join(rng.choice(KANJI) for _ in range(1 + rng.randrange(3)))
                para.append(base + "《" + "かな" * len(base) + "》")
            elif rng.random() < 0.25:
                para.append(rng.choice(KANJI))
            else:
                para.append(chr(0x3041 + rng.randrange(83)))
        para.append("」\n" if dialogue else "。\n")
        text = "".join(para)
        out.append(text)
        length += len(text.encode())
    return "".join(out)


def median_time(func, repeat, number):
    samples = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(number):
            func()
        samples.append((time.perf_counter() - start) / number)
    return statistics.median(samples)


def report(name, text, repeat, number):
    doc = kirune_py.Document(text)
    html = doc.to_html()
    html_bytes = html.encode()
    t_html = median_time(doc.to_html, repeat, number)
    t_encode = median_time(lambda: text.encode("utf-8"), repeat, number)
    t_pair = median_time(lambda: (text.encode("utf-8"), html_bytes.decode("utf-8")), repeat, number)
    size = len(text.encode())
    print(f"{name}: {size} source bytes, {len(html_bytes)} HTML bytes")
    print(f"  to_html            {t_html * 1e6:12.1f} us  {size / t_html / 1e6:8.1f} MB/s")
    print(f"  str.encode         {t_encode * 1e6:12.1f} us   ratio to_html/encode = {t_html / t_encode:.2f}")
    print(f"  encode + decode    {t_pair * 1e6:12.1f} us   ratio to_html/(encode+decode) = {t_html / t_pair:.2f}")


def main():
    small = realistic(200)
    small = small.encode()[:200].decode("utf-8", "ignore")
    report("200-byte document", small, repeat=21, number=2000)
    report("8 MB document", realistic(8 << 20), repeat=9, number=3)
    return 0


if __name__ == "__main__":
    sys.exit(main())
