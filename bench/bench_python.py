"""Python-level benchmark of kirune_py: every Document method on a 200-byte and
an 8 MB document, next to str.encode('utf-8') of the same text plus
bytes.decode('utf-8') of a buffer the size of that method's output, measured
in the same run; then the peak memory of one to_html() on the 8 MB document
against its source size, and whether repeated calls raise it.

    PYTHONPATH=build/default/python3.12 PYENV_VERSION=3.12.1 python3.12 bench/bench_python.py

Figures are medians of repeated runs; compare the ratios, not the times.
"""

import random
import statistics
import subprocess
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
    size = len(text.encode())
    print(f"{name}: {size} source bytes")
    print(f"  {'method':12} {'time':>12}  {'rate':>10}  ratio to encode + decode of its output")
    for method in ("to_html", "serialize", "nodes", "diagnostics", "pairs"):
        call = getattr(doc, method)
        out_bytes = call().encode()
        t_method = median_time(call, repeat, number)
        t_pair = median_time(lambda: (text.encode("utf-8"), out_bytes.decode("utf-8")), repeat, number)
        print(f"  {method:12} {t_method * 1e6:9.1f} us  {size / t_method / 1e6:7.1f} MB/s"
              f"  {t_method / t_pair:6.2f}  ({len(out_bytes)} output bytes)")


PEAK = """
import sys
sys.path[:0] = {path!r}
import bench_python, kirune_py

def rss(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024

def reset_peak():
    # Linux: writing 5 to clear_refs sets the peak (VmHWM) to the current size.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")

text = bench_python.realistic({size})
source_bytes = len(text.encode())
reset_peak()
base = rss("VmRSS")
doc = kirune_py.Document(text)
constructed = rss("VmRSS")
reset_peak()
html = doc.to_html()
first = rss("VmHWM") - base
call = rss("VmHWM") - constructed
del html
reset_peak()
before = rss("VmRSS")
for _ in range(20):
    html = doc.to_html()
    del html
again = rss("VmHWM") - before
print(source_bytes, first, call, again)
"""


def peak_memory(size):
    """Peak resident growth of constructing one Document and calling
    to_html() once (the returned str included), in a fresh interpreter,
    against the source's UTF-8 size; then the peak growth over 20 more calls."""
    code = PEAK.format(path=[p for p in sys.path if p], size=size)
    here = __file__.rsplit("/", 1)[0] if "/" in __file__ else "."
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                          cwd=here)
    source_bytes, first, call, again = map(int, proc.stdout.split())
    print(f"peak memory on {source_bytes} source bytes, the returned str included:")
    print(f"  Document() + first to_html(): {first / 1e6:.1f} MB = {first / source_bytes:.2f}x the source")
    print(f"  the first to_html() alone:    {call / 1e6:.1f} MB = {call / source_bytes:.2f}x the source")
    print(f"  20 more calls:                {again / 1e6:.1f} MB above the resident size before them")


def main():
    small = realistic(200)
    small = small.encode()[:200].decode("utf-8", "ignore")
    report("200-byte document", small, repeat=21, number=2000)
    report("8 MB document", realistic(8 << 20), repeat=9, number=3)
    peak_memory(8 << 20)
    return 0


if __name__ == "__main__":
    sys.exit(main())
