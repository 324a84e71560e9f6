// The extension's wiring, run under node with a stand-in for the editor's API
// and for the language client: which commands it starts, how it answers a
// launch, what the manifest and the language configuration promise.
// KEL and KELC name the interpreter, whose functions the grammar must know,
// and the chunk compiler that checks the snippets (run.sh sets both).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const Module = require('node:module');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const manifest = require(path.join(root, 'package.json'));
const languageConfiguration = require(path.join(root, 'language-configuration.json'));

// The editor as far as the extension uses it; settings are "section.key" entries.
function fakeEditor(settings) {
  const seen = { warnings: [], errors: [], providers: {}, factories: {}, commands: {}, configListeners: [], clients: [] };
  const vscode = {
    workspace: {
      getConfiguration: (section) => ({
        get: (key, fallback) => {
          const value = settings[`${section}.${key}`];
          return value === undefined ? fallback : value;
        },
      }),
      onDidChangeConfiguration: (listener) => {
        seen.configListeners.push(listener);
        return { dispose() {} };
      },
    },
    window: {
      activeTextEditor: undefined,
      createOutputChannel: (name) => ({ name, dispose() {} }),
      showWarningMessage: (message) => {
        seen.warnings.push(message);
        return Promise.resolve(undefined);
      },
      showErrorMessage: (message) => {
        seen.errors.push(message);
        return Promise.resolve(undefined);
      },
    },
    debug: {
      registerDebugConfigurationProvider: (type, provider) => {
        seen.providers[type] = provider;
        return { dispose() {} };
      },
      registerDebugAdapterDescriptorFactory: (type, factory) => {
        seen.factories[type] = factory;
        return { dispose() {} };
      },
    },
    commands: {
      registerCommand: (name, handler) => {
        seen.commands[name] = handler;
        return { dispose() {} };
      },
    },
    DebugAdapterExecutable: class {
      constructor(command, args) {
        this.command = command;
        this.args = args;
      }
    },
  };
  // failStart: the error that start() rejects with, as when kel is not found.
  const languageClient = {
    LanguageClient: class {
      constructor(id, name, server, options) {
        Object.assign(this, { id, name, server, options, started: false, stopped: false });
        seen.clients.push(this);
      }
      start() {
        if (seen.failStart) return Promise.reject(seen.failStart);
        this.started = true;
        return Promise.resolve();
      }
      stop() {
        this.stopped = true;
        return Promise.resolve();
      }
    },
  };
  return { vscode, languageClient, seen, settings };
}

// The extension and the language client ask for these two modules when they
// load, and the client may be loaded again later (at a restart): the fake
// editor of the running test answers.
let current = null;
const load = Module._load;
Module._load = function (request, ...rest) {
  if (current && request === 'vscode') return current.vscode;
  if (current && request === 'vscode-languageclient/node') return current.languageClient;
  return load.call(this, request, ...rest);
};

// Loads a fresh copy of the extension against the fake editor and activates it.
async function activate(editor) {
  current = editor;
  const file = require.resolve(path.join(root, 'extension.js'));
  delete require.cache[file];
  const extension = require(file);
  await extension.activate({ subscriptions: [] });
  return extension;
}

test('the language server is kel.path --lsp, for Kel documents, on standard input and output', async () => {
  const editor = fakeEditor({ 'kel.path': '/opt/kel/bin/kel' });
  await activate(editor);
  assert.strictEqual(editor.seen.clients.length, 1);
  const client = editor.seen.clients[0];
  assert.deepStrictEqual(client.server, { command: '/opt/kel/bin/kel', args: ['--lsp'] });
  assert.ok(client.started);
  assert.ok(client.options.documentSelector.length > 0);
  for (const selector of client.options.documentSelector) assert.strictEqual(selector.language, 'kel');
  assert.deepStrictEqual(editor.seen.warnings, []);
});

test('a language server that does not start is a warning, and debugging still works', async () => {
  const editor = fakeEditor({});
  editor.seen.failStart = new Error('spawn kel ENOENT');
  await activate(editor);
  assert.strictEqual(editor.seen.warnings.length, 1);
  assert.match(editor.seen.warnings[0], /kel --lsp/);
  assert.match(editor.seen.warnings[0], /ENOENT/);
  assert.ok(editor.seen.factories.kel, 'the debug adapter is registered all the same');
});

test('with kel.languageServer.enabled off no server starts', async () => {
  const editor = fakeEditor({ 'kel.languageServer.enabled': false });
  await activate(editor);
  assert.strictEqual(editor.seen.clients.length, 0);
});

test('changing kel.path stops the server and starts the new one; other settings do not', async () => {
  const editor = fakeEditor({});
  await activate(editor);
  const [listener] = editor.seen.configListeners;
  await listener({ affectsConfiguration: (name) => name === 'editor.tabSize' });
  assert.strictEqual(editor.seen.clients.length, 1);
  editor.settings['kel.path'] = '/usr/local/bin/kel';
  await listener({ affectsConfiguration: (name) => name === 'kel.path' });
  assert.strictEqual(editor.seen.clients.length, 2);
  assert.ok(editor.seen.clients[0].stopped);
  assert.strictEqual(editor.seen.clients[1].server.command, '/usr/local/bin/kel');
  await editor.seen.commands['kel.restartLanguageServer']();
  assert.strictEqual(editor.seen.clients.length, 3);
  assert.ok(editor.seen.clients[1].stopped);
});

test('the debug adapter is kel.path --dap, kel on PATH when the setting is empty', async () => {
  for (const [setting, command] of [[undefined, 'kel'], ['', 'kel'], ['/opt/kel', '/opt/kel']]) {
    const editor = fakeEditor({ 'kel.path': setting });
    await activate(editor);
    const adapter = editor.seen.factories.kel.createDebugAdapterDescriptor({});
    assert.strictEqual(adapter.command, command);
    assert.deepStrictEqual(adapter.args, ['--dap']);
  }
});

test('F5 without a launch configuration runs the Kel file in the editor', async () => {
  const editor = fakeEditor({});
  await activate(editor);
  editor.vscode.window.activeTextEditor = { document: { languageId: 'kel' } };
  const config = await editor.seen.providers.kel.resolveDebugConfiguration(undefined, {});
  assert.strictEqual(config.type, 'kel');
  assert.strictEqual(config.request, 'launch');
  assert.strictEqual(config.program, '${file}');
  assert.deepStrictEqual(editor.seen.errors, []);
});

test('a launch without a program is refused with a message', async () => {
  const editor = fakeEditor({});
  await activate(editor);
  const provider = editor.seen.providers.kel;
  editor.vscode.window.activeTextEditor = { document: { languageId: 'plaintext' } };
  assert.strictEqual(await provider.resolveDebugConfiguration(undefined, {}), undefined);
  editor.vscode.window.activeTextEditor = { document: { languageId: 'kel' } };
  const named = { type: 'kel', request: 'launch', name: 'no program' };
  assert.strictEqual(await provider.resolveDebugConfiguration(undefined, named), undefined);
  assert.strictEqual(editor.seen.errors.length, 2);
  assert.match(editor.seen.errors[0], /program/);
});

test("the script runs in its own folder unless the configuration names one", async () => {
  const editor = fakeEditor({});
  await activate(editor);
  const resolve = editor.seen.providers.kel.resolveDebugConfigurationWithSubstitutedVariables;
  assert.strictEqual(resolve(undefined, { program: '/p/q/r.kel' }).cwd, '/p/q');
  assert.strictEqual(resolve(undefined, { program: '/p/q/r.kel', cwd: '/w' }).cwd, '/w');
});

test('a first line #!...kel makes a file without extension a Kel file', () => {
  const firstLine = new RegExp(manifest.contributes.languages[0].firstLine);
  for (const line of ['#!/usr/bin/env kel', '#!/usr/local/bin/kel -d', '#! kel']) assert.match(line, firstLine);
  for (const line of ['#!/bin/sh', '#!/usr/bin/kelvin', '#!/home/kel/bin/python', '-- kel']) {
    assert.doesNotMatch(line, firstLine);
  }
});

test('indentation follows the blocks, the arms of case and globmatch included', () => {
  const rules = languageConfiguration.indentationRules;
  const increase = new RegExp(rules.increaseIndentPattern);
  const decrease = new RegExp(rules.decreaseIndentPattern);
  // line, indents the next line, is outdented itself
  const cases = [
    ['if x then', true, false],
    ['if x then return 1 end', false, false],
    ['elseif y then', true, true],
    ['else', true, true],
    ['while i <= n do', true, false],
    ['repeat', true, false],
    ['until done', false, true],
    ['function f(a, b)', true, false],
    ['function f() return 1 end', false, false],
    ['case c of', true, false],
    ['globmatch name of', true, false],
    ['| "a", "e" => return 1', true, true],
    ['  | 2 =>', true, true],
    ['else => print("other")', true, true],
    ['end', false, true],
    ['t = {', true, false],
    ['}', false, true],
    ['-- if x then', false, false],
    ['local x = 1', false, false],
  ];
  for (const [line, indents, outdents] of cases) {
    assert.strictEqual(increase.test(line), indents, `indent after ${JSON.stringify(line)}`);
    assert.strictEqual(decrease.test(line), outdents, `outdent of ${JSON.stringify(line)}`);
  }
});

test("the grammar marks kel's built-in and library functions as support, and no other names", (t) => {
  const kel = process.env.KEL;
  if (!kel) {
    t.skip('KEL names no interpreter');
    return;
  }
  const listing = 'local n, v = nextvar(nil) ' +
    'while n do if type(v) == "function" then print(n) end n, v = nextvar(n) end';
  const functions = execFileSync(kel, ['-e', listing], { encoding: 'utf8' }).split('\n').filter((n) => n);
  const grammar = require(path.join(root, manifest.contributes.grammars[0].path));
  const support = grammar.repository.support.patterns.filter((p) => p.name.startsWith('support.function.'));
  const marked = (name) => support.some((p) => new RegExp(`^(?:${p.match})$`).test(name));
  const missing = functions.filter((name) => !marked(name));
  assert.deepStrictEqual(missing, [], 'functions of kel that the grammar does not mark');
  const listed = support.flatMap((p) => /\(\?:([^)]*)\)/.exec(p.match)[1].split('|'));
  const strays = listed.filter((name) => !functions.includes(name));
  assert.deepStrictEqual(strays, [], 'names the grammar marks that are no functions of kel');
  assert.ok(functions.length > 50, `kel listed only ${functions.length} functions`);
});

// ${N:text} becomes text, and $N the text of placeholder N (or nothing).
function expandSnippet(body) {
  const text = body.join('\n');
  const defaults = {};
  for (const [, n, value] of text.matchAll(/\$\{(\d+):([^}]*)\}/g)) defaults[n] = value;
  return text.replace(/\$\{(\d+):([^}]*)\}/g, '$2').replace(/\$(\d+)/g, (_, n) => defaults[n] || '');
}

test('every snippet expands to Kel that the compiler accepts', (t) => {
  const kelc = process.env.KELC;
  if (!kelc) {
    t.skip('KELC names no chunk compiler');
    return;
  }
  const snippets = require(path.join(root, manifest.contributes.snippets[0].path));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kel-snippets-'));
  try {
    for (const [name, snippet] of Object.entries(snippets)) {
      const file = path.join(dir, 'snippet.kel');
      fs.writeFileSync(file, expandSnippet(snippet.body) + '\n');
      try {
        execFileSync(kelc, ['-p', file], { stdio: ['ignore', 'ignore', 'pipe'] });
      } catch (err) {
        assert.fail(`snippet "${name}" is not Kel: ${err.stderr}`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
