// Kel in VS Code: the language server `kel --lsp` for Kel files, and the
// debug adapter `kel --dap` behind launch configurations of type "kel".
// Both are the interpreter named by the setting kel.path; highlighting,
// snippets and the language configuration need neither.
'use strict';
const path = require('path');
const vscode = require('vscode');

let client = null;
let output = null;

function kelCommand() {
  const configured = vscode.workspace.getConfiguration('kel').get('path');
  return typeof configured === 'string' && configured !== '' ? configured : 'kel';
}

async function startLanguageServer() {
  if (!vscode.workspace.getConfiguration('kel').get('languageServer.enabled', true)) return;
  // Loaded here so that a failure to load it leaves highlighting and debugging working.
  const { LanguageClient } = require('vscode-languageclient/node');
  const command = kelCommand();
  // No transport field: the client would add --stdio; kel --lsp speaks on
  // standard input and output as it is.
  const server = { command, args: ['--lsp'] };
  const options = {
    documentSelector: [
      { scheme: 'file', language: 'kel' },
      { scheme: 'untitled', language: 'kel' },
    ],
    outputChannel: output,
  };
  client = new LanguageClient('kel', 'Kel Language Server', server, options);
  try {
    await client.start();
  } catch (err) {
    const reason = err && err.message ? err.message : String(err);
    client = null;
    vscode.window.showWarningMessage(
      `Kel: the language server \`${command} --lsp\` did not start (${reason}). ` +
        'Set kel.path to a kel that has one, or turn off kel.languageServer.enabled.');
  }
}

async function stopLanguageServer() {
  if (!client) return;
  const running = client;
  client = null;
  try {
    await running.stop();
  } catch (err) {
    // A server that never started or has died cannot be stopped; nothing is left to do.
  }
}

async function restartLanguageServer() {
  await stopLanguageServer();
  await startLanguageServer();
}

// A launch with no launch.json (F5 on a Kel file) arrives as an empty
// configuration: run the file in the editor.  A configuration without a
// program is refused here, with a message, instead of by the adapter.
function resolveDebugConfiguration(folder, config) {
  if (!config.type && !config.request && !config.name) {
    const editor = vscode.window.activeTextEditor;
    if (editor && editor.document.languageId === 'kel') {
      config.type = 'kel';
      config.request = 'launch';
      config.name = 'Run the current Kel file';
      config.program = '${file}';
    }
  }
  if (typeof config.program !== 'string' || config.program === '') {
    return vscode.window
      .showErrorMessage('Kel: the launch configuration names no program to run (the attribute "program").')
      .then(() => undefined);
  }
  return config;
}

// After ${file} and the like are replaced: the script's own folder is the default cwd.
function resolveDebugConfigurationWithSubstitutedVariables(folder, config) {
  if (typeof config.cwd !== 'string' || config.cwd === '') config.cwd = path.dirname(config.program);
  return config;
}

function createDebugAdapterDescriptor() {
  return new vscode.DebugAdapterExecutable(kelCommand(), ['--dap']);
}

async function activate(context) {
  output = vscode.window.createOutputChannel('Kel');
  context.subscriptions.push(
    output,
    vscode.debug.registerDebugConfigurationProvider('kel', {
      resolveDebugConfiguration,
      resolveDebugConfigurationWithSubstitutedVariables,
    }),
    vscode.debug.registerDebugAdapterDescriptorFactory('kel', { createDebugAdapterDescriptor }),
    vscode.commands.registerCommand('kel.restartLanguageServer', restartLanguageServer),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration('kel.path') || event.affectsConfiguration('kel.languageServer.enabled')) {
        return restartLanguageServer();
      }
      return undefined;
    }),
  );
  await startLanguageServer();
}

function deactivate() {
  return stopLanguageServer();
}

module.exports = { activate, deactivate };
