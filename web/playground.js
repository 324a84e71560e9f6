// The playground page: the editor, the examples, the link that holds the
// program, and the worker that runs it.  Kel runs only in the worker, so
// the page stays responsive whatever the program does; Stop ends the worker
// and starts a fresh one.  Every run has an instruction budget and a memory
// cap, so a runaway program ends by itself with a Kel error.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const source = $('source'), highlight = $('highlight'), input = $('input');
  const output = $('output'), errors = $('errors'), listing = $('listing');
  const runButton = $('run'), stopButton = $('stop'), statusLine = $('status');
  const SHOWN_CHARS = 1 << 20; // per pane; more would only slow the page down

  // ---- the worker -------------------------------------------------------

  const wasm = Uint8Array.from(atob(KEL_WASM_BASE64), (c) => c.charCodeAt(0));
  const workerUrl = URL.createObjectURL(new Blob([KEL_WORKER_SOURCE], { type: 'text/javascript' }));
  let worker = null, ready = false, nextId = 1;
  let running = null;      // {id, started} of the run in progress
  let waiting = [];        // messages sent before the worker was ready
  let listingId = 0;

  function startWorker() {
    ready = false;
    worker = new Worker(workerUrl);
    worker.onmessage = (event) => receive(event.data);
    worker.onerror = (event) => fail('the worker failed: ' + (event.message || 'unknown error'));
    worker.postMessage({ type: 'init', wasm: wasm.slice().buffer });
  }

  function send(msg) {
    if (ready) worker.postMessage(msg);
    else waiting.push(msg);
  }

  function receive(msg) {
    switch (msg.type) {
    case 'ready':
      ready = true;
      $('version').textContent = msg.version;
      runButton.disabled = false;
      document.body.dataset.ready = 'true';
      for (const m of waiting) worker.postMessage(m);
      waiting = [];
      break;
    case 'output':
      if (running && msg.id === running.id) show(msg.stream === 'out' ? output : errors, msg.text);
      break;
    case 'done':
      if (running && msg.id === running.id) finished(msg);
      break;
    case 'listing':
      if (msg.id === listingId) listing.textContent = msg.listing + msg.errors;
      break;
    case 'failed':
      fail(msg.text);
      break;
    }
  }

  // ---- output panes -----------------------------------------------------
  // Text arrives in batches; it is added once per frame, and each pane
  // keeps at most SHOWN_CHARS characters of a run.

  const pendingText = new Map();
  let frameRequested = false;
  function show(pane, text) {
    pendingText.set(pane, (pendingText.get(pane) || '') + text);
    if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(flushPanes);
    }
  }
  function flushPanes() {
    frameRequested = false;
    for (const [pane, text] of pendingText) {
      const room = SHOWN_CHARS - pane.textContent.length;
      if (room <= 0) continue;
      pane.append(text.length <= room ? text : text.slice(0, room) + '\n… (the rest is not shown)\n');
      pane.scrollTop = pane.scrollHeight;
    }
    pendingText.clear();
  }

  function setStatus(text, kind) {
    statusLine.textContent = text;
    statusLine.className = 'status' + (kind ? ' ' + kind : '');
  }

  // ---- running ------------------------------------------------------------

  function limit(field, scale, fallback) {
    const n = Number($(field).value);
    return n > 0 && Number.isFinite(n) ? Math.floor(n * scale) : fallback;
  }

  function run() {
    if (running) stop(false);
    output.textContent = '';
    errors.textContent = '';
    pendingText.clear();
    running = { id: nextId++, started: performance.now() };
    document.body.dataset.state = 'running';
    runButton.disabled = true;
    stopButton.disabled = false;
    setStatus('running…');
    send({ type: 'run', id: running.id, source: source.value, input: input.value,
           steps: limit('steps', 1, 200000000), memory: limit('memory', 1 << 20, 64 << 20),
           debug: $('debug').checked });
  }

  function ended(text, kind) {
    flushPanes();
    running = null;
    runButton.disabled = !ready;
    stopButton.disabled = true;
    setStatus(text, kind);
    document.body.dataset.state = kind || 'finished';
  }

  function finished(msg) {
    const time = `${Math.round(msg.ms)} ms`;
    const cut = msg.dropped > 0 ? `, ${msg.dropped} bytes of output not shown` : '';
    if (msg.exit !== undefined) ended(`exit(${msg.exit}) after ${time}${cut}`, msg.exit === 0 ? '' : 'failed');
    else if (msg.status === 0) ended(`finished in ${time}${cut}`);
    else ended(`ended by an error after ${time}${cut}`, 'failed');
  }

  // Ending the worker is the only way to stop code that never yields; the
  // fresh worker is ready again in a few milliseconds.
  function stop(report = true) {
    if (!running) return;
    const ms = performance.now() - running.started;
    worker.terminate();
    startWorker();
    if (report) ended(`stopped after ${Math.round(ms)} ms`, 'stopped');
    else running = null;
    if (!listing.hidden) requestListing();
  }

  // A worker that failed after it was ready is replaced; one that never got
  // ready would only fail again.
  function fail(text) {
    errors.append(text + '\n');
    if (running) ended('the worker failed', 'failed');
    worker.terminate();
    if (ready) startWorker();
    else setStatus('Kel could not be started in this browser', 'failed');
  }

  // ---- the listing --------------------------------------------------------

  let listingTimer = 0;
  function requestListing() {
    listingId = nextId++;
    send({ type: 'list', id: listingId, source: source.value });
  }
  function selectTab(showListing) {
    $('tab-output').setAttribute('aria-selected', String(!showListing));
    $('tab-listing').setAttribute('aria-selected', String(showListing));
    output.hidden = showListing;
    listing.hidden = !showListing;
    if (showListing) requestListing();
  }

  // ---- the editor ---------------------------------------------------------

  function repaint() {
    // A final newline needs a character after it to take up its line.
    highlight.innerHTML = kelHighlight(source.value) + '\n ';
    highlight.scrollTop = source.scrollTop;
    highlight.scrollLeft = source.scrollLeft;
  }

  function edited() {
    repaint();
    scheduleLink();
    if (!listing.hidden) {
      clearTimeout(listingTimer);
      listingTimer = setTimeout(requestListing, 300);
    }
  }

  source.addEventListener('input', () => {
    $('examples').value = '';
    edited();
  });
  source.addEventListener('scroll', () => {
    highlight.scrollTop = source.scrollTop;
    highlight.scrollLeft = source.scrollLeft;
  });
  source.addEventListener('keydown', (event) => {
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      document.execCommand('insertText', false, '  ');
    }
  });
  input.addEventListener('input', scheduleLink);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      if (ready) run();
    } else if (event.key === 'Escape' && running) {
      stop();
    }
  });
  runButton.addEventListener('click', run);
  stopButton.addEventListener('click', () => stop());
  $('tab-output').addEventListener('click', () => selectTab(false));
  $('tab-listing').addEventListener('click', () => selectTab(true));

  // ---- examples -----------------------------------------------------------

  const picker = $('examples');
  const groups = new Map();
  KEL_EXAMPLES.forEach((example, index) => {
    let group = groups.get(example.group);
    if (!group) {
      group = document.createElement('optgroup');
      group.label = example.group;
      groups.set(example.group, group);
      picker.append(group);
    }
    group.append(new Option(example.title, String(index)));
  });
  function loadExample(index) {
    const example = KEL_EXAMPLES[index];
    source.value = example.code;
    input.value = example.input;
    picker.value = String(index);
    edited();
  }
  picker.addEventListener('change', () => {
    if (picker.value !== '') loadExample(Number(picker.value));
  });

  // ---- the link -----------------------------------------------------------
  // The fragment holds the program (and its input, when there is one):
  // #z=... deflated, or #s=... plain, both UTF-8 in URL-safe base64.  The
  // fragment never reaches a server.

  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  };
  const fromBase64 = (text) =>
    Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
  const canDeflate = typeof CompressionStream === 'function';

  async function pipeThrough(bytes, stream) {
    const result = await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer();
    return new Uint8Array(result);
  }
  async function encode(text) {
    const bytes = new TextEncoder().encode(text);
    if (!canDeflate) return 's' + toBase64(bytes);
    return 'z' + toBase64(await pipeThrough(bytes, new CompressionStream('deflate-raw')));
  }
  async function decode(kind, data) {
    const bytes = fromBase64(data);
    const plain = kind === 'z' ? await pipeThrough(bytes, new DecompressionStream('deflate-raw')) : bytes;
    return new TextDecoder().decode(plain);
  }

  async function linkFragment() {
    let fragment = '#' + (await encode(source.value)).replace(/^(.)/, '$1=');
    if (input.value !== '') fragment += '&' + (await encode(input.value)).replace(/^(.)/, 'i$1=');
    return fragment;
  }
  let linkTimer = 0;
  function scheduleLink() {
    clearTimeout(linkTimer);
    linkTimer = setTimeout(async () => {
      history.replaceState(null, '', await linkFragment());
    }, 250);
  }

  // Reads #z=...&iz=... (or the plain forms); false when there is no program there.
  async function loadFragment() {
    const fields = new Map(location.hash.slice(1).split('&').map((f) => {
      const at = f.indexOf('=');
      return at < 0 ? [f, ''] : [f.slice(0, at), f.slice(at + 1)];
    }));
    const program = fields.has('z') ? ['z', fields.get('z')] : fields.has('s') ? ['s', fields.get('s')] : null;
    if (!program) return false;
    try {
      source.value = await decode(program[0], program[1]);
      const given = fields.has('iz') ? ['z', fields.get('iz')] : fields.has('is') ? ['s', fields.get('is')] : null;
      input.value = given ? await decode(given[0], given[1]) : '';
    } catch (e) {
      source.value = '-- This link holds no readable program.\n';
      input.value = '';
    }
    picker.value = '';
    repaint();
    return true;
  }
  window.addEventListener('hashchange', async () => {
    // Our own replaceState raises no hashchange: this is a link given to the page.
    if (location.hash !== (await linkFragment())) loadFragment();
  });

  $('share').addEventListener('click', async () => {
    history.replaceState(null, '', await linkFragment());
    const link = $('link');
    link.value = location.href;
    link.hidden = false;
    link.select();
    try {
      await navigator.clipboard.writeText(location.href);
      setStatus('link copied');
    } catch (e) {
      setStatus('copy the link below');
    }
  });

  // ---- start --------------------------------------------------------------

  startWorker();
  loadFragment().then((found) => {
    if (!found) loadExample(0);
  });
})();
