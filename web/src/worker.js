// The worker: every parse and render runs here, so typing never waits.
// Requests are {id, type, ...}; each gets {id, ok, ...} or {id, ok: false,
// error}. The zip a text came from is kept for its illustrations.
import createKirune from 'kirune-module';

const ready = createKirune();
let zip = null;        // the open archive, or null
let zipMember = '';    // the text member whose folder illustrations are read from

// Bytes that hold NUL, or are more than a small share of invalid sequences,
// are not a text.
function looksBinary(bytes, replaced) {
  const head = bytes.subarray(0, 65536);
  if (head.includes(0)) return true;
  return replaced > 16 && replaced * 50 > bytes.length;
}

function decodeText(k, bytes) {
  const d = k.decode(bytes);
  if (d.error) return { error: d.error };
  if (looksBinary(bytes, d.replaced.length)) return { error: 'this file does not look like a text' };
  const notes = [];
  if (d.replaced.length) {
    const first = d.replaced[0];
    notes.push(`${d.replaced.length} invalid byte sequence${d.replaced.length === 1 ? '' : 's'} read as U+FFFD, ` +
      `the first at line ${first.line}, column ${first.column}`);
  }
  // Findings as `kirune check` gives them for the bytes read as U+FFFD.
  const invalid = d.replaced.map((r) => ({ line: r.line, column: r.column, endLine: r.line, endColumn: r.column + 1,
    severity: 'error', kind: 'invalid_encoding', message: `invalid byte sequence (byte offset ${r.offset})` }));
  return { text: d.text, encoding: d.encoding, notes, invalid };
}

function withText(k, msg, fn) {
  const t = k.parse(msg.text, { lenient: msg.lenient !== false });
  try {
    const error = t.error();
    if (error) return { ok: false, error };
    if (zip) t.useImages(zip, zipMember);
    return fn(t);
  } finally {
    t.delete();
  }
}

const handlers = {
  open(k, msg) {
    const bytes = new Uint8Array(msg.bytes);
    if (/\.zip$/i.test(msg.name)) {
      const z = k.openZip(bytes);
      const error = z.error();
      if (error) {
        z.delete();
        return { ok: false, error: `${msg.name}: ${error}` };
      }
      const texts = z.texts();
      if (texts.length === 0) {
        z.delete();
        return { ok: false, error: `${msg.name}: no .txt member` };
      }
      const member = texts[0];
      const inner = z.read(member);
      if (!inner) {
        z.delete();
        return { ok: false, error: `${msg.name}: ${member} cannot be read` };
      }
      const d = decodeText(k, inner);
      if (d.error) {
        z.delete();
        return { ok: false, error: `${msg.name}: ${member}: ${d.error}` };
      }
      if (zip) zip.delete();
      zip = z;
      zipMember = member;
      const name = member.slice(member.lastIndexOf('/') + 1);
      if (texts.length > 1) d.notes.push(`${texts.length} texts in the archive; opened ${member}`);
      return { ok: true, text: d.text, name, encoding: d.encoding, notes: d.notes, invalid: d.invalid };
    }
    const d = decodeText(k, bytes);
    if (d.error) return { ok: false, error: `${msg.name}: ${d.error}` };
    if (zip) zip.delete();
    zip = null;
    zipMember = '';
    return { ok: true, text: d.text, name: msg.name, encoding: d.encoding, notes: d.notes, invalid: d.invalid };
  },

  // The preview page and the findings of one version of the text.
  render(k, msg) {
    return withText(k, msg, (t) => {
      const page = t.page({ vertical: msg.vertical, title: msg.title, author: msg.author,
        fallbackTitle: msg.fallbackTitle });
      return { ok: true, page, findings: t.findings(), warnings: t.warnings() };
    });
  },

  download(k, msg) {
    return withText(k, msg, (t) => {
      const common = { title: msg.title, author: msg.author };
      if (msg.kind === 'epub') {
        const bytes = t.epub({ ...common, fallbackTitle: msg.fallbackTitle, vertical: msg.vertical,
          modified: msg.modified });
        if (!bytes) return { ok: false, error: 'the book could not be built' };
        return { ok: true, bytes, transfer: [bytes.buffer] };
      }
      if (msg.kind === 'page') {
        return { ok: true, string: t.page({ ...common, vertical: msg.vertical, fallbackTitle: msg.pageFallbackTitle }) };
      }
      return { ok: true, string: t.text({}) };
    });
  },

  findings(k, msg) {
    return withText(k, msg, (t) => ({ ok: true, findings: t.findings() }));
  },
};

self.onmessage = async (e) => {
  const msg = e.data;
  let reply;
  try {
    const k = await ready;
    const handler = handlers[msg.type];
    reply = handler ? handler(k, msg) : { ok: false, error: `unknown request ${msg.type}` };
  } catch (err) {
    // Out of memory and the like: the page shows it; the worker is replaced.
    reply = { ok: false, error: String(err && err.message ? err.message : err), fatal: true };
  }
  const transfer = reply.transfer || [];
  delete reply.transfer;
  self.postMessage({ id: msg.id, ...reply }, transfer);
};
