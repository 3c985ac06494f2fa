// Bundles the web page into one folder of static files:
//   node build.mjs KIRUNE_JS OUT_DIR
// KIRUNE_JS is the emscripten module (the wasm inside it). The worker is
// bundled first and carried inside app.js as text, so the page starts it
// from a blob: URL and works from file:// as from any server.
import * as esbuild from 'esbuild';
import { copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [moduleJs, outDir] = process.argv.slice(2);
if (!moduleJs || !outDir) {
  console.error('usage: node build.mjs KIRUNE_JS OUT_DIR');
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });

const worker = await esbuild.build({
  entryPoints: [path.join(here, 'src/worker.js')],
  bundle: true,
  write: false,
  format: 'iife',
  minify: true,
  // The module's Node.js branch is never taken in a worker.
  external: ['fs', 'path', 'crypto', 'worker_threads', 'ws'],
  plugins: [{
    name: 'kirune-module',
    setup(b) {
      b.onResolve({ filter: /^kirune-module$/ }, () => ({ path: path.resolve(moduleJs) }));
    },
  }],
});

await esbuild.build({
  entryPoints: [path.join(here, 'src/app.js')],
  bundle: true,
  format: 'iife',
  minify: true,
  outfile: path.join(outDir, 'app.js'),
  plugins: [{
    name: 'worker-source',
    setup(b) {
      b.onResolve({ filter: /^worker-source$/ }, () => ({ path: 'worker', namespace: 'worker-source' }));
      b.onLoad({ filter: /.*/, namespace: 'worker-source' },
        () => ({ contents: worker.outputFiles[0].text, loader: 'text' }));
    },
  }],
});

for (const file of ['index.html', 'style.css']) copyFileSync(path.join(here, 'src', file), path.join(outDir, file));

// The size a server sends: every file gzipped.
let raw = 0, gz = 0;
for (const file of ['index.html', 'style.css', 'app.js']) {
  const bytes = readFileSync(path.join(outDir, file));
  raw += statSync(path.join(outDir, file)).size;
  gz += gzipSync(bytes, { level: 9 }).length;
}
const summary = { files: ['index.html', 'style.css', 'app.js'], bytes: raw, gzip_bytes: gz };
writeFileSync(path.join(outDir, 'size.json'), JSON.stringify(summary) + '\n');
console.log(`web page: ${(raw / 1e6).toFixed(2)} MB, ${(gz / 1e6).toFixed(2)} MB gzipped`);
