// The extension's own language client (the bundled vscode-languageclient)
// against the real `kel --lsp`: the extension is activated in a stand-in
// for the editor's API, starts the server named by kel.path, and the client
// opens a Kel file, receives its diagnostic, asks for completion and hover
// through the providers it registered, and stops the server again.
// KEL names the interpreter (run.sh sets it).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const Module = require('node:module');
const path = require('node:path');

const root = path.join(__dirname, '..');

class EventEmitter {
  constructor() {
    this.listeners = [];
    this.event = (listener) => {
      this.listeners.push(listener);
      return { dispose: () => (this.listeners = this.listeners.filter((l) => l !== listener)) };
    };
  }
  fire(value) {
    for (const listener of this.listeners) listener(value);
  }
  dispose() {
    this.listeners = [];
  }
}

class Disposable {
  constructor(release) {
    this.release = release;
  }
  static from(...all) {
    return new Disposable(() => all.forEach((d) => d && d.dispose && d.dispose()));
  }
  dispose() {
    if (this.release) this.release();
  }
}

class Uri {
  constructor(scheme, fsPath) {
    this.scheme = scheme;
    this.fsPath = fsPath;
    this.path = fsPath;
  }
  static file(p) {
    return new Uri('file', p);
  }
  static parse(text) {
    const m = /^([a-z]+):\/\/(.*)$/.exec(text);
    return m ? new Uri(m[1], decodeURIComponent(m[2])) : new Uri('untitled', text);
  }
  toString() {
    return `${this.scheme}://${this.fsPath}`;
  }
  toJSON() {
    return this.toString();
  }
  with() {
    return this;
  }
}

class Position {
  constructor(line, character) {
    Object.assign(this, { line, character });
  }
}

class Range {
  constructor(a, b, c, d) {
    if (typeof a === 'number') [a, b] = [new Position(a, b), new Position(c, d)];
    Object.assign(this, { start: a, end: b });
  }
}

// Whatever the client builds and the test does not look into.
class Value {
  constructor(...args) {
    this.args = args;
  }
}

// The enumerations the client's converters read: any member is a number.
const anEnum = () => new Proxy({}, { get: (target, key) => (typeof key === 'string' ? 1 : undefined) });

// The editor as far as the language client and the extension use it.
function fakeEditor(kel, document) {
  const seen = { diagnostics: new Map(), providers: {}, errors: [] };
  const event = () => new EventEmitter().event;
  const vscode = {
    version: '1.82.0',
    env: { appName: 'test', language: 'en', machineId: 'test', openExternal: async () => true },
    EventEmitter,
    Disposable,
    Uri,
    Position,
    Range,
    Location: class { constructor(uri, range) { Object.assign(this, { uri, range }); } },
    Diagnostic: class { constructor(range, message, severity) { Object.assign(this, { range, message, severity }); } },
    MarkdownString: class {
      constructor(value = '') { this.value = value; }
      appendMarkdown(text) { this.value += text; return this; }
      appendCodeblock(code) { this.value += code; return this; }
    },
    Hover: class { constructor(contents, range) { Object.assign(this, { contents: [].concat(contents), range }); } },
    CompletionItem: class { constructor(label, kind) { Object.assign(this, { label, kind }); } },
    CompletionList: class { constructor(items = [], isIncomplete = false) { Object.assign(this, { items, isIncomplete }); } },
    SignatureHelp: Value,
    SignatureInformation: Value,
    ParameterInformation: Value,
    DocumentSymbol: Value,
    SymbolInformation: Value,
    FoldingRange: Value,
    DocumentHighlight: Value,
    DiagnosticRelatedInformation: Value,
    TextEdit: Value,
    SnippetString: Value,
    CancellationError: class extends Error {},
    CancellationTokenSource: class {
      constructor() { this.token = { isCancellationRequested: false, onCancellationRequested: event() }; }
      cancel() { this.token.isCancellationRequested = true; }
      dispose() {}
    },
    DiagnosticSeverity: { Error: 0, Warning: 1, Information: 2, Hint: 3 },
    DiagnosticTag: anEnum(),
    CompletionItemKind: anEnum(),
    CompletionItemTag: anEnum(),
    CompletionTriggerKind: { Invoke: 0, TriggerCharacter: 1, TriggerForIncompleteCompletions: 2 },
    SymbolKind: anEnum(),
    SymbolTag: anEnum(),
    FoldingRangeKind: anEnum(),
    DocumentHighlightKind: anEnum(),
    SignatureHelpTriggerKind: anEnum(),
    TextDocumentSaveReason: anEnum(),
    InlayHintKind: anEnum(),
    workspace: {
      textDocuments: [document],
      workspaceFolders: undefined,
      getConfiguration: (section) => ({
        get: (key, fallback) => (section === 'kel' && key === 'path' ? kel : fallback),
        has: () => false,
        inspect: () => undefined,
        update: async () => {},
      }),
      onDidOpenTextDocument: event(),
      onDidCloseTextDocument: event(),
      onDidChangeTextDocument: event(),
      onDidSaveTextDocument: event(),
      onWillSaveTextDocument: event(),
      onDidChangeConfiguration: event(),
      onDidChangeWorkspaceFolders: event(),
      onDidCreateFiles: event(),
      onDidRenameFiles: event(),
      onDidDeleteFiles: event(),
      onWillCreateFiles: event(),
      onWillRenameFiles: event(),
      onWillDeleteFiles: event(),
      createFileSystemWatcher: () => ({ onDidCreate: event(), onDidChange: event(), onDidDelete: event(), dispose() {} }),
      applyEdit: async () => true,
    },
    window: {
      activeTextEditor: undefined,
      visibleTextEditors: [],
      tabGroups: { all: [], onDidChangeTabs: event(), onDidChangeTabGroups: event() },
      onDidChangeActiveTextEditor: event(),
      onDidChangeVisibleTextEditors: event(),
      createOutputChannel: (name) => ({ name, append() {}, appendLine() {}, replace() {}, clear() {}, show() {}, hide() {}, dispose() {} }),
      showErrorMessage: async (message) => { seen.errors.push(message); },
      showWarningMessage: async (message) => { seen.errors.push(message); },
      showInformationMessage: async () => undefined,
      withProgress: async (options, task) => task({ report() {} }, new vscode.CancellationTokenSource().token),
    },
    languages: {
      match: (selector, doc) =>
        [].concat(selector).some((s) => (typeof s === 'string' ? s : s.language) === doc.languageId &&
          (typeof s === 'string' || !s.scheme || s.scheme === doc.uri.scheme)) ? 10 : 0,
      createDiagnosticCollection: () => ({
        set: (uri, diagnostics) => seen.diagnostics.set(uri.toString(), diagnostics),
        delete: (uri) => seen.diagnostics.delete(uri.toString()),
        clear: () => seen.diagnostics.clear(),
        forEach() {},
        dispose() {},
      }),
    },
    debug: {
      registerDebugConfigurationProvider: () => new Disposable(),
      registerDebugAdapterDescriptorFactory: () => new Disposable(),
    },
    commands: { registerCommand: () => new Disposable(), executeCommand: async () => undefined },
    DebugAdapterExecutable: Value,
  };
  // Any other class the client extends or builds is a plain holder of its arguments.
  const classes = {};
  const api = new Proxy(vscode, {
    get: (target, key) => {
      if (key in target || typeof key !== 'string' || !/^[A-Z]/.test(key)) return target[key];
      if (!classes[key]) classes[key] = class extends Value {};
      return classes[key];
    },
  });
  // Every register...Provider keeps its provider under its name: "Completion", "Hover", ...
  vscode.languages = new Proxy(vscode.languages, {
    get: (target, key) => {
      if (key in target || typeof key !== 'string') return target[key];
      const m = /^register(.*)Provider$/.exec(key);
      if (!m) return undefined;
      return (selector, provider) => {
        seen.providers[m[1].replace(/Item$/, '')] = provider;
        return new Disposable();
      };
    },
  });
  return { vscode: api, seen };
}

function kelDocument(file, text) {
  const lines = text.split('\n');
  return {
    uri: Uri.file(file),
    fileName: file,
    languageId: 'kel',
    version: 1,
    isClosed: false,
    isDirty: false,
    isUntitled: false,
    eol: 1,
    lineCount: lines.length,
    getText: () => text,
    lineAt: (line) => ({ text: lines[typeof line === 'number' ? line : line.line] }),
    getWordRangeAtPosition: () => undefined,
    validatePosition: (p) => p,
  };
}

async function until(condition, what) {
  for (let waited = 0; waited < 10000; waited += 20) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.fail(`no ${what} within 10 seconds`);
}

test("the extension's client runs kel --lsp: diagnostics, completion, hover, shutdown", async (t) => {
  const kel = process.env.KEL;
  if (!kel) {
    t.skip('KEL names no interpreter');
    return;
  }
  const text = '-- Greets.\nfunction greet(name)\n  print("hello " .. name)\nend\ngreet("you"\n';
  const document = kelDocument(path.join(root, 'test', 'sample.kel'), text);
  const editor = fakeEditor(kel, document);
  const load = Module._load;
  Module._load = function (request, ...rest) {
    return request === 'vscode' ? editor.vscode : load.call(this, request, ...rest);
  };
  const file = require.resolve(path.join(root, 'extension.js'));
  delete require.cache[file];
  const extension = require(file);
  try {
    await extension.activate({ subscriptions: [] });
    assert.deepStrictEqual(editor.seen.errors, []);
    const uri = document.uri.toString();
    await until(() => (editor.seen.diagnostics.get(uri) || []).length > 0, 'diagnostic');
    const [diagnostic] = editor.seen.diagnostics.get(uri);
    assert.match(diagnostic.message, /^syntax error;\n> last token read: "<eof>"/);
    assert.strictEqual(diagnostic.range.start.line, 4);

    const token = new editor.vscode.CancellationTokenSource().token;
    const completion = await editor.seen.providers.Completion.provideCompletionItems(
      document, new Position(2, 2), token, { triggerKind: 0 });
    const labels = (Array.isArray(completion) ? completion : completion.items).map((item) => item.label);
    for (const name of ['name', 'greet', 'print', 'strsub', 'while']) assert.ok(labels.includes(name), name);

    const hover = await editor.seen.providers.Hover.provideHover(document, new Position(4, 1), token);
    const shown = hover.contents.map((c) => c.value || c).join('\n');
    assert.match(shown, /function greet\(name\)/);
    assert.match(shown, /Greets\./);
  } finally {
    await extension.deactivate();
    Module._load = load;
  }
});
