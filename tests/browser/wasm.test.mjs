// The WebAssembly module (build/wasm/kirune.js, the wasm preset's output)
// under Node.js, against glibc and the native command: CP932 decoding
// through the module's table agrees with glibc's iconv on every byte pair
// and every single byte, and reports undecodable bytes where the command
// does; the EPUB of every sample, with its illustrations from a zip, has the
// bytes `kirune epub` writes for it; a broken zip and a text that is no
// UTF-8 give messages, not failures.
//
//   node wasm.test.mjs KIRUNE_BINARY KIRUNE_JS SAMPLES_DIR ARTIFACT_DIR
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { Checks } from "./common.mjs";

const [kirune, moduleJs, samplesDir, artifacts] = process.argv.slice(2);
if (!kirune || !moduleJs || !samplesDir || !artifacts) {
  console.error("usage: node wasm.test.mjs KIRUNE_BINARY KIRUNE_JS SAMPLES_DIR ARTIFACT_DIR");
  process.exit(2);
}
if (!existsSync(moduleJs)) {
  console.log(`skipped: the WebAssembly module is not built (${moduleJs}; emcmake cmake --preset wasm && cmake --build --preset wasm)`);
  process.exit(77);
}
mkdirSync(artifacts, { recursive: true });
const k = await createRequire(import.meta.url)(moduleJs)();
const checks = new Checks();
const check = checks.check.bind(checks);
const EPOCH = 1700000000;

// ---- CP932: every lead byte with every trail byte, and every single byte
// from 0x80, decoded by the module and by glibc's iconv (called through
// ctypes, one conversion each).
{
  const oracle = JSON.parse(execFileSync("python3", ["-c", `
import ctypes, json
libc = ctypes.CDLL(None)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv.argtypes = [ctypes.c_void_p] * 5
cd = libc.iconv_open(b"UTF-8", b"CP932")
def conv(b):
    src = ctypes.create_string_buffer(b, len(b)); dst = ctypes.create_string_buffer(16)
    ip = ctypes.c_char_p(ctypes.addressof(src)); op = ctypes.c_char_p(ctypes.addressof(dst))
    il = ctypes.c_size_t(len(b)); ol = ctypes.c_size_t(16)
    r = libc.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
    libc.iconv(cd, None, None, None, None)
    return None if r == ctypes.c_size_t(-1).value or il.value else dst.raw[:16 - ol.value].decode()
out = {}
for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
    for trail in range(0x40, 0xFD):
        if trail != 0x7F: out["%02x%02x" % (lead, trail)] = conv(bytes([lead, trail]))
for b in range(0x80, 0x100): out["%02x" % b] = conv(bytes([b]))
print(json.dumps(out))
`]).toString());
  const keys = Object.keys(oracle);
  const bytesOf = (key) => key.match(/../g).map((h) => parseInt(h, 16));
  const valid = keys.filter((key) => oracle[key] !== null);
  // All valid ones in one text, one per line.
  const joined = Buffer.from(valid.flatMap((key) => [...bytesOf(key), 0x0a]));
  const d = k.decode(joined);
  check("cp932", `the ${valid.length} sequences glibc decodes read as glibc reads them`,
    d.encoding === "cp932" && d.replaced.length === 0 && d.text === valid.map((key) => oracle[key] + "\n").join(""),
    { encoding: d.encoding, replaced: d.replaced.length });
  // Each one glibc refuses, after a kana that makes the text CP932.
  const refused = keys.filter((key) => oracle[key] === null);
  const accepted = refused.filter((key) => k.decode(Buffer.from([0x82, 0xa0, ...bytesOf(key)])).replaced.length === 0);
  check("cp932", `the ${refused.length} sequences glibc refuses are refused`, accepted.length === 0, accepted.slice(0, 5));
}

// ---- Undecodable bytes: replaced, and listed where `kirune check` reports them.
{
  const bytes = Buffer.from([0x82, 0xa0, 0x0a, 0x41, 0x85, 0x40, 0x42, 0x0a, 0xff, 0x0a]);
  const file = join(artifacts, "invalid.txt");
  writeFileSync(file, bytes);
  let out = "";
  try {
    execFileSync(kirune, ["check", "--format", "json", file], { stdio: ["ignore", "pipe", "ignore"] });
  } catch (e) {
    out = e.stdout.toString();  // check exits 1 for errors
  }
  const places = JSON.parse(out).data.map((f) => `${f.line}:${f.column}: ${f.message}`);
  const d = k.decode(bytes);
  const replaced = d.replaced.map((r) => `${r.line}:${r.column}: invalid byte sequence (byte offset ${r.offset})`);
  check("decode", "undecodable bytes are placed where kirune check places them",
    JSON.stringify(replaced) === JSON.stringify(places), { replaced, places });
  check("decode", "each undecodable sequence is one U+FFFD", d.text === "あ\nA\uFFFDB\n\uFFFD\n", d.text);
}

// ---- Books: every sample, its illustrations read from a zip of the
// samples folder, against the command on the sample file.
{
  const zipPath = join(artifacts, "samples.zip");
  execFileSync("python3", ["-c", `
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(sys.argv[2])):
        z.write(os.path.join(sys.argv[2], name), "samples/" + name)
`, zipPath, samplesDir]);
  const zip = k.openZip(readFileSync(zipPath));
  check("zip", "the samples zip opens", zip.error() === "", zip.error());
  for (const name of readdirSync(samplesDir).filter((n) => n.endsWith(".txt")).sort()) {
    const stem = name.replace(/\.txt$/, "");
    const member = zip.read(`samples/${name}`);
    const text = k.decode(member).text;
    const t = k.parse(text, { lenient: true });
    t.useImages(zip, `samples/${name}`);
    for (const [label, options, args] of [
      ["vertical", {}, []],
      ["horizontal, titled", { vertical: false, title: "題", author: "著者" }, ["--horizontal", "--title", "題", "--author", "著者"]],
    ]) {
      const web = Buffer.from(t.epub({ fallbackTitle: stem, modified: EPOCH, ...options }));
      const out = join(artifacts, `${stem}.epub`);
      execFileSync(kirune, ["epub", ...args, "-o", out, join(samplesDir, name)],
        { env: { ...process.env, SOURCE_DATE_EPOCH: String(EPOCH) }, stdio: ["ignore", "ignore", "ignore"] });
      const native = readFileSync(out);
      check("epub", `${name} (${label}) has the command's bytes`, Buffer.compare(web, native) === 0,
        { web: web.length, native: native.length });
    }
    t.delete();
  }
  zip.delete();
}

// ---- Bad input gives values.
{
  const z = k.openZip(Buffer.from("PK\x03\x04broken"));
  check("bad input", "a broken zip gives its reason", z.error() !== "" && z.texts().length === 0, z.error());
  z.delete();
  const t = k.parse("\uD800 lone surrogate", { lenient: true });
  const ok = typeof t.error() === "string" && typeof t.html() === "string";
  check("bad input", "a string with a lone surrogate gives a value", ok, t.error());
  t.delete();
}

checks.finish();
