// Measures where things are drawn, in headless Chromium: the standalone page
// of every sample and of the generated book with every construct, both
// layouts, at three window sizes; and every text document of their EPUBs at
// an e-reader's 600×800, both layouts.
//
// - every line box lies inside the viewport along the line, and the page
//   scrolls only across lines (never along them);
// - vertical: the lines run the viewport's height less the page's margins,
//   the first column starts at the page's right margin, and the page scrolls
//   no further than the text reaches; horizontal: the text keeps a measure
//   of about 40em;
// - a line marked for end alignment ends at the block end (less its offset),
//   every other line starts at the block start, an indented line N em in;
// - a reading is right of its base (vertical) or above it (horizontal);
// - emphasis marks are on the side their mark names (from the pixels that
//   appear when they are drawn);
// - a tate-chu-yoko run is one upright cell.
//
// Screenshots of each view are written to ARTIFACT_DIR/geometry;
// docs/refresh-screenshots.sh copies the README's from there.
//
//   node geometry.test.mjs KIRUNE_BINARY MAKE_BOOKS SAMPLES_DIR ARTIFACT_DIR
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";
import { BOOK_ORIGIN, Checks, launchChromium, serveBook, unzip } from "./common.mjs";

const [kirune, makeBooks, samplesDir, artifactRoot] = process.argv.slice(2);
if (!kirune || !makeBooks || !samplesDir || !artifactRoot) {
  console.error("usage: node geometry.test.mjs KIRUNE_BINARY MAKE_BOOKS SAMPLES_DIR ARTIFACT_DIR");
  process.exit(2);
}
const artifacts = join(artifactRoot, "geometry");
mkdirSync(artifacts, { recursive: true });

const PAGE_VIEWPORTS = [[1200, 900], [1600, 600], [600, 800]];
const READER_VIEWPORT = [600, 800];

// ---- measuring inside the page ----

// Runs in the page. Returns every measurement the checks compare, in CSS
// pixels, with `em` the font size of the element each one belongs to.
function measure() {
  const root = document.querySelector(".kirune-text") || document.body;
  const vertical = getComputedStyle(root).writingMode.startsWith("vertical");
  const de = document.documentElement;
  const view = { width: de.clientWidth, height: de.clientHeight };
  // Along the line (inline axis) and across lines (block axis).
  const start = (r) => (vertical ? r.top : r.left);
  const end = (r) => (vertical ? r.bottom : r.right);
  const across = (r) => (vertical ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2);
  const fontSize = (el) => parseFloat(getComputedStyle(el).fontSize);
  // A block starts a line of its own; a float stays in the line it is set in.
  const isBlock = (el) => {
    const cs = getComputedStyle(el);
    const d = cs.display;
    return cs.float === "none" && !(d.startsWith("inline") || d.startsWith("ruby") || d === "contents" || d === "none");
  };
  const hidden = (el) => el.matches("rt, rp, [hidden]") || getComputedStyle(el).display === "none";
  const atomic = (el) => el.matches(".kirune-tcy, .kirune-warichu, img");
  const box = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
  const contentBox = (el) => {
    const r = el.getBoundingClientRect();
    const cs = getComputedStyle(el);
    const px = (p) => parseFloat(cs.getPropertyValue(p)) || 0;
    return {
      left: r.left + px("border-left-width") + px("padding-left"),
      right: r.right - px("border-right-width") - px("padding-right"),
      top: r.top + px("border-top-width") + px("padding-top"),
      bottom: r.bottom - px("border-bottom-width") - px("padding-bottom"),
    };
  };

  // The drawn pieces of a text node: one per character (ASCII white space,
  // which collapses, left out).
  const characters = (node, into) => {
    let i = 0;
    for (const ch of node.data) {
      if (!/[\t\n\r ]/.test(ch)) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + ch.length);
        const r = [...range.getClientRects()].find((c) => c.width > 0 || c.height > 0);
        if (r) into.push({ ch, r: box(r) });
      }
      i += ch.length;
    }
  };

  // The source lines of a paragraph: runs of pieces between <br> elements
  // and block boundaries, with the alignment and indent marks they hold.
  const sourceLines = (p) => {
    const lines = [];
    let cur = null;
    const open = () => (cur ??= { items: [], end: null, endAt: 0, indent: null });
    const close = () => {
      if (cur && cur.items.length) lines.push(cur);
      cur = null;
    };
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeType === Node.TEXT_NODE) {
          characters(child, open().items);
        } else if (child.nodeType === Node.ELEMENT_NODE) {
          if (child.localName === "br") {
            close();
          } else if (child.matches(".kirune-align-end")) {
            open().end = Number(child.dataset.offset || 0);
            cur.endAt = cur.items.length;
          } else if (child.matches(".kirune-indent")) {
            if (open().items.length === 0) cur.indent = Number(child.dataset.amount);
          } else if (hidden(child)) {
            // not drawn
          } else if (atomic(child)) {
            const r = child.getBoundingClientRect();
            if (r.width > 0 || r.height > 0) open().items.push({ ch: child.textContent, r: box(r) });
          } else if (isBlock(child)) {
            close();
            open();
            if (child.dataset.amount) cur.indent = Number(child.dataset.amount);
            walk(child);
            close();
          } else {
            walk(child);
          }
        }
      }
    };
    walk(p);
    close();
    return lines;
  };

  // Pieces of one source line grouped into the line boxes they were set in.
  const lineBoxes = (items, em) => {
    const boxes = [];
    for (const it of items) {
      const last = boxes[boxes.length - 1];
      if (last && Math.abs(across(it.r) - across(last[0].r)) < 0.5 * em) last.push(it);
      else boxes.push([it]);
    }
    return boxes;
  };
  const text = (items) => items.map((i) => i.ch).join("").slice(0, 24);
  const sum = (el, selector, attr) => {
    let total = 0;
    for (let a = el.closest(selector); a; a = a.parentElement?.closest(selector)) total += Number(a.dataset[attr] || 0);
    return total;
  };

  const rootBox = contentBox(root);
  const rootEm = fontSize(root);
  const out = {
    vertical, view, rootEm,
    scroll: { width: de.scrollWidth, height: de.scrollHeight },
    outside: [], starts: [], ends: [], indents: [], containers: [], rubies: [], tcy: [],
    text: { left: Infinity, right: -Infinity, first: null },
    measure: end(rootBox) - start(rootBox),
    block: { start: start(rootBox), end: end(rootBox) },
    page: (() => {
      const cs = getComputedStyle(document.body);
      const side = (s) => parseFloat(cs.getPropertyValue(`padding-${s}`)) + parseFloat(cs.getPropertyValue(`margin-${s}`));
      return { top: side("top"), right: side("right"), bottom: side("bottom"), left: side("left") };
    })(),
  };
  const limit = vertical ? view.height : view.width;

  // Every drawn character of the text: inside the viewport along the line;
  // the extent of the text across lines; the first one.
  const pieces = (node, into) => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) characters(child, into);
      else if (child.nodeType === Node.ELEMENT_NODE && !hidden(child)) {
        if (atomic(child)) {
          const r = child.getBoundingClientRect();
          if (r.width > 0 || r.height > 0) into.push({ ch: child.textContent, r: box(r) });
        } else {
          pieces(child, into);
        }
      }
    }
  };
  const all = [];
  pieces(root, all);
  for (const it of all) {
    if (start(it.r) < -0.5 || end(it.r) > limit + 0.5) out.outside.push({ ch: it.ch, r: it.r });
    out.text.left = Math.min(out.text.left, it.r.left);
    out.text.right = Math.max(out.text.right, it.r.right);
  }
  // Rules and boxes (breaks, ruled paragraphs, images) reach as far as they
  // are drawn.
  for (const el of root.querySelectorAll("*")) {
    const cs = getComputedStyle(el);
    if (el.closest("[hidden]") || cs.display === "none") continue;
    if (cs.borderStyle.split(" ").some((b) => b !== "none") || el.localName === "img") {
      const r = el.getBoundingClientRect();
      out.text.left = Math.min(out.text.left, r.left);
      out.text.right = Math.max(out.text.right, r.right);
    }
  }
  out.outside = out.outside.slice(0, 4).concat(out.outside.length > 4 ? [`… ${out.outside.length} in all`] : []);
  if (all.length) out.text.first = { ch: all[0].ch, r: all[0].r };

  for (const p of root.querySelectorAll("p")) {
    if (p.closest("[hidden], .kirune-title-page")) continue;  // the title page is centred
    const em = fontSize(p);
    const pb = p.getBoundingClientRect();
    const blockEnd = p.closest(".kirune-container-align-end");
    const indentSum = sum(p, ".kirune-container-indent", "amount");
    if (indentSum > 0) {
      out.containers.push({ text: text(sourceLines(p)[0]?.items ?? []), em, amount: indentSum,
                            offset: start(pb) - start(rootBox) });
    }
    for (const line of sourceLines(p)) {
      const boxes = lineBoxes(line.items, em);
      const last = line.items[line.items.length - 1];
      if (blockEnd || line.end !== null) {
        const offset = line.end !== null ? line.end : Number(blockEnd.dataset.offset || 0);
        const ref = line.end !== null ? end(pb) : end(rootBox);
        out.ends.push({ text: text(line.items), em, offset, gap: ref - end(last.r) });
        // The words before a mark in the middle of a line stay at its start.
        if (line.end !== null && line.endAt > 0 && line.endAt < line.items.length && line.indent === null) {
          out.starts.push({ text: text(line.items), em, gap: start(line.items[0].r) - start(pb) });
        }
      } else if (line.indent !== null) {
        for (const b of boxes) {
          out.indents.push({ text: text(b), em, amount: line.indent, gap: start(b[0].r) - start(pb) });
        }
      } else {
        for (const b of boxes) out.starts.push({ text: text(b), em, gap: start(b[0].r) - start(pb) });
      }
    }
  }

  for (const ruby of root.querySelectorAll("ruby")) {
    const rt = ruby.querySelector("rt");
    if (!rt || ruby.closest("[hidden]")) continue;
    const base = [];
    pieces(ruby, base);
    if (base.length === 0) continue;
    const b = {
      left: Math.min(...base.map((i) => i.r.left)), right: Math.max(...base.map((i) => i.r.right)),
      top: Math.min(...base.map((i) => i.r.top)), bottom: Math.max(...base.map((i) => i.r.bottom)),
    };
    const rects = [...rt.getClientRects()];
    if (rects.length !== 1 || lineBoxes(base, fontSize(ruby)).length !== 1) continue;  // split across lines
    out.rubies.push({ base: text(base), reading: rt.textContent, em: fontSize(ruby), baseBox: b, rt: box(rects[0]) });
  }

  for (const cell of root.querySelectorAll(".kirune-tcy")) {
    out.tcy.push({ text: cell.textContent, em: fontSize(cell), rects: [...cell.getClientRects()].map(box) });
  }
  return out;
}

// Runs in the page: marks the n-th emphasis element as the one to draw and
// brings it into view. Returns its glyphs' box and what it is.
function probeEmphasis(n) {
  const all = document.querySelectorAll(".kirune-bouten");
  for (const el of all) el.removeAttribute("data-geometry-probe");
  const el = all[n];
  el.setAttribute("data-geometry-probe", "");
  el.scrollIntoView({ block: "center", inline: "center" });
  const rects = [...el.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
  const r = rects[0];
  const kind = [...el.classList].find((c) => c.startsWith("kirune-bouten-") && c !== "kirune-bouten-left" &&
                                             c !== "kirune-bouten-right")?.slice("kirune-bouten-".length);
  return {
    text: el.textContent, lines: rects.length, kind, left: el.classList.contains("kirune-bouten-left"),
    em: parseFloat(getComputedStyle(el).fontSize),
    box: r ? { x: r.left, y: r.top, width: r.width, height: r.height } : null,
  };
}

// Everything transparent but the probed element; with `no-marks`, the probed
// element without its emphasis marks and lines.
const PROBE_STYLE = `
html.geometry-probe *, html.geometry-probe *::before, html.geometry-probe *::after {
  color: transparent !important; text-emphasis-color: transparent !important;
  text-decoration-color: transparent !important; border-color: transparent !important;
  background: transparent !important; }
html.geometry-probe { background: #fff !important; }
html.geometry-probe img { visibility: hidden !important; }
html.geometry-probe [data-geometry-probe], html.geometry-probe [data-geometry-probe] * {
  color: #000 !important; text-emphasis-color: #000 !important; text-decoration-color: #000 !important; }
html.geometry-probe.no-marks [data-geometry-probe], html.geometry-probe.no-marks [data-geometry-probe] * {
  text-emphasis-style: none !important; text-decoration-line: none !important; }`;

// Runs in a blank page: the centroid of the pixels of `clip` that are
// clearly darker in `withMarks` than in `without` (viewport screenshots, PNG
// in base64), relative to the clip.
async function markCentroid({ withMarks, without, clip }) {
  const pixels = async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = clip.width;
    c.height = clip.height;
    const g = c.getContext("2d");
    g.drawImage(img, -clip.x, -clip.y);
    return g.getImageData(0, 0, clip.width, clip.height).data;
  };
  const a = await pixels(withMarks);
  const b = await pixels(without);
  let count = 0;
  let sx = 0;
  let sy = 0;
  for (let y = 0; y < clip.height; y += 1) {
    for (let x = 0; x < clip.width; x += 1) {
      const i = (y * clip.width + x) * 4;
      if (b[i] - a[i] > 48) {
        count += 1;
        sx += x;
        sy += y;
      }
    }
  }
  return { count, x: count ? sx / count : 0, y: count ? sy / count : 0 };
}

// ---- the checks ----

const checks = new Checks();
const LINE_MARKS = new Set(["wavy-line", "under-line", "double-under-line"]);

async function emphasisChecks(page, decoder, mode) {
  const count = await page.evaluate(() => document.querySelectorAll(".kirune-bouten").length);
  if (count === 0) return;
  await page.addStyleTag({ content: PROBE_STYLE });
  const cdp = await page.context().newCDPSession(page);
  const wrong = [];
  let vertical = false;
  for (let n = 0; n < count; n += 1) {
    await page.evaluate(() => document.documentElement.classList.add("geometry-probe"));
    const probe = await page.evaluate(probeEmphasis, n);
    vertical = await page.evaluate(() => getComputedStyle(document.querySelector(".kirune-text") || document.body)
      .writingMode.startsWith("vertical"));
    if (!probe.box || probe.lines !== 1) continue;  // split across lines
    // Viewport screenshots, as in viewportPng.
    const pad = 1.2 * probe.em;
    const view = page.viewportSize();
    const clip = { x: Math.max(0, Math.floor(probe.box.x - pad)), y: Math.max(0, Math.floor(probe.box.y - pad)) };
    clip.width = Math.min(view.width, Math.ceil(probe.box.x + probe.box.width + pad)) - clip.x;
    clip.height = Math.min(view.height, Math.ceil(probe.box.y + probe.box.height + pad)) - clip.y;
    const withMarks = (await cdp.send("Page.captureScreenshot", { format: "png" })).data;
    await page.evaluate(() => document.documentElement.classList.add("no-marks"));
    const without = (await cdp.send("Page.captureScreenshot", { format: "png" })).data;
    await page.evaluate(() => document.documentElement.classList.remove("no-marks", "geometry-probe"));
    const c = await decoder.evaluate(markCentroid, { withMarks, without, clip });
    // Where the marks are against the middle of the glyphs, across the line.
    const shift = vertical ? clip.x + c.x - (probe.box.x + probe.box.width / 2)
                           : clip.y + c.y - (probe.box.y + probe.box.height / 2);
    let side = "none";
    if (c.count > 0 && Math.abs(shift) > 0.25 * probe.em) {
      side = vertical ? (shift > 0 ? "right" : "left") : (shift < 0 ? "over" : "under");
    }
    // Vertical: the side named. Horizontal: dots over for the right side and
    // under for the left; lines under, as horizontal text draws them.
    const expected = vertical ? (probe.left ? "left" : "right")
                              : LINE_MARKS.has(probe.kind) ? "under" : (probe.left ? "under" : "over");
    if (side !== expected) wrong.push({ text: probe.text, kind: probe.kind, expected, side, pixels: c.count });
  }
  checks.check(mode, "emphasis marks on the side they name", wrong.length === 0, wrong);
}

function geometryChecks(m, mode) {
  const ok = (list, test) => list.filter((x) => !test(x));
  const along = m.vertical ? "height" : "width";
  checks.check(mode, "every line box inside the viewport along the line", m.outside.length === 0, m.outside);
  checks.check(mode, "no scrolling along the lines", m.scroll[along] <= m.view[along] + 1,
               { scroll: m.scroll, view: m.view });
  if (m.vertical) {
    const from = m.page.top;
    const to = m.view.height - m.page.bottom;
    checks.check(mode, "the lines run the viewport's height less the page's margins",
                 Math.abs(m.block.start - from) <= m.rootEm && Math.abs(m.block.end - to) <= m.rootEm,
                 { block: m.block, from, to });
    const margin = m.view.width - m.page.right;
    const first = m.text.first;
    checks.check(mode, "the first column starts at the right margin",
                 first && Math.abs(margin - first.r.right) <= m.rootEm, { margin, first });
    const reach = m.text.right - m.text.left + m.page.left + m.page.right + 2 * m.rootEm;
    checks.check(mode, "the page scrolls only as far as the text reaches",
                 m.scroll.width <= Math.max(reach, m.view.width) + 1, { scroll: m.scroll.width, reach });
  } else {
    const available = m.view.width - m.page.left - m.page.right;
    checks.check(mode, "a measure of about 40em",
                 m.measure <= 40 * m.rootEm + 1 && m.measure >= Math.min(40 * m.rootEm, available) - m.rootEm,
                 { measure: m.measure, em: m.rootEm, available });
  }
  const starts = ok(m.starts, (s) => Math.abs(s.gap) <= 0.5 * s.em);
  checks.check(mode, `lines start at the block start (${m.starts.length})`, starts.length === 0, starts.slice(0, 5));
  const ends = ok(m.ends, (e) => Math.abs(e.gap - e.offset * e.em) <= 0.5 * e.em);
  checks.check(mode, `end-aligned lines end at the block end less their offset (${m.ends.length})`,
               ends.length === 0, ends);
  const indents = ok(m.indents, (i) => Math.abs(i.gap - i.amount * i.em) <= 0.25 * i.em);
  checks.check(mode, `indented lines start N em in (${m.indents.length})`, indents.length === 0, indents);
  const containers = ok(m.containers, (c) => Math.abs(c.offset - c.amount * c.em) <= 0.25 * c.em);
  checks.check(mode, `indented blocks start N em in (${m.containers.length})`, containers.length === 0, containers);
  const rubies = ok(m.rubies, (r) => {
    const mid = m.vertical ? (r.rt.top + r.rt.bottom) / 2 : (r.rt.left + r.rt.right) / 2;
    const [from, to] = m.vertical ? [r.baseBox.top, r.baseBox.bottom] : [r.baseBox.left, r.baseBox.right];
    const beside = m.vertical ? r.rt.left >= r.baseBox.right - 0.1 * r.em : r.rt.bottom <= r.baseBox.top + 0.1 * r.em;
    return beside && mid >= from && mid <= to;
  });
  checks.check(mode, `readings ${m.vertical ? "right of" : "above"} their bases (${m.rubies.length})`,
               rubies.length === 0, rubies);
  const cells = ok(m.tcy, (t) => t.rects.length === 1 &&
                   (!m.vertical || (t.rects[0].bottom - t.rects[0].top <= 1.1 * t.em &&
                                    t.rects[0].right - t.rects[0].left <= 1.3 * t.em)));
  checks.check(mode, `tate-chu-yoko is one ${m.vertical ? "upright " : ""}cell (${m.tcy.length})`,
               cells.length === 0, cells);
}

// The viewport as it shows, through the DevTools protocol (playwright's own
// screenshots of a vertical root show the wrong end of the document).
async function viewportPng(page) {
  const cdp = await page.context().newCDPSession(page);
  const { data } = await cdp.send("Page.captureScreenshot", { format: "png" });
  await cdp.detach();
  return Buffer.from(data, "base64");
}

// `readerMargin`: the screenshot gets the margin a reading system adds (the
// checks measure the document as it is).
async function view(browser, decoder, { name, layout, viewport, open, screenshot, readerMargin }) {
  const mode = `${name} ${layout} ${viewport[0]}x${viewport[1]}`;
  const page = await browser.newPage({ viewport: { width: viewport[0], height: viewport[1] } });
  try {
    await open(page);
    await page.evaluate(() => document.fonts.ready);
    await page.waitForFunction(() => [...document.images].every((img) => img.complete));
    const margin = readerMargin ? await page.addStyleTag({ content: "body { margin: 24px !important; }" }) : null;
    writeFileSync(join(artifacts, screenshot), await viewportPng(page));
    await margin?.evaluate((style) => style.remove());
    geometryChecks(await page.evaluate(measure), mode);
    await emphasisChecks(page, decoder, mode);
  } finally {
    await page.close();
  }
}

// ---- the documents ----

const booksDir = join(artifactRoot, "geometry-books");
execFileSync(makeBooks, [samplesDir, booksDir, "constructs"]);
const texts = readdirSync(samplesDir).filter((f) => f.endsWith(".txt")).sort()
  .map((f) => ({ name: basename(f, ".txt"), file: join(samplesDir, f) }));
texts.push({ name: "constructs", file: join(booksDir, "images", "constructs.txt") });

const books = [];
for (const vertical of [true, false]) {
  const layout = vertical ? "vertical" : "horizontal";
  books.push({ name: "constructs", layout, file: join(booksDir, `constructs-${layout}.epub`) });
  for (const t of texts.filter((x) => x.name !== "constructs")) {
    const file = join(booksDir, `${t.name}-${layout}.epub`);
    execFileSync(kirune, ["epub", ...(vertical ? [] : ["--horizontal"]), "-o", file, t.file], { stdio: "ignore" });
    books.push({ name: t.name, layout, file });
  }
}

const browser = await launchChromium();
try {
  const decoder = await browser.newPage();
  for (const t of texts) {
    for (const layout of ["vertical", "horizontal"]) {
      const args = ["html", "--standalone", ...(layout === "vertical" ? ["--vertical"] : []), t.file];
      const html = execFileSync(kirune, args, { stdio: ["ignore", "pipe", "ignore"] });
      const file = join(artifacts, `${t.name}-${layout}.html`);
      writeFileSync(file, html);
      for (const viewport of PAGE_VIEWPORTS) {
        await view(browser, decoder, {
          name: t.name, layout, viewport, open: (page) => page.goto(pathToFileURL(file).href),
          screenshot: `${t.name}-${layout}-${viewport[0]}x${viewport[1]}.png`,
        });
      }
    }
  }
  for (const book of books) {
    const entries = unzip(readFileSync(book.file));
    const documents = [...entries.keys()].filter((n) => /^OEBPS\/text\d+\.xhtml$/.test(n)).sort();
    for (const doc of documents) {
      const stem = basename(doc, ".xhtml");
      await view(browser, decoder, {
        name: `${book.name}.epub ${stem}`, layout: book.layout, viewport: READER_VIEWPORT,
        open: async (page) => {
          await serveBook(page, entries);
          await page.goto(`${BOOK_ORIGIN}${doc}`);
        },
        screenshot: `${book.name}-epub-${book.layout}-${stem}.png`, readerMargin: true,
      });
    }
  }
} finally {
  await browser.close();
}
checks.finish();
