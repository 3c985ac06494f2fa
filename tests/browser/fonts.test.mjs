// Every character the standalone page and the EPUB set, for every sample and
// for the generated book with every construct, has a glyph in a font of the
// stack the stylesheets name for it, as fontconfig sees the installed fonts
// (`fc-list ':charset=HEX' family`): the text in the mincho stack of the
// page's and the book's body; notes (unresolved gaiji descriptions, missing
// illustrations) also in the gothic stack of their rules; and the marks the
// browser draws from the font (emphasis marks, warichu parentheses).
//
//   node fonts.test.mjs KIRUNE_BINARY MAKE_BOOKS SAMPLES_DIR STYLESHEET_DIR ARTIFACT_DIR
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Checks, unzip } from "./common.mjs";

const [kirune, makeBooks, samplesDir, cssDir, artifacts] = process.argv.slice(2);
if (!kirune || !makeBooks || !samplesDir || !cssDir || !artifacts) {
  console.error("usage: node fonts.test.mjs KIRUNE_BINARY MAKE_BOOKS SAMPLES_DIR STYLESHEET_DIR ARTIFACT_DIR");
  process.exit(2);
}
try {
  execFileSync("fc-list", ["--version"], { stdio: "ignore" });
} catch {
  console.log("skipped: fc-list is not installed (apt-get install fontconfig)");
  process.exit(77);
}
const checks = new Checks();

// ---- the stacks, from the stylesheets ----

const css = ["kirune.css", "reader.css"].map((f) => readFileSync(join(cssDir, f), "utf8")).join("\n")
  .replace(/\/\*[\s\S]*?\*\//g, "");
// The font-family of the rule whose selector list holds `selector`.
function stackOf(selector) {
  for (const rule of css.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    if (!rule[1].split(",").map((s) => s.trim()).includes(selector)) continue;
    const decl = /font-family\s*:\s*([^;]+)/.exec(rule[2]);
    if (decl) return decl[1].split(",").map((f) => f.trim().replace(/^"|"$/g, ""));
  }
  return null;
}
const GENERIC = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"]);
const stacks = {
  page: stackOf(".kirune-page"),
  book: stackOf(".kirune-book body"),
  description: stackOf(".kirune-gaiji[data-description]"),
  placeholder: stackOf(".kirune-sashie-missing"),
};
for (const [name, stack] of Object.entries(stacks)) {
  checks.check("stylesheets", `a font stack for ${name}`, stack && stack.some((f) => !GENERIC.has(f)), stack);
}

// ---- the characters ----

const decode = (s) => s.replace(/&(lt|gt|amp|quot|#39|apos);/g, (_, e) =>
  ({ lt: "<", gt: ">", amp: "&", quot: "\"", "#39": "'", apos: "'" })[e]);
// The words of a document's body (what is typeset; the <title> is not).
const words = (html) => decode(html.replace(/^[\s\S]*?<body[^>]*>/, "").replace(/<[^>]*>/g, ""));
// The words of the notes set in the gothic stack.
const inside = (html, pattern) => [...html.matchAll(pattern)].map((m) => decode(m[1])).join("");
const descriptions = (html) => inside(html, /<span class="kirune-gaiji" data-description="[^"]*">([^<]*)<\/span>/g);
const placeholders = (html) => inside(html, /<div class="kirune-sashie kirune-sashie-missing">([^<]*)<\/div>/g);

const booksDir = join(artifacts, "font-books");
execFileSync(makeBooks, [samplesDir, booksDir, "constructs"]);
const sources = readdirSync(samplesDir).filter((f) => f.endsWith(".txt")).sort().map((f) => join(samplesDir, f));
sources.push(join(booksDir, "images", "constructs.txt"));

const texts = { page: "", book: "", description: "", placeholder: "" };
for (const file of sources) {
  const html = execFileSync(kirune, ["html", "--standalone", file], { stdio: ["ignore", "pipe", "ignore"] }).toString();
  texts.page += words(html);
  texts.description += descriptions(html);
  texts.placeholder += placeholders(html);
}
const entries = unzip(readFileSync(join(booksDir, "constructs-vertical.epub")));
for (const [name, bytes] of entries) {
  if (!name.endsWith(".xhtml")) continue;
  const xhtml = bytes.toString("utf8");
  texts.book += words(xhtml);
  texts.description += descriptions(xhtml);
  texts.placeholder += placeholders(xhtml);
}
// Drawn from the font by the stylesheet: text-emphasis-style keywords give
// these characters (filled and open), strings and generated content their own.
const EMPHASIS = {
  dot: ["\u2022", "\u25E6"], circle: ["\u25CF", "\u25CB"], "double-circle": ["\u25C9", "\u25CE"],
  triangle: ["\u25B2", "\u25B3"], sesame: ["\uFE45", "\uFE46"],
};
let marks = "";
for (const m of css.matchAll(/text-emphasis-style\s*:\s*([^;}]+)/g)) {
  const value = m[1].trim();
  const string = /^"(.*)"$/.exec(value);
  if (string) {
    marks += string[1].replace(/\\([0-9A-Fa-f]{1,6}) ?/g, (_, h) => String.fromCodePoint(parseInt(h, 16)));
    continue;
  }
  const open = value.includes("open");
  const shape = value.split(/\s+/).find((w) => EMPHASIS[w]);
  if (shape) marks += EMPHASIS[shape][open ? 1 : 0];
}
for (const m of css.matchAll(/content\s*:\s*"([^"]*)"/g)) marks += m[1];
texts.page += marks;
texts.book += marks;

// ---- coverage ----

const families = new Map();  // code point -> families fontconfig finds for it
function covered(ch, stack) {
  const cp = ch.codePointAt(0);
  if (!families.has(cp)) {
    const out = execFileSync("fc-list", [`:charset=${cp.toString(16)}`, "family"]).toString();
    families.set(cp, new Set(out.split("\n").flatMap((line) => line.split(",")).map((f) => f.trim()).filter(Boolean)));
  }
  return stack.some((f) => !GENERIC.has(f) && families.get(cp).has(f));
}
// U+FFFD stands where the text held a character XML does not allow; it is
// no character of the text, and browsers draw it themselves.
function coverage(what, text, stack) {
  if (!stack) return;
  const chars = [...new Set(text)].filter((ch) => !/[\s\u0000-\u001f\uFFFD]/.test(ch));
  const missing = chars.filter((ch) => !covered(ch, stack))
    .map((ch) => `${ch} U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}`);
  checks.check("fontconfig", `${what}: ${chars.length} characters in ${stack.join(", ")}`, missing.length === 0, missing);
}
coverage("the pages", texts.page, stacks.page);
coverage("the book", texts.book, stacks.book);
coverage("unresolved gaiji descriptions", texts.description, stacks.description);
coverage("missing illustrations", texts.placeholder, stacks.placeholder);
checks.check("texts", "every kind of text was found",
             Object.values(texts).every((t) => t.length > 0), Object.fromEntries(Object.entries(texts).map(([k, v]) => [k, v.length])));
checks.finish();
