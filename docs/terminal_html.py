#!/usr/bin/env python3
"""Writes a terminal screen captured with `tmux capture-pane -p -e` as an
HTML page: one cell per character (two for wide ones), the SGR colours and
attributes the capture holds, in a fixed grid.

    terminal_html.py CAPTURE.ans OUT.html
"""

import html
import re
import sys
import unicodedata

BASE = ["#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
        "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"]


def palette(n):
    if n < 16:
        return BASE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return "#%02x%02x%02x" % (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    g = 8 + 10 * (n - 232)
    return "#%02x%02x%02x" % (g, g, g)


def sgr(params, state):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.clear()
        elif c == 1:
            state["bold"] = True
        elif c == 3:
            state["italic"] = True
        elif c == 4:
            state["underline"] = True
        elif c == 7:
            state["reverse"] = True
        elif c in (22, 23, 24, 27):
            state.pop({22: "bold", 23: "italic", 24: "underline", 27: "reverse"}[c], None)
        elif 30 <= c <= 37 or 90 <= c <= 97:
            state["fg"] = palette(c - 30 if c < 90 else c - 90 + 8)
        elif 40 <= c <= 47 or 100 <= c <= 107:
            state["bg"] = palette(c - 40 if c < 100 else c - 100 + 8)
        elif c in (39, 49):
            state.pop("fg" if c == 39 else "bg", None)
        elif c in (38, 48) and i + 1 < len(codes):
            key = "fg" if c == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                state[key] = palette(codes[i + 2])
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                state[key] = "#%02x%02x%02x" % tuple(codes[i + 2:i + 5])
                i += 4
        i += 1


def style(state):
    fg, bg = state.get("fg", "#d0d0d0"), state.get("bg", "#1c1c1c")
    if state.get("reverse"):
        fg, bg = bg, fg
    out = "color:%s;background:%s" % (fg, bg)
    if state.get("bold"):
        out += ";font-weight:bold"
    if state.get("italic"):
        out += ";font-style:italic"
    if state.get("underline"):
        out += ";text-decoration:underline"
    return out


def main():
    capture, out = sys.argv[1], sys.argv[2]
    rows = []
    state = {}
    for line in open(capture, encoding="utf-8").read().split("\n"):
        cells = []
        for part in re.split(r"(\x1b\[[0-9;]*m)", line):
            m = re.fullmatch(r"\x1b\[([0-9;]*)m", part)
            if m:
                sgr(m.group(1), state)
                continue
            for ch in part:
                wide = unicodedata.east_asian_width(ch) in "WF"
                cells.append('<span class="c%s" style="%s">%s</span>' % (" w" if wide else "", style(state), html.escape(ch)))
        rows.append('<div class="r">%s</div>' % "".join(cells))
    page = """<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body { margin: 0; background: #1c1c1c; }
.t { padding: 8px; font: 16px/22px "IPAexGothic", "Noto Sans Mono CJK JP", "IPAmjMincho", monospace; }
.r { height: 22px; white-space: pre; background: #1c1c1c; }
.c { display: inline-block; width: 9.6px; height: 22px; text-align: center; overflow: visible; vertical-align: top; }
.c.w { width: 19.2px; }
</style></head><body><div class="t">%s</div></body></html>""" % "\n".join(rows)
    open(out, "w", encoding="utf-8").write(page)


if __name__ == "__main__":
    main()
