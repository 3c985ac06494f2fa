// Loads the standalone page of a sample with every construct in headless
// Chromium, horizontally and vertically, checks the computed style of each
// construct, and keeps screenshots as artifacts. Then loads the first text
// document of a generated EPUB with every construct, in both layouts, served
// from the archive as XHTML, and checks its headings, its image and its
// writing mode. Last, a vertical page of every family of lenient reading's
// wider vocabulary: their computed styles, and a screenshot for the README.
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

  // Every family of lenient reading's wider vocabulary on a vertical page,
  // from the text make_books writes beside its illustrations.
  {
    const mode = "vocabulary vertical";
    const source = join(booksDir, "images", "vocabulary.txt");
    const file = join(artifacts, "vocabulary-vertical.html");
    writeFileSync(file, execFileSync(kirune, ["html", "--standalone", "--vertical", source], { stdio: ["ignore", "pipe", "ignore"] }));
    // Wide enough for the screenshot to reach the illustrations.
    const page = await browser.newPage({ viewport: { width: 2400, height: 900 } });
    await page.goto(pathToFileURL(file).href);
    await page.evaluate(() => document.fonts.ready);
    await page.waitForFunction(() => [...document.images].every((img) => img.complete));
    const s = await page.evaluate(() => {
      const cs = (sel) => {
        const el = document.querySelector(sel);
        return el ? getComputedStyle(el) : null;
      };
      const rect = (sel) => document.querySelector(sel)?.getBoundingClientRect().toJSON() ?? null;
      const body = parseFloat(cs(".kirune-text p").fontSize);
      const size = (sel) => parseFloat(cs(sel)?.fontSize) / body;
      return {
        body,
        bold: cs(".kirune-bold")?.fontWeight,
        italic: cs("span.kirune-italic")?.fontStyle,
        gothic: cs(".kirune-gothic")?.fontFamily,
        larger2: size(".kirune-larger-2"), larger5: size(".kirune-larger-5"),
        smaller1: size(".kirune-smaller-1"), smaller3: size(".kirune-smaller-3"),
        sup: cs(".kirune-superscript")?.verticalAlign, sub: cs(".kirune-subscript")?.verticalAlign,
        smallRight: size(".kirune-small-right"), small: size(".kirune-small"),
        rightOfLine: rect("span.kirune-small-right")?.left - rect("span.kirune-small-left")?.left,
        horizontal: [cs("span.kirune-horizontal")?.writingMode, cs("span.kirune-horizontal")?.display,
                     cs("div.kirune-horizontal")?.writingMode],
        tcy: cs(".kirune-tcy")?.textCombineUpright,
        boutenCross: cs(".kirune-bouten-cross")?.textEmphasisStyle,
        box: cs("span.kirune-keigakomi")?.borderTopStyle,
        runIn: { weight: cs(".kirune-heading-run-in")?.fontWeight, id: document.querySelector(".kirune-heading-run-in")?.id },
        window: cs(".kirune-heading-window")?.float,
        contents: [...document.querySelectorAll(".kirune-contents a")].map((a) => a.textContent),
        // in the element's own em
        hanging: [parseFloat(cs(".kirune-hanging-indent")?.paddingTop) / parseFloat(cs(".kirune-hanging-indent")?.fontSize),
                  parseFloat(cs(".kirune-hanging-indent")?.textIndent) / parseFloat(cs(".kirune-hanging-indent")?.fontSize)],
        lineLength: parseFloat(cs(".kirune-line-length")?.maxHeight) / parseFloat(cs(".kirune-line-length")?.fontSize),
        noteLeft: cs(".kirune-note-left")?.rubyPosition,
        noteRt: size(".kirune-note rt"),
        figure: (() => {
          const img = document.querySelector(".kirune-figure img");
          return img ? { natural: img.naturalWidth, width: img.getBoundingClientRect().width, alt: img.alt } : null;
        })(),
        caption: document.querySelector("figcaption.kirune-caption")?.textContent,
        missing: document.querySelector(".kirune-sashie-missing")?.textContent,
        centre: { display: cs(".kirune-page-centre")?.display, width: rect(".kirune-page-centre")?.width,
                  screen: window.innerWidth },
        editorNote: document.querySelector(".kirune-editor-note[title]")?.title,
        hiddenShown: [...document.querySelectorAll(".kirune-annotation")].reduce((n, e) => n + e.getClientRects().length, 0),
        text: document.querySelector(".kirune-text").textContent,
      };
    });
    check(mode, "bold", s.bold === "700", s.bold);
    check(mode, "italic is oblique in vertical text", s.italic?.startsWith("oblique"), s.italic);
    check(mode, "gothic is a sans-serif stack", s.gothic?.includes("sans-serif"), s.gothic);
    check(mode, "sizes step up and down", s.larger5 > s.larger2 && s.larger2 > 1 && s.smaller3 < s.smaller1 && s.smaller1 < 1,
          [s.larger2, s.larger5, s.smaller1, s.smaller3]);
    check(mode, "superscript and subscript", s.sup === "super" && s.sub === "sub", [s.sup, s.sub]);
    check(mode, "small writing is small", s.smallRight < 1 && s.small < 1, [s.smallRight, s.small]);
    check(mode, "right small writing stands right of the left one", s.rightOfLine > 0, s.rightOfLine);
    check(mode, "horizontal inside vertical text",
          s.horizontal[0] === "horizontal-tb" && s.horizontal[1] === "inline-block" && s.horizontal[2] === "horizontal-tb",
          s.horizontal);
    check(mode, "tate-chu-yoko upright", s.tcy === "all", s.tcy);
    check(mode, "×傍点 is the cross emphasis", s.boutenCross === "\"×\"", s.boutenCross);
    check(mode, "inline box", s.box === "solid", s.box);
    check(mode, "run-in heading is bold with an anchor", s.runIn.weight === "700" && s.runIn.id.startsWith("kirune-heading-"), s.runIn);
    check(mode, "window heading floats", s.window && s.window !== "none", s.window);
    check(mode, "run-in and window headings in the contents",
          ["一", "窓", "同行の塊"].every((l) => s.contents.includes(l)), s.contents);
    check(mode, "hanging indent: 4em, first line 2em back", Math.abs(s.hanging[0] - 4) < 0.01 && Math.abs(s.hanging[1] + 2) < 0.01, s.hanging);
    check(mode, "line length of 20em", Math.abs(s.lineLength - 20) < 0.01, s.lineLength);
    check(mode, "left note under the line", s.noteLeft === "under", s.noteLeft);
    check(mode, "note text is small", s.noteRt < 1, s.noteRt);
    check(mode, "figure with its size", s.figure?.natural === 32 && Math.abs(s.figure.width - 64) < 0.5 && s.figure.alt === "挿絵", s.figure);
    check(mode, "figure caption", s.caption === "港の景", s.caption);
    check(mode, "missing image named", s.missing === "挿絵（missing.jpg）", s.missing);
    check(mode, "centred page fills the screen across its lines", s.centre.display === "flex" && s.centre.width >= s.centre.screen - 1, s.centre);
    check(mode, "editor's note on its target", s.editorNote === "社", s.editorNote);
    check(mode, "annotations hidden", s.hiddenShown === 0, s.hiddenShown);
    check(mode, "repetition marks as characters", s.text.includes("いよ〳〵ますます〴〵") && !s.text.includes("／＼"), "");
    const cdp = await page.context().newCDPSession(page);
    const { data } = await cdp.send("Page.captureScreenshot", { format: "png" });
    await cdp.detach();
    writeFileSync(join(artifacts, "vocabulary-vertical.png"), Buffer.from(data, "base64"));
    await page.close();
  }
} finally {
  await browser.close();
}
checks.finish();
