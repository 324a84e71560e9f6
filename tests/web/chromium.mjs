// The chromium on PATH (Debian's package), which the browser tests and
// bench/wasm.mjs drive through playwright-core.
import fs from 'node:fs';
import path from 'node:path';

export function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (make wasm installs Debian\'s package)');
}
