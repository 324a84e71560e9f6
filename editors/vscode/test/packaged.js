// Checks an unpacked .vsix (its extension/ folder): every file the manifest
// names is there, and the language client loads from the bundled modules
// alone, as the editor will load it.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const Module = require('node:module');

const dir = path.resolve(process.argv[2] || '');
const problems = [];
const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
const named = [manifest.main];
for (const language of manifest.contributes.languages) named.push(language.configuration);
for (const grammar of manifest.contributes.grammars) named.push(grammar.path);
for (const snippets of manifest.contributes.snippets) named.push(snippets.path);
for (const file of named) if (!fs.existsSync(path.join(dir, file))) problems.push(`${file} is not in the package`);
for (const grammar of manifest.contributes.grammars) {
  const file = path.join(dir, grammar.path);
  if (fs.existsSync(file) && JSON.parse(fs.readFileSync(file, 'utf8')).scopeName !== grammar.scopeName) {
    problems.push(`${grammar.path} does not define ${grammar.scopeName}`);
  }
}

// The editor's API is not here: any name it is asked for is a class, which
// is all the client needs while it loads.
const editorApi = new Proxy(class {}, { get: (target, key) => (key === 'prototype' ? target.prototype : editorApi) });
const load = Module._load;
Module._load = function (request, ...rest) {
  return request === 'vscode' ? editorApi : load.call(this, request, ...rest);
};
for (const dependency of Object.keys(manifest.dependencies || {})) {
  try {
    require(path.join(dir, 'node_modules', dependency));
  } catch (err) {
    problems.push(`the bundled ${dependency} does not load: ${err.message.split('\n')[0]}`);
  }
}
try {
  const client = require(path.join(dir, 'node_modules', 'vscode-languageclient', 'node'));
  if (typeof client.LanguageClient !== 'function') problems.push('vscode-languageclient/node has no LanguageClient');
} catch (err) {
  problems.push(`the bundled vscode-languageclient/node does not load: ${err.message.split('\n')[0]}`);
}

for (const problem of problems) console.log(`packaged extension: ${problem}`);
process.exit(problems.length === 0 ? 0 : 1);
