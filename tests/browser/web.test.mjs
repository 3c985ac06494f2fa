// Drives the web page (the wasm preset's build/wasm/web) in headless
// Chromium, served from 127.0.0.1, and holds it to the command: the typed
// text's findings are `kirune check`'s, the downloads are `kirune epub`,
// `kirune html --standalone --vertical` and `kirune text` on the same text,
// byte for byte; a zip's illustration shows in the preview; bad files give a
// message; no request leaves the page's own server. Then the page is opened
// from file:// and renders there too. Prints the WebAssembly/native time
// ratio for parsing and rendering a 1 MB text (a figure, not a check).
//
//   node web.test.mjs KIRUNE_BINARY WEB_DIR SAMPLES_DIR ARTIFACT_DIR
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { pathToFileURL } from "node:url";
import { Checks, launchChromium } from "./common.mjs";

const [kirune, webDir, samplesDir, artifacts] = process.argv.slice(2);
if (!kirune || !webDir || !samplesDir || !artifacts) {
  console.error("usage: node web.test.mjs KIRUNE_BINARY WEB_DIR SAMPLES_DIR ARTIFACT_DIR");
  process.exit(2);
}
if (!existsSync(join(webDir, "index.html")) || !existsSync(join(webDir, "app.js"))) {
  console.log(`skipped: the web page is not built in ${webDir} (emcmake cmake --preset wasm && cmake --build --preset wasm)`);
  process.exit(77);
}
mkdirSync(artifacts, { recursive: true });

const EPOCH = 1700000000;
// One fault: the target of the second emphasis does not stand before it.
const SAMPLE = [
  "猫の記",
  "山田太郎",
  "",
  "｜吾輩《わがはい》は猫である。名前はまだ無い。",
  "どこで生れたかとんと見当がつかぬ。［＃「見当」に傍点］",
  "何でも薄暗い所で［＃「存在しない」に傍点］泣いていた事だけは記憶している。",
  "",
].join("\n");

const run = (args, input, env = {}) =>
  execFileSync(kirune, args, { input, env: { ...process.env, ...env }, maxBuffer: 1 << 28 });

const checks = new Checks();
const check = checks.check.bind(checks);

// ---- A static server on 127.0.0.1 for the page's folder.
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json" };
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
  const file = join(webDir, path === "/" ? "index.html" : path);
  if (!existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "content-type": types[extname(file)] || "application/octet-stream" }).end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// Every request that is not the page's own file is refused and counted.
async function guard(context, allowed) {
  const refused = [];
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (allowed(url)) return route.continue();
    refused.push(url);
    return route.abort();
  });
  return refused;
}

async function waitForRender(page, previous = -1) {
  await page.waitForFunction((n) => {
    const doc = document.getElementById("preview").contentDocument;
    return window.kiruneRenders > n && doc && doc.body && doc.body.childElementCount > 0;
  }, previous, { timeout: 60000 });
  return page.evaluate(() => window.kiruneRenders);
}

const browser = await launchChromium();
try {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 800 } });
  const refused = await guard(context, (url) => url.startsWith(origin + "/") || url.startsWith("blob:") ||
    url.startsWith("data:") || url === "about:srcdoc");
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${origin}/index.html?epoch=${EPOCH}`);
  let renders = await waitForRender(page);

  // ---- Typing.
  await page.click(".cm-content");
  await page.keyboard.insertText(SAMPLE);
  await page.waitForFunction((n) => window.kiruneRenders > n &&
    document.querySelectorAll("#findings li").length > 0, renders, { timeout: 60000 });
  renders = await page.evaluate(() => window.kiruneRenders);
  const typed = await page.evaluate(() => window.kiruneEditor.state.doc.toString());
  check("typing", "the editor holds the typed text", typed === SAMPLE, typed);
  const preview = await page.evaluate(() => {
    const doc = document.getElementById("preview").contentDocument;
    const rt = doc.querySelector("ruby rt");
    const text = doc.querySelector("main, article, section, p") || doc.body;
    return {
      rt: rt ? rt.textContent : null,
      writingMode: doc.defaultView.getComputedStyle(text).writingMode,
    };
  });
  check("typing", "the preview shows the ruby", preview.rt === "わがはい", preview);
  check("typing", "the preview is vertical", preview.writingMode === "vertical-rl", preview);

  const shown = await page.$$eval("#findings li", (lis) => lis.map((li) => ({
    line: Number(li.dataset.line), column: Number(li.dataset.column), message: li.dataset.message })));
  const expected = JSON.parse(run(["check", "--format", "json", "-"], SAMPLE).toString()).data
    .map((f) => ({ line: f.line, column: f.column, message: f.message }));
  check("typing", "the findings list is kirune check's", JSON.stringify(shown) === JSON.stringify(expected),
    { shown, expected });
  check("typing", "the text has one finding", expected.length === 1, expected);
  const marks = await page.evaluate(() => ({
    underlines: document.querySelectorAll(".cm-lintRange").length,
    gutter: document.querySelectorAll(".cm-lint-marker").length,
  }));
  check("typing", "the finding is underlined and marked in the gutter", marks.underlines >= 1 && marks.gutter >= 1, marks);

  await page.click("#findings li");
  const cursor = await page.evaluate(() => {
    const s = window.kiruneEditor.state;
    const head = s.selection.main.head;
    const line = s.doc.lineAt(head);
    return { line: line.number, column: [...s.doc.sliceString(line.from, head)].length + 1 };
  });
  check("typing", "clicking the finding moves the cursor to it",
    cursor.line === expected[0].line && cursor.column === expected[0].column, cursor);

  await page.screenshot({ path: join(artifacts, "web.png") });

  // ---- Downloads, against the command on the same text. The file is named
  // kirune.txt: the page's fallback title for a typed text is "kirune", as
  // the command's is for standard input, which `kirune epub` cannot read.
  const sampleFile = join(artifacts, "kirune.txt");
  writeFileSync(sampleFile, SAMPLE);
  const nativeBook = (...args) => {
    const out = join(artifacts, "native.epub");
    run(["epub", ...args, "-o", out, sampleFile], undefined, { SOURCE_DATE_EPOCH: String(EPOCH) });
    return readFileSync(out);
  };
  const download = async (button) => {
    const [d] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
    return readFileSync(await d.path());
  };
  const epub = await download("#download-epub");
  const nativeEpub = nativeBook();
  check("download", "the EPUB's bytes are kirune epub's", Buffer.compare(epub, nativeEpub) === 0,
    { web: epub.length, native: nativeEpub.length });
  const pageFile = await download("#download-page");
  const nativePage = run(["html", "--standalone", "--vertical", "-"], SAMPLE);
  check("download", "the page is kirune html --standalone --vertical's", Buffer.compare(pageFile, nativePage) === 0,
    { web: pageFile.length, native: nativePage.length });
  const textFile = await download("#download-text");
  const nativeText = run(["text", "-"], SAMPLE);
  check("download", "the plain text is kirune text's", Buffer.compare(textFile, nativeText) === 0,
    { web: textFile.toString(), native: nativeText.toString() });

  await page.fill("#title", "別の題");
  await page.fill("#author", "別の人");
  const titled = await download("#download-epub");
  const nativeTitled = nativeBook("--title", "別の題", "--author", "別の人");
  check("download", "title and author reach the EPUB as --title and --author", Buffer.compare(titled, nativeTitled) === 0,
    { web: titled.length, native: nativeTitled.length });
  await page.fill("#title", "");
  await page.fill("#author", "");

  // ---- The horizontal toggle, and the preview kept near the edited line.
  renders = await page.evaluate(() => window.kiruneRenders);
  await page.check("#horizontal");
  renders = await waitForRender(page, renders);
  const horizontal = await page.evaluate(() => {
    const doc = document.getElementById("preview").contentDocument;
    return doc.defaultView.getComputedStyle(doc.querySelector("main, article, section, p") || doc.body).writingMode;
  });
  check("preview", "the toggle makes the preview horizontal", horizontal === "horizontal-tb", horizontal);
  await page.uncheck("#horizontal");
  renders = await waitForRender(page, renders);
  const long = Array.from({ length: 400 }, (_, i) => `第${i + 1}段の文です。とりとめもない話が続きます。`).join("\n");
  await page.evaluate((text) => {
    const v = window.kiruneEditor;
    v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: text } });
  }, long);
  renders = await waitForRender(page, renders);
  await page.evaluate(() => {
    const v = window.kiruneEditor;
    v.dispatch({ selection: { anchor: v.state.doc.length }, scrollIntoView: true });
    v.focus();
  });
  await page.keyboard.type("目印");
  await page.waitForFunction((n) => {
    const doc = document.getElementById("preview").contentDocument;
    return window.kiruneRenders > n && doc.body.textContent.includes("目印");
  }, renders, { timeout: 60000 });
  renders = await page.evaluate(() => window.kiruneRenders);
  const near = await page.evaluate(() => {
    const frame = document.getElementById("preview");
    const doc = frame.contentDocument;
    const walk = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      if (!n.data.includes("目印")) continue;
      const r = n.parentElement.getBoundingClientRect();
      const w = doc.defaultView;
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: w.innerWidth, height: w.innerHeight };
    }
    return null;
  });
  check("preview", "the preview shows the edited line, at the end of a long text",
    near && near.right > 0 && near.left < near.width && near.bottom > 0 && near.top < near.height, near);

  // ---- Opening a zip with an illustration.
  const zipPath = join(artifacts, "illustrated.zip");
  execFileSync("python3", ["-c", `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("book/挿絵入り.txt", "挿絵の話\\n\\n本文です。\\n［＃挿絵（fig1.png）入る］\\n".encode("cp932"))
    z.write(sys.argv[2], "book/fig1.png")
`, zipPath, join(samplesDir, "fig1.png")]);
  await page.setInputFiles("#open", zipPath);
  await page.waitForFunction(() => {
    const doc = document.getElementById("preview").contentDocument;
    const img = doc && doc.querySelector("img");
    return img && img.complete && img.naturalWidth > 0;
  }, null, { timeout: 60000 });
  const opened = await page.evaluate(() => ({
    text: window.kiruneEditor.state.doc.toString(),
    status: document.getElementById("status").textContent,
  }));
  check("zip", "the CP932 text member is opened", opened.text.includes("本文です。"), opened);
  check("zip", "the illustration shows in the preview", true, null);

  // ---- A file with an invalid byte: the findings are kirune check's on the
  // file, the invalid sequence among them.
  const flawed = join(artifacts, "flawed.txt");
  writeFileSync(flawed, Buffer.concat([Buffer.from("猫の記\n山田太郎\n\n本文"), Buffer.from([0xff]),
    Buffer.from("です。［＃「無い」に傍点］\n")]));
  renders = await page.evaluate(() => window.kiruneRenders);
  await page.setInputFiles("#open", flawed);
  await page.waitForFunction((n) => window.kiruneRenders > n &&
    window.kiruneEditor.state.doc.toString().includes("本文"), renders, { timeout: 60000 });
  renders = await page.evaluate(() => window.kiruneRenders);
  const listed = await page.$$eval("#findings li", (lis) => lis.map((li) => ({
    line: Number(li.dataset.line), column: Number(li.dataset.column), message: li.dataset.message })));
  let checked = "";
  try {
    checked = execFileSync(kirune, ["check", "--format", "json", flawed], { stdio: ["ignore", "pipe", "ignore"] }).toString();
  } catch (e) {
    checked = e.stdout.toString();  // 1: the file has errors
  }
  const fromCheck = JSON.parse(checked).data.map((f) => ({ line: f.line, column: f.column, message: f.message }));
  check("findings", "an opened file's findings, its invalid byte among them, are kirune check's",
    fromCheck.length === 2 && JSON.stringify(listed) === JSON.stringify(fromCheck), { listed, fromCheck });

  // ---- Bad files give a message and leave the page working.
  const badFiles = [
    ["binary.txt", Buffer.from([0, 1, 2, 255, 254, 0, 7, 8, 0, 0, 13, 200])],
    ["broken.zip", Buffer.from("PK\x03\x04 not really a zip")],
  ];
  for (const [name, bytes] of badFiles) {
    const file = join(artifacts, name);
    writeFileSync(file, bytes);
    await page.setInputFiles("#open", file);
    await page.waitForFunction(() => document.getElementById("status").classList.contains("error"), null,
      { timeout: 30000 });
    const status = await page.evaluate(() => {
      const s = document.getElementById("status");
      const text = s.textContent;
      s.className = "";
      return text;
    });
    check("bad input", `${name} gives a message`, status.startsWith(name + ":"), status);
  }
  // A text over the live limit is previewed only on request.
  const big = "あ".repeat(100) + "\n";
  await page.evaluate((line) => {
    const v = window.kiruneEditor;
    v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: line.repeat(25000) } });
  }, big);
  await page.waitForFunction(() => !document.getElementById("message").hidden, null, { timeout: 30000 });
  const message = await page.evaluate(() => document.getElementById("message").textContent);
  check("bad input", "a text over the live limit waits for a request", message.includes("Render now"), message);
  const before = await page.evaluate(() => window.kiruneRenders);
  await page.click("#message button");
  await waitForRender(page, before);
  const shownPart = await page.evaluate(() => ({
    message: document.getElementById("message").textContent,
    paragraphs: document.getElementById("preview").contentDocument.body.textContent.split("あ".repeat(100)).length - 1,
  }));
  check("bad input", "the large text renders on request, the preview a part of it",
    /^The preview shows lines [\d,]+–25,001 of 25,001\./.test(shownPart.message) && shownPart.paragraphs > 100 &&
    shownPart.paragraphs < 25000, shownPart);

  // ---- Speed: parsing and rendering 1 MB, in the page's worker and natively.
  const mb = readFileSync(join(samplesDir, "every-construct.txt"), "utf8");
  const oneMb = mb.repeat(Math.ceil((1 << 20) / Buffer.byteLength(mb)));
  const webMs = await page.evaluate(async (text) => {
    const times = [];
    for (let i = 0; i < 3; i++) times.push(await window.kiruneTime(text));
    return Math.min(...times);
  }, oneMb);
  const nativeMs = Math.min(...[0, 1, 2].map(() => {
    const t0 = process.hrtime.bigint();
    run(["html", "--standalone", "--vertical", "-"], oneMb);
    return Number(process.hrtime.bigint() - t0) / 1e6;
  }));
  console.log(`speed: ${(Buffer.byteLength(oneMb) / 1e6).toFixed(2)} MB parse + page: wasm ${webMs.toFixed(0)} ms, ` +
    `native ${nativeMs.toFixed(0)} ms (process included), ratio ${(webMs / nativeMs).toFixed(2)}`);

  check("network", "no request left the page's own server", refused.length === 0, refused);
  check("page", "no script error", errors.length === 0, errors);
  await context.close();

  // ---- From file://.
  const local = await browser.newContext();
  const localRefused = await guard(local, (url) => url.startsWith("file:") || url.startsWith("blob:") ||
    url.startsWith("data:") || url === "about:srcdoc");
  const filePage = await local.newPage();
  await filePage.goto(pathToFileURL(join(webDir, "index.html")).href);
  const r = await waitForRender(filePage);
  await filePage.click(".cm-content");
  await filePage.keyboard.insertText(SAMPLE);
  await waitForRender(filePage, r);
  await filePage.waitForFunction(() => {
    const doc = document.getElementById("preview").contentDocument;
    return doc && doc.querySelector("ruby rt");
  }, null, { timeout: 60000 });
  check("file://", "the page renders when opened from a folder", true, null);
  check("file://", "no request left the folder", localRefused.length === 0, localRefused);
  await local.close();
} finally {
  await browser.close();
  server.close();
}
checks.finish();
