// What the browser tests share: reading a zip archive, starting Chromium,
// serving an EPUB's entries under a made-up origin, and counting checks.
import { inflateRawSync } from "node:zlib";

// The entries of a zip archive, by name, from its central directory.
export function unzip(bytes) {
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end -= 1;
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries = new Map();
  for (let i = 0; i < count; i += 1) {
    const method = bytes.readUInt16LE(at + 10);
    const size = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString("utf8");
    const data = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const raw = bytes.subarray(data, data + size);
    entries.set(name, method === 0 ? raw : inflateRawSync(raw));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

// playwright-core is loaded here, so that tests without a browser need no
// npm packages.
export async function launchChromium() {
  const { chromium } = await import("playwright-core");
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

export const BOOK_ORIGIN = "http://book.invalid/";

// Answers the page's requests under BOOK_ORIGIN from the archive's entries,
// so that a content document's stylesheet and images resolve as in a reader.
export async function serveBook(page, entries) {
  await page.route(`${BOOK_ORIGIN}**`, (route) => {
    const name = decodeURIComponent(new URL(route.request().url()).pathname.slice(1));
    const body = entries.get(name);
    if (!body) return route.fulfill({ status: 404, body: "" });
    const type = name.endsWith(".xhtml") ? "application/xhtml+xml" : name.endsWith(".css") ? "text/css" :
                 name.endsWith(".png") ? "image/png" : "application/octet-stream";
    return route.fulfill({ status: 200, contentType: type, body });
  });
}

// Prints one line per check and counts the failures.
export class Checks {
  failures = 0;

  check(mode, what, ok, detail) {
    if (ok) {
      console.log(`ok   ${mode}: ${what}`);
    } else {
      this.failures += 1;
      console.log(`FAIL ${mode}: ${what} (${JSON.stringify(detail)})`);
    }
  }

  finish() {
    console.log(this.failures === 0 ? "all checks passed" : `${this.failures} check(s) failed`);
    process.exit(this.failures === 0 ? 0 : 1);
  }
}
