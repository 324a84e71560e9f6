// How long kel --dap takes to answer a pause, a breakpoint set while the
// script runs, and a step, in scripts that loop with and without calls and
// lines, and (pause alone) in a chunk compiled without line records, where
// only the polls see the request: node bench/debugger/latency.js KEL
// [ROUNDS] (kelc beside KEL).  Prints the median and
// the slowest of each, in milliseconds, from the request's sending to the
// stopped event's arrival.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const kel = process.argv[2];
const rounds = Number(process.argv[3] || 20);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kel-latency-'));
const scripts = {
  // One line: no call; its line record comes again at each round.
  'tight loop, one line': 'x = 0\nwhile 1 do x = x + 1 end\n',
  'loop over lines': 'x = 0\nwhile 1 do\n  x = x + 1\nend\n',
  'loop with calls': 'function f(n)\n  return n + 1\nend\nx = 0\nwhile 1 do\n  x = f(x)\nend\n',
};

function session(file) {
  const child = spawn(kel, ['--dap']);
  let buffer = Buffer.alloc(0);
  let seq = 1;
  const waiting = [];
  child.stdout.on('data', (data) => {
    buffer = Buffer.concat([buffer, data]);
    for (;;) {
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = Number(/Content-Length: (\d+)/.exec(buffer.slice(0, end).toString())[1]);
      if (buffer.length < end + 4 + length) return;
      const message = JSON.parse(buffer.slice(end + 4, end + 4 + length).toString());
      buffer = buffer.slice(end + 4 + length);
      for (let i = 0; i < waiting.length; i++)
        if (waiting[i].test(message)) {
          waiting.splice(i, 1)[0].resolve(message);
          break;
        }
    }
  });
  const wait = (test) => new Promise((resolve) => waiting.push({ test, resolve }));
  const send = (command, args) => {
    const body = JSON.stringify({ seq: seq++, type: 'request', command, arguments: args });
    child.stdin.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  };
  const request = (command, args) => {
    const s = seq;
    const answer = wait((m) => m.type === 'response' && m.request_seq === s);
    send(command, args);
    return answer;
  };
  const stopped = () => wait((m) => m.type === 'event' && m.event === 'stopped');
  return { child, request, stopped, send, file };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function summary(times) {
  times.sort((a, b) => a - b);
  return `median ${times[Math.floor(times.length / 2)].toFixed(2)} ms, slowest ${times[times.length - 1].toFixed(2)} ms`;
}

async function measure(name, text, chunk) {
  let file = path.join(dir, 'script.kel');
  fs.writeFileSync(file, text);
  if (chunk) {
    const { execFileSync } = require('node:child_process');
    execFileSync(path.join(path.dirname(kel), 'kelc'), ['-o', path.join(dir, 'script.kc'), file]);
    file = path.join(dir, 'script.kc');
  }
  const s = session(file);
  await s.request('initialize', { adapterID: 'kel' });
  await s.request('launch', { program: file, cwd: dir });
  await s.request('configurationDone', {});
  const pauses = [], breaks = [], steps = [];
  const loopLine = text.split('\n').findIndex((l) => l.includes('x = ') && !l.startsWith('x = 0')) + 1;
  for (let i = 0; i < rounds; i++) {
    await sleep(20);
    let stop = s.stopped();
    let start = process.hrtime.bigint();
    s.send('pause', { threadId: 1 });
    await stop;
    pauses.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (chunk) {
      await s.request('continue', { threadId: 1 });
      continue;
    }
    stop = s.stopped();
    start = process.hrtime.bigint();
    s.send('next', { threadId: 1 });
    await stop;
    steps.push(Number(process.hrtime.bigint() - start) / 1e6);
    await s.request('continue', { threadId: 1 });
    await sleep(20);
    stop = s.stopped();
    start = process.hrtime.bigint();
    s.send('setBreakpoints', { source: { path: file }, breakpoints: [{ line: loopLine }] });
    await stop;
    breaks.push(Number(process.hrtime.bigint() - start) / 1e6);
    await s.request('setBreakpoints', { source: { path: file }, breakpoints: [] });
    await s.request('continue', { threadId: 1 });
  }
  await s.request('terminate', {});
  s.child.kill();
  console.log(`${name}:\n  pause      ${summary(pauses)}`);
  if (!chunk) console.log(`  breakpoint ${summary(breaks)}\n  step       ${summary(steps)}`);
}

(async () => {
  for (const [name, text] of Object.entries(scripts)) await measure(name, text, false);
  await measure('a chunk without line records, one loop', scripts['tight loop, one line'], true);
  fs.rmSync(dir, { recursive: true, force: true });
})();
