// Browser tests of the playground: Debian's chromium, headless, driven by
// playwright-core.  The page is served on 127.0.0.1 by a small static
// server here, and opened once from file:// too.  Environment:
//   KEL_PLAYGROUND  the folder make wasm put the page in
//   KEL_NODE        the WebAssembly kel driver's wrapper (kel-node), and
//   KEL_NODE_KELC   kelc's, whose output the page must match
//   KEL_TEST_MODULES the folder where npm ci installed playwright-core (from
//                   the package.json beside this file)
//   KEL_ARTEFACTS   where the screenshot is written
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { findChromium } from './chromium.mjs';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const root = env('KEL_PLAYGROUND');
const { chromium } = createRequire(path.join(env('KEL_TEST_MODULES'), 'package.json'))('playwright-core');

// What the WebAssembly kel (or kelc) prints for a program saved as
// program.kel, the name the page gives it.
function native(tool, args, code, input = '') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kel-page-'));
  try {
    fs.writeFileSync(path.join(dir, 'program.kel'), code);
    return execFileSync(env(tool), [...args, 'program.kel'], { cwd: dir, input, encoding: 'utf8' });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// ---- a static server of the page's folder, which records every request --

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
let server, origin, browser;
const served = [];

before(async () => {
  server = http.createServer((request, response) => {
    served.push(request.url);
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: findChromium(), headless: true });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// A page with the playground loaded and its worker ready; every request it
// makes is checked to stay with the page's own files.
async function openPlayground(url = origin + '/index.html') {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const foreign = [];
  const ownPrefix = url.startsWith('file:') ? pathToFileURL(root).href : origin;
  page.on('request', (request) => {
    const u = request.url();
    if (!u.startsWith(ownPrefix) && !u.startsWith('blob:') && !u.startsWith('data:')) foreign.push(u);
  });
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  // A refused load (the page's security policy) shows only on the console.
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  page.check = () => {
    assert.deepEqual(foreign, [], 'requests that left the page\'s origin');
    assert.deepEqual(problems, [], 'errors in the page');
  };
  return page;
}

async function setProgram(page, code, input = '') {
  await page.fill('#source', code);
  await page.fill('#input', input);
}

// Runs what the editor holds and waits for the run to end.
async function setLimits(page, limits) {
  if (!limits.steps && !limits.memory) return;
  if (!(await page.evaluate(() => document.querySelector('.limits').open))) await page.click('.limits summary');
  if (limits.steps) await page.fill('#steps', String(limits.steps));
  if (limits.memory) await page.fill('#memory', String(limits.memory));
}

async function run(page, limits = {}) {
  await setLimits(page, limits);
  await page.click('#run');
  await page.waitForFunction(() => document.body.dataset.state && document.body.dataset.state !== 'running');
  return {
    output: await page.textContent('#output'),
    errors: await page.textContent('#errors'),
    status: await page.textContent('#status'),
    state: await page.evaluate(() => document.body.dataset.state),
  };
}

test('the page loads quickly, shows the version and requests only its own files', async () => {
  const started = Date.now();
  const page = await openPlayground();
  const ms = Date.now() - started;
  // Reported, not asserted: a loaded machine may be slower.
  console.log(`# interactive after ${ms} ms`);
  assert.equal(await page.textContent('#version'), native('KEL_NODE', ['-e', 'print(_VERSION_)'], '').trim());
  assert.ok(await page.evaluate(() => document.querySelectorAll('#highlight .kw').length > 0),
    'the example is highlighted');
  for (const url of served) assert.match(url, /^\/(index\.html|[a-z-]+\.(js|css))?$/);
  page.check();
  await page.close();
});

// Reported, not asserted: the time two benchmarks take in the page (with a
// run's step budget), for comparison with the native interpreter.
test('the benchmarks fib and loop run in the page', async () => {
  const page = await openPlayground();
  for (const name of ['fib', 'loop']) {
    const code = fs.readFileSync(path.join(env('KEL_SOURCE_DIR'), 'bench', name, name + '.kel'), 'utf8');
    await setProgram(page, code);
    const result = await run(page, { steps: 1e12 });
    assert.equal(result.errors, '', name);
    console.log(`# ${name} in the page: ${result.status}`);
  }
  page.check();
  await page.close();
});

test('every example prints what it should', async () => {
  const page = await openPlayground();
  const examples = await page.evaluate(() => KEL_EXAMPLES);
  assert.ok(examples.length > 50, `only ${examples.length} examples`);
  for (let i = 0; i < examples.length; i++) {
    const example = examples[i];
    await page.selectOption('#examples', String(i));
    // The highlighted copy under the editor must hold exactly the text, or
    // the two would not line up.
    assert.equal(await page.textContent('#highlight'), example.code + '\n ', `${example.title}: highlighting`);
    const result = await run(page);
    const expected = example.output !== undefined ? example.output
      : native('KEL_NODE', [], example.code, example.input);
    assert.equal(result.output, expected, `${example.group} / ${example.title}: ${result.errors}`);
  }
  page.check();
  await page.close();
});

test('an error goes to the errors pane, and the budget and the cap end runaway programs', async () => {
  const page = await openPlayground();
  const cases = [
    { code: 'print("first")\nx = nil + 1\nprint("never")\n', output: 'first\n',
      error: 'kel: unexpected type at conversion to number' },
    { code: 'print("looping")\nwhile 1 do end\n', limits: { steps: 1000000 }, output: 'looping\n',
      error: 'kel: instruction limit exceeded' },
    { code: 't = {}\ni = 1\nwhile 1 do t[i] = strrep("x", 1000) .. i  i = i + 1 end\n',
      limits: { steps: 1e12, memory: 8 }, output: '', error: 'kel: not enough memory' },
    // Script calls nest inside one activation of the loop, so plain deep
    // recursion meets the value stack's limit, as natively; the browser's
    // own stack is smaller than a native one, so the host-stack guard, not
    // the browser, must end recursion through `call'.
    { code: 'function f(n) return f(n + 1) end\nf(1)\n', output: '', error: 'kel: stack size overflow' },
    { code: 'function f() call(f, {}) end\nf()\n', output: '', error: 'kel: C stack overflow' },
    { code: 'print("bye")\nexit(3)\n', output: 'bye\n', error: null, status: /exit\(3\)/ },
  ];
  for (const c of cases) {
    await setProgram(page, c.code);
    const result = await run(page, c.limits);
    assert.equal(result.output, c.output, c.code);
    if (c.error) {
      assert.ok(result.errors.startsWith(c.error + '\n'), `${c.code}: ${result.errors.slice(0, 200)}`);
      assert.equal(result.state, 'failed');
    } else {
      assert.equal(result.errors, '');
      assert.match(result.status, c.status);
    }
  }
  page.check();
  await page.close();
});

test('Stop ends an endless loop, the page stays responsive, and the next run works', async () => {
  const page = await openPlayground();
  await setProgram(page, 'print("before the loop")\nwhile 1 do end\n');
  await setLimits(page, { steps: 1e12 });
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('output').textContent === 'before the loop\n');
  // The page answers while Kel runs in its worker.
  const started = Date.now();
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'running');
  assert.ok(Date.now() - started < 2000, 'the page did not answer while the program ran');
  await page.click('#stop');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'stopped');
  assert.match(await page.textContent('#status'), /^stopped after \d+ ms$/);
  assert.equal(await page.textContent('#output'), 'before the loop\n');
  await setProgram(page, 'print(1 + 2)\n');
  const result = await run(page);
  assert.equal(result.output, '3\n');
  page.check();
  await page.close();
});

test('a flood of output neither freezes the page nor fills it without bound', async () => {
  const page = await openPlayground();
  await setProgram(page, 'while 1 do write("a flood of output ") end\n');
  await setLimits(page, { steps: 1e12 });
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('output').textContent.length > 100000);
  await page.waitForTimeout(1500);
  const started = Date.now();
  const shown = await page.evaluate(() => document.getElementById('output').textContent.length);
  assert.ok(Date.now() - started < 2000, 'the page did not answer during the flood');
  assert.ok(shown <= (1 << 20) + 100, `${shown} characters shown`);
  await page.click('#stop');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'stopped');
  page.check();
  await page.close();
});

test('a shared link reopens the program and its input', async () => {
  const page = await openPlayground();
  const code = 'local line = read()\nprint("read: " .. line)\nprint(strupper("ünï") .. " ✓")\n';
  await setProgram(page, code, 'from the link\n');
  await page.waitForFunction(() => location.hash.startsWith('#z='));
  await page.waitForTimeout(400); // the link follows the last edit after a pause
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('link').value !== '');
  const link = await page.inputValue('#link');
  assert.equal(link, page.url());
  await page.close();

  const reopened = await openPlayground(link);
  await reopened.waitForFunction((text) => document.getElementById('source').value === text, code);
  assert.equal(await reopened.inputValue('#input'), 'from the link\n');
  const result = await run(reopened);
  assert.equal(result.output, native('KEL_NODE', [], code, 'from the link\n'));
  reopened.check();
  await reopened.close();
});

test('the listing is what kelc -p -l prints', async () => {
  const page = await openPlayground();
  const code = 'function add(a, b)\n  return a + b\nend\nprint(add(2, 3))\n';
  await setProgram(page, code);
  await page.click('#tab-listing');
  const expected = native('KEL_NODE_KELC', ['-p', '-l'], code);
  await page.waitForFunction((text) => document.getElementById('listing').textContent === text, expected);
  await setProgram(page, 'x = = 1\n');
  await page.waitForFunction(() => document.getElementById('listing').textContent.startsWith('kelc: syntax error'));
  // The screenshot shows the page as a person sees it, a run's output in view.
  await page.click('#tab-output');
  await page.selectOption('#examples', '0');
  await run(page);
  const artefacts = env('KEL_ARTEFACTS');
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, 'playground.png') });
  page.check();
  await page.close();
});

test('the page works opened from the file system', async () => {
  const page = await openPlayground(pathToFileURL(path.join(root, 'index.html')).href);
  await page.selectOption('#examples', '0');
  const examples = await page.evaluate(() => KEL_EXAMPLES);
  const result = await run(page);
  assert.equal(result.output, native('KEL_NODE', [], examples[0].code));
  page.check();
  await page.close();
});
