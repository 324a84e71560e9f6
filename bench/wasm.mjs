// The WebAssembly build's speed against the native interpreter's, measured
// the way the playground runs a program:
//
//   node bench/wasm.mjs BUILD-WASM KEL [NAME...]     (default: fib loop)
//   BENCH_RUNS=9 node bench/wasm.mjs build-wasm build/kel
//
// For each benchmark bench/NAME/NAME.kel it prints the median of BENCH_RUNS
// runs (default 7), in milliseconds, of
//   page        the playground in Debian's headless chromium, driven by
//               playwright-core (the browser tests' node_modules in
//               BUILD-WASM, or $KEL_TEST_MODULES): the time the worker
//               reports for the run, as the page's status line shows it;
//   node        the playground's own worker script (playground/kel-worker.js)
//               under node: the same warm-up and the same call;
//   node plain  the same without a budget (the loop's uncounted form, which
//               the worker's warm-up leaves cold: its first run is slower);
//   native      KEL on the file, the whole process, without a budget;
//   counted     the same with the page's budget (--max-steps).
// The page and node run with the page's memory cap and a budget too large
// to end a benchmark, so that the counted form of the loop runs as in the
// page.  Rounds run every form once, so that a slow spell of the machine
// falls on all of them alike.  It also prints the size of the module with
// its loader (gzip) and how soon the page is ready.
import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import vm from 'node:vm';
import zlib from 'node:zlib';
import { findChromium } from '../tests/web/chromium.mjs';

const [buildDir, kel, ...given] = process.argv.slice(2);
if (!buildDir || !kel) {
  console.error('usage: node bench/wasm.mjs BUILD-WASM KEL [NAME...]');
  process.exit(2);
}
const names = given.length ? given : ['fib', 'loop'];
const runs = Number(process.env.BENCH_RUNS || 7);
const STEPS = 1e12;
const MEMORY = 64 << 20;
const benchDir = path.dirname(new URL(import.meta.url).pathname);
const playground = path.resolve(buildDir, 'playground');
const source = (name) => fs.readFileSync(path.join(benchDir, name, name + '.kel'), 'utf8');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// ---- the worker under node: its script evaluated with a worker's globals --

async function nodeWorker() {
  const text = fs.readFileSync(path.join(playground, 'kel-worker.js'), 'utf8');
  const generated = {};
  vm.runInNewContext(text, generated);
  let receive = null;
  const context = vm.createContext({
    performance, TextEncoder, TextDecoder, WebAssembly, console, setTimeout, clearTimeout,
    postMessage: (msg) => { if (msg.type !== 'output' && receive) receive(msg); },
  });
  context.self = context;
  vm.runInContext(generated.KEL_WORKER_SOURCE, context);
  const send = (msg) => new Promise((resolve) => {
    receive = resolve;
    context.onmessage({ data: msg });
  });
  const wasm = Buffer.from(generated.KEL_WASM_BASE64, 'base64');
  const ready = await send({ type: 'init', wasm });
  if (ready.type !== 'ready') throw new Error('the worker under node: ' + JSON.stringify(ready));
  return async (code, steps = STEPS) => {
    const done = await send({ type: 'run', id: 1, source: code, input: '', steps, memory: MEMORY, debug: false });
    if (done.type !== 'done' || done.status !== 0) throw new Error('node run: ' + JSON.stringify(done));
    return done.ms;
  };
}

// ---- the page in chromium ---------------------------------------------------

async function browserPage() {
  const modules = process.env.KEL_TEST_MODULES || path.resolve(buildDir, 'browser-tests');
  const require = createRequire(path.join(modules, 'package.json'));
  const { chromium } = require('playwright-core');
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://x').pathname;
    const file = path.join(playground, name === '/' ? 'index.html' : name);
    if (!file.startsWith(playground + path.sep) || !fs.existsSync(file)) return response.writeHead(404).end();
    const type = file.endsWith('.html') ? 'text/html' : file.endsWith('.css') ? 'text/css' : 'text/javascript';
    response.writeHead(200, { 'Content-Type': type }).end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
  const page = await browser.newPage();
  const started = Date.now();
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  const ready = Date.now() - started;
  await page.click('.limits summary');
  await page.fill('#steps', String(STEPS));
  await page.fill('#memory', String(MEMORY >> 20));
  const run = async (code) => {
    await page.fill('#source', code);
    await page.click('#run');
    await page.waitForFunction(() => document.body.dataset.state && document.body.dataset.state !== 'running');
    const status = await page.textContent('#status');
    const found = /^finished in (\d+) ms/.exec(status);
    if (!found) throw new Error('page run: ' + status + ' ' + await page.textContent('#errors'));
    return Number(found[1]);
  };
  const close = async () => { await browser.close(); server.close(); };
  return { ready, run, close };
}

// ---- native kel: the whole process ----------------------------------------

function nativeRun(args) {
  const started = process.hrtime.bigint();
  const result = spawnSync(kel, args, { encoding: 'utf8' });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (result.status !== 0) throw new Error(`${kel} ${args.join(' ')}: ${result.stderr}`);
  return ms;
}

// ---- rounds -------------------------------------------------------------------

const gzip = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
const moduleDir = path.resolve(buildDir, 'web');
const wasmSize = fs.statSync(path.join(moduleDir, 'kel-web.wasm')).size;
const loaderSize = fs.statSync(path.join(moduleDir, 'kel-web.js')).size;
const zipped = gzip(path.join(moduleDir, 'kel-web.wasm')) + gzip(path.join(moduleDir, 'kel-web.js'));
console.log(`kel-web.wasm ${wasmSize} B, kel-web.js ${loaderSize} B; together ${(zipped / 1024).toFixed(1)} KB gzip`);

const runNode = await nodeWorker();
const page = await browserPage();
console.log(`the page ready after ${page.ready} ms`);
const forms = {
  page: (name) => page.run(source(name)),
  node: (name) => runNode(source(name)),
  'node plain': (name) => runNode(source(name), -1),
  native: (name) => nativeRun([path.join(benchDir, name, name + '.kel')]),
  counted: (name) => nativeRun(['--max-steps', String(STEPS), path.join(benchDir, name, name + '.kel')]),
};
const times = {};
for (const name of names) for (const form in forms) times[`${name} ${form}`] = [];
for (let round = 0; round < runs; round++) {
  for (const name of names) for (const form in forms) times[`${name} ${form}`].push(await forms[form](name));
}
await page.close();

console.log(`medians of ${runs} runs, ms (the first run in brackets)`);
console.log(['', ...Object.keys(forms), 'page/native', 'page/counted'].map((s) => s.padStart(12)).join(''));
for (const name of names) {
  const m = {};
  for (const form in forms) m[form] = median(times[`${name} ${form}`]);
  const cells = Object.keys(forms).map((form) => {
    const first = form.startsWith('page') || form.startsWith('node') ? ` (${Math.round(times[`${name} ${form}`][0])})` : '';
    return `${Math.round(m[form])}${first}`;
  });
  console.log([name, ...cells, (m.page / m.native).toFixed(2), (m.page / m.counted).toFixed(2)]
    .map((s) => String(s).padStart(12)).join(''));
}
