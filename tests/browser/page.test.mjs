// Loads the standalone page of a sample with every construct in headless
// Chromium, horizontally and vertically, checks the computed style of each
// construct, and keeps screenshots as artifacts. Then loads the first text
// document of a generated EPUB with every construct, in both layouts, served
// from the archive as XHTML, and checks its headings, its image and its
// writing mode.
//
//   node page.test.mjs KIRUNE_BINARY SAMPLE ARTIFACT_DIR MAKE_BOOKS SAMPLES_DIR
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { Checks, launchChromium, serveBook, unzip, BOOK_ORIGIN } from "./common.mjs";

const [kirune, sample, artifacts, makeBooks, samplesDir] = process.argv.slice(2);
if (!kirune || !sample || !artifacts || !makeBooks || !samplesDir) {
  console.error("usage: node page.test.mjs KIRUNE_BINARY SAMPLE ARTIFACT_DIR MAKE_BOOKS SAMPLES_DIR");
  process.exit(2);
}

mkdirSync(artifacts, { recursive: true });

const checks = new Checks();
const check = checks.check.bind(checks);

const browser = await launchChromium();
try {
  for (const vertical of [false, true]) {
    const mode = vertical ? "vertical" : "horizontal";
    const args = ["html", "--standalone", "--title", "見本帳"];
    if (vertical) args.push("--vertical");
    const page_html = execFileSync(kirune, [...args, sample]);
    const file = join(artifacts, `${mode}.html`);
    writeFileSync(file, page_html);

    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await page.goto(pathToFileURL(file).href);
    const s = await page.evaluate(() => {
      const style = (sel) => {
        const el = document.querySelector(sel);
        return el ? getComputedStyle(el) : null;
      };
      const pick = (sel, props) => {
        const cs = style(sel);
        if (!cs) return null;
        return Object.fromEntries(props.map((p) => [p, cs.getPropertyValue(p)]));
      };
      const rect = (sel) => {
        const el = document.querySelector(sel);
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
      };
      const styles = {};
      for (const name of ["goma", "white-sesame", "circle", "white-circle", "double-circle", "janome", "cross",
                          "white-triangle", "wavy-line", "under-line", "double-under-line"]) {
        styles[name] = pick(`.kirune-bouten-${name}`, ["text-emphasis-style", "text-decoration-line",
                                                        "text-decoration-style"]);
      }
      return {
        writingMode: getComputedStyle(document.querySelector(".kirune-text")).writingMode,
        bouten: styles,
        left: pick(".kirune-bouten-left", ["text-emphasis-position"]),
        right: pick(".kirune-bouten-goma", ["text-emphasis-position"]),
        tcy: pick(".kirune-tcy", ["text-combine-upright"]),
        rt: pick("rt", ["font-size"]),
        body: pick(".kirune-text p", ["font-size"]),
        pageBreak: pick(".kirune-page-break", ["border-top-style", "border-right-style"]),
        sectionBreak: pick(".kirune-section-break", ["border-top-style", "border-right-style"]),
        keigakomi: pick(".kirune-container-keigakomi", ["border-top-width", "border-top-style"]),
        warichu: pick(".kirune-warichu", ["font-size", "display"]),
        kaeriten: pick(".kirune-kaeriten", ["font-size", "vertical-align"]),
        // The sample's one gaiji that no table resolves (others depend on the
        // build's description table).
        gaijiUnresolved: pick('.kirune-gaiji[data-description="見つからない字"]', ["border-top-style"]),
        gaijiDescription: document.querySelector('.kirune-gaiji[data-description="見つからない字"]')?.textContent,
        annotationShown: document.querySelector(".kirune-annotation")?.getClientRects().length ?? -1,
        indentLine: pick(".kirune-line-indent-3", ["padding-inline-start"]),
        containerIndent: pick(".kirune-container-indent", ["padding-inline-start"]),
        containerAlignEnd: pick(".kirune-container-align-end", ["text-align"]),
        alignEndLine: pick(".kirune-line-align-end", ["text-align"]),
        alignEndOffset: pick(".kirune-line-align-end-2", ["padding-inline-end"]),
        indentedParagraph: rect(".kirune-container-indent p"),
        plainParagraph: rect(".kirune-text > p"),
      };
    });

    check(mode, "writing mode", s.writingMode === (vertical ? "vertical-rl" : "horizontal-tb"), s.writingMode);
    const expectEmphasis = {
      // Chromium drops the default "filled" keyword when it serializes.
      goma: "sesame", "white-sesame": "open sesame", circle: "circle",
      "white-circle": "open circle", "double-circle": "double-circle", janome: "open double-circle",
      cross: "\"×\"", "white-triangle": "open triangle",
    };
    for (const [name, value] of Object.entries(expectEmphasis)) {
      check(mode, `bouten ${name} emphasis`, s.bouten[name]?.["text-emphasis-style"] === value, s.bouten[name]);
    }
    check(mode, "bouten wavy line", s.bouten["wavy-line"]?.["text-decoration-style"] === "wavy", s.bouten["wavy-line"]);
    check(mode, "bouten under line", s.bouten["under-line"]?.["text-decoration-line"] === "underline", s.bouten["under-line"]);
    check(mode, "bouten double line", s.bouten["double-under-line"]?.["text-decoration-style"] === "double",
          s.bouten["double-under-line"]);
    check(mode, "bouten sides differ", s.left?.["text-emphasis-position"] !== s.right?.["text-emphasis-position"],
          [s.left, s.right]);
    check(mode, "tate-chu-yoko upright", s.tcy?.["text-combine-upright"] === "all", s.tcy);
    check(mode, "ruby text is small", parseFloat(s.rt?.["font-size"]) < parseFloat(s.body?.["font-size"]), [s.rt, s.body]);
    check(mode, "page break drawn", s.pageBreak?.["border-top-style"] === "dashed" || s.pageBreak?.["border-right-style"] === "dashed", s.pageBreak);
    check(mode, "section break drawn", s.sectionBreak?.["border-top-style"] === "double" || s.sectionBreak?.["border-right-style"] === "double", s.sectionBreak);
    check(mode, "keigakomi border", s.keigakomi?.["border-top-style"] === "solid" && parseFloat(s.keigakomi["border-top-width"]) > 0, s.keigakomi);
    check(mode, "warichu small inline block", s.warichu?.display === "inline-block" && parseFloat(s.warichu["font-size"]) < parseFloat(s.body["font-size"]), s.warichu);
    check(mode, "kaeriten small", parseFloat(s.kaeriten?.["font-size"]) < parseFloat(s.body["font-size"]), s.kaeriten);
    check(mode, "unresolved gaiji distinct", s.gaijiUnresolved?.["border-top-style"] === "dotted", s.gaijiUnresolved);
    check(mode, "unresolved gaiji keeps its description", s.gaijiDescription === "見つからない字", s.gaijiDescription);
    check(mode, "generic annotation hidden", s.annotationShown === 0, s.annotationShown);
    check(mode, "single-line indent of 3em", parseFloat(s.indentLine?.["padding-inline-start"]) === 3 * parseFloat(s.body["font-size"]), s.indentLine);
    check(mode, "indent container padded by 2em", parseFloat(s.containerIndent?.["padding-inline-start"]) === 2 * parseFloat(s.body["font-size"]), s.containerIndent);
    const offset = vertical ? s.indentedParagraph.top - s.plainParagraph.top : s.indentedParagraph.left - s.plainParagraph.left;
    check(mode, "indented paragraph is offset", offset > 1.5 * parseFloat(s.body["font-size"]), [s.indentedParagraph, s.plainParagraph]);
    check(mode, "align-end container aligned to the end", s.containerAlignEnd?.["text-align"] === "end", s.containerAlignEnd);
    check(mode, "align-end line aligned to the end", s.alignEndLine?.["text-align"] === "end", s.alignEndLine);
    check(mode, "align-end offset in em", parseFloat(s.alignEndOffset?.["padding-inline-end"]) === 2 * parseFloat(s.body["font-size"]), s.alignEndOffset);

    await page.screenshot({ path: join(artifacts, `${mode}.png`), fullPage: !vertical });
    await page.close();
  }

  // The EPUB: its first text document, served from the archive under a
  // made-up origin so that the stylesheet and image resolve as in a reader.
  const booksDir = join(artifacts, "books");
  execFileSync(makeBooks, [samplesDir, booksDir, "constructs"]);
  for (const vertical of [true, false]) {
    const mode = vertical ? "epub vertical" : "epub horizontal";
    const entries = unzip(readFileSync(join(booksDir, `constructs-${vertical ? "vertical" : "horizontal"}.epub`)));
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await serveBook(page, entries);
    await page.goto(`${BOOK_ORIGIN}OEBPS/text0001.xhtml`);
    await page.waitForFunction(() => [...document.images].every((img) => img.complete));
    const s = await page.evaluate(() => {
      const body = parseFloat(getComputedStyle(document.querySelector("p")).fontSize);
      const headings = [...document.querySelectorAll("h2, h3, h4")].map((h) => ({
        tag: h.localName, text: h.textContent, id: h.id,
        display: getComputedStyle(h).display, size: parseFloat(getComputedStyle(h).fontSize),
      }));
      const img = document.querySelector(".kirune-sashie img");
      const r = img ? img.getBoundingClientRect() : null;
      return {
        contentType: document.contentType,
        parserError: document.getElementsByTagName("parsererror").length,
        writingMode: getComputedStyle(document.documentElement).writingMode,
        body, headings,
        image: img ? { natural: img.naturalWidth, width: r.width, height: r.height } : null,
        missing: document.querySelector(".kirune-sashie-missing")?.textContent,
      };
    });
    check(mode, "served as XHTML and parsed", s.contentType === "application/xhtml+xml" && s.parserError === 0, s.contentType);
    check(mode, "writing mode", s.writingMode === (vertical ? "vertical-rl" : "horizontal-tb"), s.writingMode);
    check(mode, "headings are heading elements",
          s.headings.length >= 2 && s.headings[0].tag === "h2" && s.headings[0].text === "第一章　始まり" &&
          s.headings[0].id === "kirune-heading-1" && s.headings.some((h) => h.tag === "h3" && h.text === "第一節"),
          s.headings);
    check(mode, "headings stand out", s.headings.every((h) => h.display === "block" && h.size > s.body), s.headings);
    check(mode, "the image has a size", s.image && s.image.natural === 32 && s.image.width > 0 && s.image.height > 0, s.image);
    check(mode, "a missing image is named", s.missing === "挿絵（missing.png）", s.missing);
    // A reading system adds its own margins; the screenshot gets some too.
    await page.addStyleTag({ content: "body { margin: 24px !important; }" });
    await page.screenshot({ path: join(artifacts, `${vertical ? "epub-vertical" : "epub-horizontal"}.png`), fullPage: true });
    await page.close();
  }
} finally {
  await browser.close();
}
checks.finish();
