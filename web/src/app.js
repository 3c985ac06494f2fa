// The page: the editor (CodeMirror) with its findings, the preview and the
// files. Every parse runs in the worker; this side only sends text and
// shows what comes back.
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { searchKeymap } from '@codemirror/search';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import workerSource from 'worker-source';

// Texts above this many characters are parsed only on request.
const LIVE_LIMIT = 2_000_000;
const DEBOUNCE_MS = 300;

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
// A fixed modification time for books, as SOURCE_DATE_EPOCH gives the command.
const fixedEpoch = params.has('epoch') ? Number(params.get('epoch')) : null;

// ---- The worker, started from a blob: URL (file:// allows no other).
let worker = null;
let nextId = 1;
const pending = new Map();
function startWorker() {
  const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
  worker = new Worker(url);
  worker.onmessage = (e) => {
    const done = pending.get(e.data.id);
    pending.delete(e.data.id);
    if (done) done(e.data);
    if (e.data.fatal) restartWorker();
  };
  worker.onerror = () => {
    for (const done of pending.values()) done({ ok: false, error: 'the worker stopped' });
    pending.clear();
    restartWorker();
  };
}
function restartWorker() {
  worker.terminate();
  startWorker();
  opened = { name: '', modified: null };  // the archive it held is gone
}
function request(msg, transfer = []) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    worker.postMessage({ id, ...msg }, transfer);
  });
}
startWorker();

// ---- State.
let opened = { name: '', modified: null };  // the file the text came from
let lastEditLine = 1;
let renderSeq = 0;
let timer = 0;
let findings = [];
// The invalid byte sequences of the opened file, shown among the findings
// while the text is as opened.
let openedInvalid = { text: null, findings: [] };

function setStatus(text, isError = false) {
  $('status').textContent = text;
  $('status').className = isError ? 'error' : '';
}
function showMessage(text, action) {
  const box = $('message');
  box.hidden = !text;
  box.textContent = text || '';
  if (action) {
    const b = document.createElement('button');
    b.textContent = action.label;
    b.onclick = action.run;
    box.append(b);
  }
}

// ---- The editor.
const view = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: '',
    extensions: [
      lineNumbers(), highlightActiveLineGutter(), highlightActiveLine(), history(), lintGutter(),
      EditorView.lineWrapping,
      keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap]),
      EditorView.updateListener.of((u) => {
        if (!u.docChanged) return;
        lastEditLine = u.state.doc.lineAt(u.state.selection.main.head).number;
        schedule();
      }),
    ],
  }),
});
// For tests and the console: the editor, the number of previews shown, and
// the time the worker takes to parse a text and make its page.
window.kiruneEditor = view;
window.kiruneRenders = 0;
window.kiruneTime = async (text) => {
  const started = performance.now();
  const r = await request({ type: 'render', text, vertical: true, title: '', author: '', fallbackTitle: 'kirune' });
  if (!r.ok) throw new Error(r.error);
  return performance.now() - started;
};

// The offset in the editor of a line and a column counted in code points.
function offsetOf(doc, line, column) {
  if (line > doc.lines) return doc.length;
  const l = doc.line(line);
  let at = l.from;
  for (let c = 1; c < column && at < l.to; c++) {
    const code = doc.sliceString(at, Math.min(at + 2, l.to)).codePointAt(0);
    at += code > 0xffff ? 2 : 1;
  }
  return at;
}

function showFindings(list) {
  findings = list;
  const doc = view.state.doc;
  const diagnostics = list.map((f) => {
    const from = offsetOf(doc, f.line, f.column);
    let to = offsetOf(doc, f.endLine, f.endColumn);
    if (to <= from) to = Math.min(from + 1, doc.length);
    const severity = f.severity === 'note' ? 'info' : f.severity;
    return { from, to, severity, message: f.message, source: f.kind };
  });
  view.dispatch(setDiagnostics(view.state, diagnostics));
  const ol = $('findings');
  ol.replaceChildren(...list.map((f, i) => {
    const li = document.createElement('li');
    li.className = f.severity;
    li.dataset.line = f.line;
    li.dataset.column = f.column;
    li.dataset.message = f.message;
    li.dataset.index = i;
    const sev = document.createElement('span');
    sev.className = 'severity';
    sev.textContent = f.severity;
    li.append(`${f.line}:${f.column}: `, sev, `: ${f.message}`);
    li.onclick = () => goTo(f);
    return li;
  }));
  $('finding-count').textContent = `(${list.length})`;
}

// The parse's findings with the invalid sequences merged in, in text order,
// a sequence before a finding at the same place, as `kirune check` lists them.
function withInvalid(parsed, invalid) {
  const out = [];
  let next = 0;
  const before = (p, f) => (p.line !== f.line ? p.line < f.line : p.column <= f.column);
  for (const f of parsed) {
    while (next < invalid.length && before(invalid[next], f)) out.push(invalid[next++]);
    out.push(f);
  }
  return out.concat(invalid.slice(next));
}

function goTo(f) {
  const at = offsetOf(view.state.doc, f.line, f.column);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
}

// ---- The preview.
function options() {
  return { title: $('title').value, author: $('author').value };
}
function schedule() {
  clearTimeout(timer);
  timer = setTimeout(() => render(false), DEBOUNCE_MS);
}

// The lines of a long text the preview shows: about PREVIEW_WINDOW
// characters around `line`, whole lines. Laying out the page of a whole
// novel takes the browser seconds, during which the tab would not answer.
const PREVIEW_WINDOW = 200_000;
function previewWindow(doc, line) {
  let first = line;
  let last = line;
  let size = doc.line(line).length;
  while (size < PREVIEW_WINDOW && (first > 1 || last < doc.lines)) {
    if (first > 1) size += doc.line(--first).length + 1;
    if (last < doc.lines) size += doc.line(++last).length + 1;
  }
  return { first, last, text: doc.sliceString(doc.line(first).from, doc.line(last).to) };
}

async function render(forced) {
  const text = view.state.doc.toString();
  if (!forced && text.length > LIVE_LIMIT) {
    showMessage(`This text has ${text.length.toLocaleString()} characters; findings and preview follow typing only up to ` +
      `${LIVE_LIMIT.toLocaleString()}.`, { label: 'Render now', run: () => render(true) });
    return;
  }
  const seq = ++renderSeq;
  const line = lastEditLine;
  setStatus('rendering…');
  const started = performance.now();
  const base = { vertical: !$('horizontal').checked, ...options(), fallbackTitle: opened.name || 'kirune' };
  let r;
  const lines = view.state.doc.lines;
  let share = lines > 1 ? (Math.min(line, lines) - 1) / (lines - 1) : 0;
  if (text.length > PREVIEW_WINDOW) {
    // Findings of the whole text, the page of the lines around the edit.
    const doc = view.state.doc;
    const part = previewWindow(doc, Math.min(line, doc.lines));
    const [all, page] = await Promise.all([
      request({ type: 'findings', text }),
      request({ type: 'render', ...base, text: part.text }),
    ]);
    r = all.ok ? { ...page, findings: all.findings } : all;
    share = part.last > part.first ? (Math.min(line, lines) - part.first) / (part.last - part.first) : 0;
    showMessage(`The preview shows lines ${part.first.toLocaleString()}–${part.last.toLocaleString()} of ` +
      `${doc.lines.toLocaleString()}.`, { label: 'Render again', run: () => render(true) });
  } else {
    showMessage('');
    r = await request({ type: 'render', text, ...base });
  }
  if (seq !== renderSeq) return;  // a newer version is on its way
  if (!r.ok) {
    setStatus(r.error, true);
    return;
  }
  setStatus(`rendered in ${Math.round(performance.now() - started)} ms` +
    (r.warnings.length ? ` — ${r.warnings.join('; ')}` : ''));
  showFindings(text === openedInvalid.text ? withInvalid(r.findings, openedInvalid.findings) : r.findings);
  showPage(r.page, line, share);
}

// The words of a line without its markup, to find it in the preview.
function plainWords(line) {
  return line.replace(/［＃[^］]*］/g, '').replace(/《[^》]*》/g, '').replace(/[｜※〔〕]/g, '').trim();
}

// `line` is the edited line; `share` where it stands in the text the page
// was made of, from 0 (its start) to 1 (its end).
function showPage(html, line, share) {
  const frame = $('preview');
  const doc = view.state.doc;
  const words = line <= doc.lines ? plainWords(doc.line(line).text) : '';
  frame.onload = () => {
    keepNear(frame, words, share);
    window.kiruneRenders += 1;
  };
  frame.srcdoc = html;
}

// Scrolls the preview to the edited line: to its words when they stand in
// the page, else to the same share of the page.
function keepNear(frame, words, share) {
  const d = frame.contentDocument;
  if (!d || !d.body) return;
  const probe = words.slice(0, 12);
  if (probe.length >= 2) {
    const walk = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      if (n.data.includes(probe)) {
        n.parentElement.scrollIntoView({ block: 'center', inline: 'center' });
        return;
      }
    }
  }
  const s = d.scrollingElement;
  const vertical = d.defaultView.getComputedStyle(d.body).writingMode.startsWith('vertical');
  if (vertical) s.scrollLeft = -share * (s.scrollWidth - s.clientWidth);
  else s.scrollTop = share * (s.scrollHeight - s.clientHeight);
}

// ---- Files.
$('open').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  e.target.value = '';
  if (!file) return;
  if (file.size > 256 * 1024 * 1024) {
    setStatus(`${file.name}: over 256 MB, not opened`, true);
    return;
  }
  setStatus(`opening ${file.name}…`);
  const bytes = await file.arrayBuffer();
  const r = await request({ type: 'open', name: file.name, bytes }, [bytes]);
  if (!r.ok) {
    setStatus(r.error, true);
    return;
  }
  opened = { name: r.name, modified: Math.floor(file.lastModified / 1000) };
  lastEditLine = 1;
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: r.text } });
  openedInvalid = { text: view.state.doc.toString(), findings: r.invalid };
  setStatus(`${r.name} (${r.encoding})${r.notes.length ? ' — ' + r.notes.join('; ') : ''}`);
  clearTimeout(timer);
  render(false);
});

function save(name, data, type) {
  const url = URL.createObjectURL(new Blob([data], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function download(kind) {
  const stem = (opened.name || 'kirune').replace(/\.txt$/i, '');
  setStatus(`making the ${kind}…`);
  const modified = fixedEpoch ?? opened.modified ?? Math.floor(Date.now() / 1000);
  const r = await request({ type: 'download', kind, text: view.state.doc.toString(), ...options(),
    vertical: kind === 'epub' ? true : !$('horizontal').checked, modified,
    fallbackTitle: stem, pageFallbackTitle: opened.name || 'kirune' });
  if (!r.ok) {
    setStatus(r.error, true);
    return;
  }
  if (kind === 'epub') save(`${stem}.epub`, r.bytes, 'application/epub+zip');
  else if (kind === 'page') save(`${stem}.html`, r.string, 'text/html');
  else save(`${stem}.txt`, r.string, 'text/plain');
  setStatus(`${kind} ready`);
}
$('download-epub').onclick = () => download('epub');
$('download-page').onclick = () => download('page');
$('download-text').onclick = () => download('text');
for (const id of ['title', 'author', 'horizontal']) $(id).addEventListener('input', schedule);

render(false);
