// The playground's worker.  It runs after the module's loader in one script
// (see tools/build-playground.mjs), so createKel is defined.  The page sends
//   {type: 'init', wasm}                 the module's binary, compiled once here;
//   {type: 'run', id, source, input, steps, memory, debug}
//   {type: 'list', id, source}
// and receives 'ready' (with the version), 'output' batches (stream 'out' or
// 'err'), and 'done' for a run or 'listing' for a listing.  A run that must
// stop is stopped by the page ending this worker.
'use strict';

const PROGRAM = 'program.kel';
const BATCH_MS = 30;              // output waits at most this long for more
const KEPT_BYTES = 4 << 20;       // per stream and run; the rest is counted only

let compiled = null;

// One stream's bytes on their way to the page, decoded as UTF-8 across batches.
function outputStream(send, onPending) {
  const buffer = new Uint8Array(16384);
  const decoder = new TextDecoder();
  let used = 0, kept = 0, dropped = 0;
  return {
    byte(c) {
      if (kept >= KEPT_BYTES) {
        dropped++;
        return;
      }
      buffer[used++] = c;
      kept++;
      if (used === buffer.length) this.flush();
      else onPending();
    },
    flush(last) {
      let text = used > 0 ? decoder.decode(buffer.subarray(0, used), { stream: !last }) : '';
      used = 0;
      if (last) text += decoder.decode();
      if (text !== '') send(text);
    },
    get dropped() { return dropped; },
  };
}

// A fresh interpreter: a new instance of the compiled module, with standard
// input from `input' and each output handed to send(stream, text).  (With
// per-interpreter states, one instance would serve every call and web.cpp
// would make a state per call instead.)
async function newInterpreter(input, send) {
  let lastBatch = performance.now();
  const flushIfDue = () => {
    const now = performance.now();
    if (now - lastBatch < BATCH_MS) return;
    lastBatch = now;
    out.flush(false);
    err.flush(false);
  };
  let checks = 0;
  const out = outputStream((text) => send('out', text), () => { if ((++checks & 255) === 0) flushIfDue(); });
  const err = outputStream((text) => send('err', text), () => {});
  const bytes = new TextEncoder().encode(input || '');
  let next = 0;
  const kel = await createKel({
    instantiateWasm(imports, receive) {
      receive(new WebAssembly.Instance(compiled, imports));
      return {};
    },
    stdin: () => (next < bytes.length ? bytes[next++] : null),
    stdout: (c) => out.byte(c),
    stderr: (c) => err.byte(c),
    // The runtime's own reports (an abort) go with the errors.
    printErr: (text) => { for (const c of new TextEncoder().encode(text + '\n')) err.byte(c); },
    print: () => {},
  });
  kel.onPoll = flushIfDue;
  kel.report = (text) => { err.flush(false); send('err', text); };
  kel.finish = () => {
    out.flush(true);
    err.flush(true);
    return { dropped: out.dropped + err.dropped };
  };
  return kel;
}

// Runs fn(kel) and tells how the call ended: its result, an exit() of the
// program, or a failure of the runtime (an abort, the engine's stack).
function settle(kel, fn) {
  try {
    return { status: fn(kel) };
  } catch (e) {
    if (e && e.name === 'ExitStatus') return { status: 0, exit: e.status };
    const text = e instanceof RangeError
      ? 'kel: the browser\'s call stack ran out (' + e.message + ')\n'
      : 'kel: the WebAssembly runtime failed: ' + (e && e.message ? e.message : String(e)) + '\n';
    kel.report(text);
    return { status: 1, failed: true };
  }
}

async function run(msg) {
  const kel = await newInterpreter(msg.input, (stream, text) =>
    postMessage({ type: 'output', id: msg.id, stream, text }));
  kel.FS.writeFile(PROGRAM, msg.source);
  const started = performance.now();
  const result = settle(kel, (k) => k.ccall('kel_web_run', 'number',
    ['string', 'number', 'number', 'number'], [PROGRAM, msg.steps, msg.memory, msg.debug ? 1 : 0]));
  const ms = performance.now() - started;
  const { dropped } = kel.finish();
  postMessage({ type: 'done', id: msg.id, ms, dropped, ...result });
}

// The listing comes back whole, not in batches.
async function list(msg) {
  const text = { out: '', err: '' };
  const kel = await newInterpreter('', (stream, part) => { text[stream] += part; });
  kel.FS.writeFile(PROGRAM, msg.source);
  const result = settle(kel, (k) => k.ccall('kel_web_list', 'number', ['string'], [PROGRAM]));
  kel.finish();
  postMessage({ type: 'listing', id: msg.id, listing: text.out, errors: text.err, status: result.status });
}

// The engine first runs compiled WebAssembly with its quick compiler, and
// gives a function its optimised code only at a later call once the function
// has run hot; the interpreter's loop is one call for a whole program, so a
// program would run in the quick code throughout.  A few short runs of a loop
// and of calls, with a run's limits, warm the loop up before the first run.
const WARM_UP = 'local i = 0 while i < 300000 do i = i + 1 end\n' +
  'function f(n) if n < 2 then return n end return f(n - 1) + f(n - 2) end f(18)\n';
async function warmUp() {
  for (let round = 0; round < 3; round++) {
    const kel = await newInterpreter('', () => {});
    kel.FS.writeFile(PROGRAM, WARM_UP);
    settle(kel, (k) => k.ccall('kel_web_run', 'number', ['string', 'number', 'number', 'number'],
      [PROGRAM, 1e9, 64 << 20, 0]));
  }
}

// Messages are handled one at a time, in order, even though making an
// interpreter waits for a promise.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const msg = event.data;
  queue = queue.then(async () => {
    if (msg.type === 'init') {
      compiled = await WebAssembly.compile(msg.wasm);
      await warmUp();
      const kel = await newInterpreter('', () => {});
      postMessage({ type: 'ready', version: kel.ccall('kel_web_version', 'string', [], []) });
    } else if (msg.type === 'run') {
      await run(msg);
    } else if (msg.type === 'list') {
      await list(msg);
    }
  }).catch((e) => postMessage({ type: 'failed', id: msg.id, text: String(e && e.stack || e) }));
};
