// kel --dap driven through whole debugging sessions by the Debug Adapter
// Protocol's own test client, over standard input and output: breakpoints
// (moved to the next line with code, with a condition, a hit count, a log
// message), stepping over, into and out of calls and into a file run by
// dofile, the stack with its host functions, locals and a table's entries,
// evaluation with a frame's locals, assignment, a stop on an error with its
// message, a pause in a loop with no calls, the program's output and exit
// status, and requests that are wrong.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const KEL = process.env.KEL;
const HERE = __dirname;
const PROGRAM = path.join(HERE, 'program.kel');
const HELPER = path.join(HERE, 'helper.kel');

async function session(body) {
  const dc = new DebugClient(KEL, '--dap', 'kel');
  dc.defaultTimeout = 10000;
  await dc.start();
  try {
    await body(dc);
  } finally {
    await dc.stop();
  }
}

// Starts a launch with breakpoints set once the adapter is initialized;
// `first' is the first stop's reason, waited for in `stop'.
async function launch(dc, first, args, breakpoints = [], filters = ['uncaught']) {
  const initialized = dc.waitForEvent('initialized');
  const init = await dc.initializeRequest({ adapterID: 'kel', linesStartAt1: true, columnsStartAt1: true });
  await dc.launchRequest(Object.assign({ program: PROGRAM, cwd: HERE, args: ['go'] }, args));
  await initialized;
  const placed = [];
  for (const [file, lines] of breakpoints) {
    const r = await dc.setBreakpointsRequest({ source: { path: file }, breakpoints: lines });
    placed.push(r.body.breakpoints);
  }
  await dc.setExceptionBreakpointsRequest({ filters });
  const stop = first ? stoppedAt(dc, first) : null;
  await dc.configurationDoneRequest();
  return { capabilities: init.body, placed, stop };
}

// Sends a request and waits for the stop it leads to: the wait is set up
// first, since the event may come right behind the response.
async function resumeUntil(dc, reason, send) {
  const stopped = stoppedAt(dc, reason);
  await send();
  return stopped;
}

async function stoppedAt(dc, reason) {
  const event = await dc.waitForEvent('stopped');
  assert.equal(event.body.reason, reason);
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return { event, frames: trace.body.stackFrames };
}

async function localsOf(dc, frame) {
  const scopes = await dc.scopesRequest({ frameId: frame.id });
  const locals = await dc.variablesRequest({ variablesReference: scopes.body.scopes[0].variablesReference });
  return Object.fromEntries(locals.body.variables.map((v) => [v.name, v]));
}

function collect(dc, category) {
  const out = { text: '' };
  dc.on('output', (e) => {
    if (e.body.category === category) out.text += e.body.output;
  });
  return out;
}

test('a whole session: breakpoints, frames, variables, evaluation, steps, output, exit', () =>
  session(async (dc) => {
    const stdout = collect(dc, 'stdout');
    const { capabilities, placed, stop } =
      await launch(dc, 'breakpoint', {}, [[PROGRAM, [{ line: 3 }, { line: 12, condition: 'i == 2' }]]]);
    assert.equal(capabilities.supportsConfigurationDoneRequest, true);
    assert.equal(capabilities.supportsConditionalBreakpoints, true);
    assert.deepEqual(capabilities.exceptionBreakpointFilters.map((f) => f.filter), ['uncaught', 'all']);
    // Line 3 is blank: the breakpoint moves to line 4, the next that holds code.
    assert.deepEqual(placed[0].map((b) => [b.verified, b.line]), [[true, 4], [true, 12]]);

    let { frames } = await stop;
    assert.deepEqual(frames.map((f) => [f.name, f.line]),
      [['function scale', 4], ['function describe', 12], [`main of ${PROGRAM}`, 20]]);
    assert.equal(frames[0].source.path, PROGRAM);
    let locals = await localsOf(dc, frames[0]);
    assert.deepEqual([locals.n.value, locals.factor.value], ['3', '10']);
    const product = await dc.evaluateRequest({ expression: 'n * factor + 1', frameId: frames[0].id, context: 'watch' });
    assert.equal(product.body.result, '31');
    // The caller's frame sees its own locals.
    const parts = await dc.evaluateRequest({ expression: 'i, t.name', frameId: frames[1].id, context: 'hover' });
    assert.equal(parts.body.result, '1, "list"');
    const set = await dc.setVariableRequest({
      variablesReference: (await dc.scopesRequest({ frameId: frames[0].id })).body.scopes[0].variablesReference,
      name: 'factor', value: '100' });
    assert.equal(set.body.value, '100');

    ({ frames } = await resumeUntil(dc, 'step', () => dc.nextRequest({ threadId: 1 })));
    assert.equal(frames[0].line, 5);
    assert.equal((await localsOf(dc, frames[0])).result.value, '300');
    ({ frames } = await resumeUntil(dc, 'step', () => dc.stepOutRequest({ threadId: 1 })));
    assert.deepEqual(frames.map((f) => f.line), [13, 20]);

    // The condition holds at the second round.
    ({ frames } = await resumeUntil(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 })));
    assert.deepEqual([frames[0].name, frames[0].line], ['function describe', 12]);
    locals = await localsOf(dc, frames[0]);
    assert.equal(locals.i.value, '2');
    assert.equal(locals.parts.value, '"300 "');
    const entries = await dc.variablesRequest({ variablesReference: locals.t.variablesReference });
    assert.deepEqual(entries.body.variables.map((v) => `${v.name}=${v.value}`), ['[1]=3', '[2]=4', '[3]=5', 'name="list"']);

    // Into the call on this line, and on into the file that dofile runs.
    await dc.setBreakpointsRequest({ source: { path: PROGRAM }, breakpoints: [{ line: 21 }] });
    ({ frames } = await resumeUntil(dc, 'step', () => dc.stepInRequest({ threadId: 1 })));
    assert.deepEqual([frames[0].name, frames[0].line], ['function scale', 4]);
    ({ frames } = await resumeUntil(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 })));
    assert.equal(frames[0].line, 21);
    ({ frames } = await resumeUntil(dc, 'step', () => dc.stepInRequest({ threadId: 1 })));
    assert.deepEqual([frames[0].line, frames[0].source.path], [1, HELPER]);
    assert.deepEqual(frames.map((f) => f.name).slice(0, 3), [`main of helper.kel`, 'function dofile', `main of ${PROGRAM}`]);
    assert.equal(frames[1].source, undefined); // a host function has no source

    await dc.setBreakpointsRequest({ source: { path: PROGRAM }, breakpoints: [] });
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await exited).body.exitCode, 0);
    await terminated;
    assert.equal(stdout.text, 'start go\n300 40 50 \n102\ndone\n');
  }));

test('a hit count, a log message, a function breakpoint', () =>
  session(async (dc) => {
    const consoleOut = collect(dc, 'console');
    const { stop } = await launch(dc, 'breakpoint', {},
      [[PROGRAM, [{ line: 4, hitCondition: '3' }, { line: 13, logMessage: 'i is {i}, parts {parts}' }]]]);
    let { frames } = await stop;
    assert.equal((await localsOf(dc, frames[0])).n.value, '5');
    assert.equal(consoleOut.text, 'i is 1, parts "30 "\ni is 2, parts "30 40 "\n');
    await dc.setBreakpointsRequest({ source: { path: PROGRAM }, breakpoints: [] });
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'helper' }] });
    ({ frames } = await resumeUntil(dc, 'function breakpoint', () => dc.continueRequest({ threadId: 1 })));
    assert.deepEqual([frames[0].name, frames[0].line, frames[0].source.path], ['function helper', 2, HELPER]);
    await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
    const exited = dc.waitForEvent('exited');
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await exited).body.exitCode, 0);
  }));

test('an error stops where it is raised, before it is reported; the exit status is 1', () =>
  session(async (dc) => {
    const stderr = collect(dc, 'stderr');
    const { stop } = await launch(dc, 'exception', { args: ['go', 'fail'] });
    const { event, frames } = await stop;
    assert.equal(event.body.text, 'asked to fail');
    assert.deepEqual(frames.map((f) => [f.name, f.line]), [['function error', 0], [`main of ${PROGRAM}`, 24]]);
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.deepEqual([info.body.description, info.body.breakMode], ['asked to fail', 'unhandled']);
    assert.equal(stderr.text, ''); // the report comes when the run goes on
    const exited = dc.waitForEvent('exited');
    await dc.continueRequest({ threadId: 1 });
    assert.equal((await exited).body.exitCode, 1);
    assert.match(stderr.text, /^kel: asked to fail\nActive Stack:\n/);
  }));

test('stop on entry; a pause in a loop with no calls; evaluation keeps the program going', () =>
  session(async (dc) => {
    const { stop } = await launch(dc, 'entry', { program: path.join(HERE, 'loop.kel'), stopOnEntry: true });
    let { frames } = await stop;
    assert.equal(frames[0].line, 1);
    await dc.continueRequest({ threadId: 1 });
    await new Promise((resolve) => setTimeout(resolve, 100));
    ({ frames } = await resumeUntil(dc, 'pause', () => dc.pauseRequest({ threadId: 1 })));
    assert.equal(frames[0].line, 2);
    const first = Number((await dc.evaluateRequest({ expression: 'x', frameId: frames[0].id })).body.result);
    assert.ok(first > 0);
    // Statements at the prompt, and an error there, leave the program as it was.
    await dc.evaluateRequest({ expression: 'y = x', frameId: frames[0].id, context: 'repl' });
    await assert.rejects(dc.evaluateRequest({ expression: 'nosuch()', frameId: frames[0].id, context: 'repl' }));
    await dc.continueRequest({ threadId: 1 });
    ({ frames } = await resumeUntil(dc, 'pause', () => dc.pauseRequest({ threadId: 1 })));
    const later = Number((await dc.evaluateRequest({ expression: 'x - y', frameId: frames[0].id })).body.result);
    assert.ok(later >= 0);
    const terminated = dc.waitForEvent('terminated');
    await dc.terminateRequest({});
    await terminated;
  }));

test('wrong requests get error responses, and the session goes on', () =>
  session(async (dc) => {
    await dc.initializeRequest({ adapterID: 'kel' });
    await assert.rejects(dc.customRequest('nosuchrequest', {}), /unknown request `nosuchrequest'/);
    await assert.rejects(dc.launchRequest({}), /needs the program/);
    await assert.rejects(dc.launchRequest({ program: PROGRAM, maxMemory: 'lots' }), /maxMemory/);
    await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /running/);
    await assert.rejects(dc.setBreakpointsRequest({ breakpoints: [] }), /source/);
    const missing = await dc.setBreakpointsRequest({ source: { path: path.join(HERE, 'nosuch.kel') }, breakpoints: [{ line: 1 }] });
    assert.equal(missing.body.breakpoints[0].verified, false);
    const threads = await dc.threadsRequest();
    assert.equal(threads.body.threads.length, 1);
  }));
