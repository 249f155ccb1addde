// The page around the converter: picks up a file, turns the controls into the
// command line's option words, and shows what `midimacro` would print.
// Everything happens in this tab; the file is read locally and never sent.
'use strict';

(function () {
  const OPTION_LETTERS = ['v', 'e', 'l', 'b', 'p', 'o', 'h'];
  const MAX_QUANTIZE = 192;

  const el = (id) => document.getElementById(id);
  const fileInput = el('file-input');
  const dropZone = el('drop-zone');
  const fileName = el('file-name');
  const quantize = el('opt-q');
  const command = el('command');
  const errorBox = el('error');
  const errorMessage = el('error-message');
  const summary = el('summary');
  const copyButton = el('copy');
  const downloadButton = el('download');
  const notice = el('notice');
  const mml = el('mml');

  const state = {
    name: '',
    bytes: null,      // the chosen file, Uint8Array
    output: null,     // the document as bytes, exactly as the command line prints it
    text: '',
  };
  let loadCount = 0;  // a file read that finishes after a newer pick is dropped

  for (let n = 1; n <= MAX_QUANTIZE; ++n) {
    quantize.add(new Option(`1/${n} note (-q ${n})`, String(n)));
  }

  // The converter loads once; conversions asked for earlier wait for it.
  const converter = createMidimacro().then((module) => {
    document.body.dataset.ready = 'true';
    return module;
  });

  // The options as typed after `midimacro`, in the order of its usage text.
  function optionWords() {
    const words = OPTION_LETTERS.filter((letter) => el(`opt-${letter}`).checked).map((letter) => `-${letter}`);
    const n = Number(quantize.value);
    if (n > 0) words.push('-q', String(n));
    return words;
  }

  function shellWord(word) {
    return /^[A-Za-z0-9._\/+-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
  }

  function commandLine(words, name) {
    return ['midimacro', ...words, shellWord(name || 'input.mid')].join(' ');
  }

  // Returns {ok, bytes}: the document with the command line's final line end,
  // or the reader's one-line message.
  function convert(module, bytes, words) {
    const input = module._malloc(Math.max(bytes.length, 1));
    try {
      module.HEAPU8.set(bytes, input);
      const ok = module.ccall('midimacro_convert', 'number',
        ['number', 'number', 'string'], [input, bytes.length, words.join(' ')]) === 1;
      const text = module._midimacro_text();
      const size = module._midimacro_text_size();
      // Read the heap only now: converting may have grown it.
      return { ok, bytes: module.HEAPU8.slice(text, text + size) };
    } finally {
      module._free(input);
    }
  }

  // One line per channel, from the document itself: the "//=== Channel N"
  // header and the play line ("A;B;C;") that closes the channel's block.
  function channelSummaries(text) {
    const channels = [];
    let current = null;
    for (const line of text.split('\n')) {
      const header = /^\/\/=== Channel (\d+) /.exec(line);
      if (header) {
        current = { channel: Number(header[1]), macros: [] };
        channels.push(current);
      } else if (current && /^(?:[A-Z];)+$/.test(line)) {
        current.macros = line.split(';').filter(Boolean);
        current = null;
      }
    }
    return channels.map(({ channel, macros }) => {
      const count = macros.length;
      return `Channel ${channel}: ${count} ${count === 1 ? 'macro' : 'macros'} (${macros.join(' ')})`;
    });
  }

  function showResult(result) {
    const decoded = new TextDecoder().decode(result.bytes);
    summary.replaceChildren();
    if (result.ok) {
      state.output = result.bytes;
      state.text = decoded;
      errorBox.hidden = true;
      errorMessage.textContent = '';
      mml.textContent = decoded;
      for (const line of channelSummaries(decoded)) {
        const item = document.createElement('li');
        item.textContent = line;
        summary.append(item);
      }
      if (!summary.childElementCount) {
        const item = document.createElement('li');
        item.textContent = 'No channel has notes.';
        summary.append(item);
      }
    } else {
      state.output = null;
      state.text = '';
      mml.textContent = '';
      errorMessage.textContent = decoded;
      errorBox.hidden = false;
    }
    copyButton.disabled = !result.ok;
    downloadButton.disabled = !result.ok;
  }

  async function render() {
    command.textContent = commandLine(optionWords(), state.name);
    if (!state.bytes) return;
    const module = await converter;
    // Ask the controls again: they may have changed while the converter loaded.
    const words = optionWords();
    showResult(convert(module, state.bytes, words));
    notice.textContent = '';
    mml.dataset.command = commandLine(words, state.name);
  }

  async function load(file) {
    if (!file) return;
    const ticket = ++loadCount;
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (ticket !== loadCount) return;
    state.name = file.name;
    state.bytes = bytes;
    fileName.textContent = `${file.name}, ${bytes.length.toLocaleString('en')} bytes`;
    await render();
  }

  function mmlName() {
    const base = state.name.replace(/\.(mid|midi|smf)$/i, '') || 'song';
    return `${base}.mml`;
  }

  async function copy() {
    if (!state.output) return;
    try {
      await navigator.clipboard.writeText(state.text);
    } catch {
      // Without the clipboard API (an older browser, or a page it does not
      // trust) the selection still copies.
      const area = document.createElement('textarea');
      area.value = state.text;
      document.body.append(area);
      area.select();
      document.execCommand('copy');
      area.remove();
    }
    notice.textContent = 'Copied.';
  }

  function download() {
    if (!state.output) return;
    const url = URL.createObjectURL(new Blob([state.output], { type: 'text/plain' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = mmlName();
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }

  fileInput.addEventListener('change', () => {
    const file = fileInput.files[0];
    // Cleared, so that picking the same file again (after a drop, or after
    // changing it on disk) still counts as a change.
    fileInput.value = '';
    load(file);
  });
  el('options').addEventListener('change', () => render());
  copyButton.addEventListener('click', copy);
  downloadButton.addEventListener('click', download);

  // The whole window takes a dropped file, so a near miss does not make the
  // browser open the file instead.
  let dragDepth = 0;
  window.addEventListener('dragenter', (event) => {
    event.preventDefault();
    if (++dragDepth === 1) dropZone.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => {
    if (--dragDepth === 0) dropZone.classList.remove('dragging');
  });
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    dropZone.classList.remove('dragging');
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file) load(file);
  });

  render();
})();
