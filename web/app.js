// The page around the converter: picks up a file, turns the controls into the
// command line's option words, and shows what `midimacro` would print.
// Everything happens in this tab; the file is read locally and never sent.
//
// The conversion runs in a Web Worker (see worker.js), so the page stays
// responsive however long it takes.  A new file, an option change or Cancel
// ends the running worker; a fresh one is always ready beside it.
'use strict';

(function () {
  // The document is kept up to this many bytes; past it the page says how
  // large the whole document is and how to get it from the command line.
  const DOCUMENT_CAP = 64 * 1024 * 1024;
  // The file itself is read into the page only up to this size.
  const MAX_INPUT_BYTES = 256 * 1024 * 1024;
  const HEAP_LIMIT = '2 GB';  // as web/build.sh sets it
  const TICK_MS = 100;

  // The options in the order of the usage text, so the words come out as a
  // person would type them.  This table makes the controls too.
  const SWITCHES = [
    { letter: 'v', label: 'Velocity', help: 'Writes how hard each note is struck, as v0 to v15.' },
    { letter: 'e', label: 'Expression', help: 'Follows expression (controller 11) in the volume commands (@v).' },
    { letter: 'l', label: 'Level change', help: 'Follows channel volume (controller 7) in the volume commands (@v).' },
    { letter: 'b', label: 'Pitch bend', help: 'Passes pitch bends on as k commands, scaled by the bend range.' },
    { letter: 'p', label: 'Panpot', help: 'Passes pan (controller 10) on, from @p-64 (left) to @p63 (right).' },
    { letter: 'o', label: 'Reverse octave shift', help: 'Writes < for one octave up and > for down, and leaves out #REV;.' },
    { letter: 'h', label: 'Disable hold', help: 'Ignores the hold pedal: a released note ends even with the pedal down.' },
  ];
  const QUANTIZE = {
    label: 'Quantize',
    help: 'Moves every event to the nearest point of a grid of the chosen note length.',
    presets: [
      { value: 0, label: 'off' },
      { value: 4, label: '1/4 note' },
      { value: 8, label: '1/8 note' },
      { value: 16, label: '1/16 note' },
      { value: 32, label: '1/32 note' },
      { value: 12, label: '1/12 note (eighth-note triplets)' },
      { value: 24, label: '1/24 note (sixteenth-note triplets)' },
    ],
    other: 'other…',
    otherLabel: '1/n note, n =',
    min: 1,
    max: 192,
  };

  // Each line the reader may end with, and what it means for a person.
  const READER_SENTENCES = new Map([
    ['KORVA: HeaderChunk Illegal, abort...', 'This is not a Standard MIDI File: it does not start with MThd.'],
    ['KORVA: HeaderChunk Length Illegal, abort...',
      'The MIDI header is damaged: its length is not 6, or the file ends inside it.'],
    ['KORVA: HeaderChunk Too Short, abort...', 'The file ends inside its MIDI header, which takes 14 bytes.'],
    ['KORVA: Division Illegal, abort...',
      'The header sets 0 ticks per quarter note, so no time in the file can be read.'],
    ['KORVA: TrackChunk Illegal, abort...',
      'A track does not start with MTrk where the file says one begins: the file is damaged.'],
    ['KORVA: TrackChunk Too Short, abort...',
      'The file ends before all the tracks its header announces: it is cut short, or the header is wrong.'],
    ['KORVA: TrackChunk Length Illegal, abort...',
      'A track says it is longer than what is left of the file: the file is cut short.'],
    ['KORVA: TrackData Too Short, abort...',
      'The file ends in the middle of a track\'s events: it is cut short or damaged.'],
    ['KORVA: Running Status Illegal, abort...',
      'A track starts with a data byte where its first event should be: the track is damaged.'],
  ]);

  const TEXT = {
    cannotConvert: 'This file cannot be converted:',
    emptyFile: 'The file is empty: it holds no bytes at all.',
    tooLarge: (size) => `This file is ${size}, larger than the ${formatSize(MAX_INPUT_BYTES)} this page reads.`,
    outOfMemory: `Converting this file needs more memory than this page may use (${HEAP_LIMIT}).`,
    crashed: (detail) => `The converter stopped unexpectedly (${detail}).`,
    unreadable: 'The file could not be read: it may have been moved or changed since it was picked.',
    useCommandLine: 'The command line converts it:',
    noWorker: (detail) => `The converter could not start in this browser (${detail}).`,
    limit: (whole) => `The whole document is ${formatSize(whole)}; this page shows only its first ` +
      `${formatSize(DOCUMENT_CAP)} and offers no part of it to copy or download.`,
    converting: 'Converting…',
    converted: (seconds) => `Converted in ${seconds} s.`,
    cancelled: (seconds) => `Cancelled after ${seconds} s.`,
    copied: 'Copied.',
    noChannel: 'No channel has notes.',
    quantizeInvalid: `Enter a whole number from ${QUANTIZE.min} to ${QUANTIZE.max}.`,
  };

  const el = (id) => document.getElementById(id);
  const fileInput = el('file-input');
  const dropZone = el('drop-zone');
  const fileName = el('file-name');
  const options = el('options');
  const command = el('command');
  const errorBox = el('error');
  const errorTitle = el('error-title');
  const errorMessage = el('error-message');
  const errorExplanation = el('error-explanation');
  const errorCommand = el('error-command');
  const limitBox = el('limit');
  const limitMessage = el('limit-message');
  const limitCommand = el('limit-command');
  const summary = el('summary');
  const copyButton = el('copy');
  const downloadButton = el('download');
  const cancelButton = el('cancel');
  const notice = el('notice');
  const elapsed = el('elapsed');
  const mmlView = el('mml-view');
  const mml = el('mml');
  const view = createDocumentView(mmlView, mml);

  const state = {
    name: '',
    input: null,       // the chosen file's bytes as read when it was picked, a Blob
    fileTicket: 0,     // counts picks; a file read that finishes after a newer pick is dropped
    output: null,      // the whole document as bytes, exactly as the command line prints it
    shownKey: '',      // file and words of what is shown, so an unchanged request is not redone
  };
  let lastWords = [];  // the last valid option words

  function formatSize(bytes) {
    const exact = `${bytes.toLocaleString('en')} bytes`;
    const units = [['GB', 2 ** 30], ['MB', 2 ** 20], ['KB', 2 ** 10]];
    const [unit, size] = units.find(([, size]) => bytes >= size) || [];
    if (!unit) return exact;
    const amount = bytes / size;
    return `${amount.toLocaleString('en', { maximumFractionDigits: amount < 10 ? 1 : 0 })} ${unit} (${exact})`;
  }

  // ---- Controls, from the tables above --------------------------------------

  function optionBlock(id, help) {
    const block = document.createElement('div');
    block.className = 'option';
    const helpText = document.createElement('p');
    helpText.className = 'help';
    helpText.id = `${id}-help`;
    helpText.textContent = help;
    return { block, helpText };
  }

  function codeOf(text) {
    const code = document.createElement('code');
    code.textContent = text;
    return code;
  }

  for (const { letter, label, help } of SWITCHES) {
    const id = `opt-${letter}`;
    const { block, helpText } = optionBlock(id, help);
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = id;
    box.setAttribute('aria-describedby', helpText.id);
    const name = document.createElement('label');
    name.htmlFor = id;
    name.append(`${label} `, codeOf(`-${letter}`));
    block.append(box, name, helpText);
    options.append(block);
  }

  const quantize = document.createElement('select');
  const quantizeOther = document.createElement('input');
  const quantizeOtherBox = document.createElement('span');
  const quantizeError = document.createElement('p');
  {
    const { block, helpText } = optionBlock('opt-q', QUANTIZE.help);
    block.classList.add('option-wide');
    const name = document.createElement('label');
    name.htmlFor = quantize.id = 'opt-q';
    name.append(`${QUANTIZE.label} `, codeOf('-q'));
    quantize.setAttribute('aria-describedby', helpText.id);
    for (const { value, label } of QUANTIZE.presets) quantize.add(new Option(label, String(value)));
    quantize.add(new Option(QUANTIZE.other, 'other'));

    quantizeOtherBox.className = 'other';
    quantizeOtherBox.hidden = true;
    const otherName = document.createElement('label');
    otherName.htmlFor = quantizeOther.id = 'opt-q-other';
    otherName.textContent = QUANTIZE.otherLabel;
    Object.assign(quantizeOther, { type: 'number', min: QUANTIZE.min, max: QUANTIZE.max, step: 1, value: 16 });
    quantizeOther.inputMode = 'numeric';
    quantizeError.id = 'opt-q-other-error';
    quantizeError.className = 'field-error';
    quantizeError.hidden = true;
    quantizeOther.setAttribute('aria-describedby', `${helpText.id} ${quantizeError.id}`);
    quantizeOtherBox.append(otherName, ' ', quantizeOther);

    block.append(name, ' ', quantize, ' ', quantizeOtherBox, helpText, quantizeError);
    options.append(block);
  }

  // The quantize value, or null while the "other" field holds no valid one.
  function quantizeValue() {
    if (quantize.value !== 'other') return Number(quantize.value);
    const text = quantizeOther.value.trim();
    const n = /^\d+$/.test(text) ? Number(text) : NaN;
    return n >= QUANTIZE.min && n <= QUANTIZE.max ? n : null;
  }

  // The options as typed after `midimacro`, in the order of its usage text;
  // null while a field is invalid.
  function optionWords() {
    const words = SWITCHES.filter(({ letter }) => el(`opt-${letter}`).checked).map(({ letter }) => `-${letter}`);
    const n = quantizeValue();
    if (n === null) return null;
    if (n > 0) words.push('-q', String(n));
    return words;
  }

  function shellWord(word) {
    return /^[A-Za-z0-9._\/+-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
  }

  function commandLine(words, name, output) {
    return ['midimacro', ...words, shellWord(name || 'input.mid'), ...(output ? [shellWord(output)] : [])].join(' ');
  }

  // song.kar, song.midi, song.mid and song all become song.mml.
  function mmlName() {
    const base = state.name.replace(/\.[^.]*$/, '') || 'song';
    return `${base}.mml`;
  }

  // ---- Workers ----------------------------------------------------------------

  // A page opened from file:// may not start a worker from a script file, so
  // every worker starts from the source of midimacroWorker (converter-worker.js).
  const workerUrl = URL.createObjectURL(new Blob([`(${midimacroWorker})();`], { type: 'text/javascript' }));
  let spare = null;     // started and compiling, waiting for the next conversion
  let running = null;   // { worker, words, name, key, started, timer }

  function startWorker() {
    let worker;
    try {
      worker = new Worker(workerUrl);
    } catch (error) {
      showPageError(TEXT.noWorker(error.message));
      return null;
    }
    worker.onmessage = ({ data }) => {
      if (data.type === 'ready') document.body.dataset.ready = 'true';
      else if (data.type === 'failed') showPageError(TEXT.noWorker(data.detail));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      showPageError(TEXT.noWorker(event.message || 'error'));
    };
    return worker;
  }

  function takeWorker() {
    const worker = spare || startWorker();
    spare = startWorker();
    return worker;
  }

  const seconds = (job) => ((performance.now() - job.started) / 1000).toFixed(1);

  function setWorking(job) {
    document.body.classList.toggle('working', Boolean(job));
    mmlView.setAttribute('aria-busy', job ? 'true' : 'false');
    cancelButton.hidden = !job;
    elapsed.textContent = job ? '0.0 s' : '';
    copyButton.disabled = downloadButton.disabled = Boolean(job) || !state.output;
  }

  // Ends the running conversion, if any; returns it.
  function stop() {
    const job = running;
    if (!job) return null;
    running = null;
    job.worker.terminate();
    clearInterval(job.timer);
    const hadFocus = document.activeElement === cancelButton;
    setWorking(null);
    if (hadFocus) mmlView.focus();
    return job;
  }

  function start(words, key) {
    stop();
    const worker = takeWorker();
    if (!worker) return;
    const job = { worker, words, name: state.name, key, started: performance.now() };
    job.timer = setInterval(() => { elapsed.textContent = `${seconds(job)} s`; }, TICK_MS);
    worker.onmessage = ({ data }) => {
      if (data.type !== 'ready' && running === job) finish(job, data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      if (running === job) finish(job, { type: 'failed', reason: 'crash', detail: event.message || 'error' });
    };
    running = job;
    // A Blob goes to the worker without a copy; the worker reads it.
    worker.postMessage({ input: state.input, words, keepBytes: DOCUMENT_CAP });
    delete mml.dataset.command;
    notice.textContent = TEXT.converting;
    setWorking(job);
  }

  function finish(job, result) {
    stop();
    state.shownKey = job.key;
    if (result.type === 'failed') {
      showPageError(result.reason === 'memory' ? TEXT.outOfMemory : TEXT.crashed(result.detail), job);
      notice.textContent = '';
    } else {
      showResult(result, job);
      notice.textContent = result.ok ? TEXT.converted(seconds(job)) : '';
    }
    mml.dataset.command = commandLine(job.words, job.name);
  }

  function cancel() {
    const job = stop();
    if (!job) return;
    clearDocument();
    state.shownKey = '';
    notice.textContent = TEXT.cancelled(seconds(job));
  }

  // ---- What is shown ------------------------------------------------------------

  function clearDocument() {
    state.output = null;
    view.clear();
    summary.replaceChildren();
    limitBox.hidden = true;
    copyButton.disabled = downloadButton.disabled = true;
  }

  function hideError() {
    errorBox.hidden = true;
    errorMessage.textContent = errorExplanation.textContent = '';
    errorMessage.hidden = errorCommand.hidden = true;
  }

  // A problem of the page's own (no reader line): the sentence, and the
  // command line that does the same job without the page's limits.
  function showPageError(sentence, job) {
    clearDocument();
    errorTitle.textContent = TEXT.cannotConvert;
    errorMessage.hidden = true;
    errorMessage.textContent = '';
    errorExplanation.textContent = sentence;
    errorCommand.hidden = !job;
    if (job) {
      errorCommand.replaceChildren(`${TEXT.useCommandLine} `, codeOf(commandLine(job.words, job.name, mmlName())));
    }
    errorBox.hidden = false;
  }

  function showResult(result, job) {
    const bytes = new Uint8Array(result.text);
    clearDocument();
    if (!result.ok) {
      const line = new TextDecoder().decode(bytes);
      errorTitle.textContent = TEXT.cannotConvert;
      errorMessage.textContent = line;
      errorMessage.hidden = false;
      errorExplanation.textContent = state.input.size === 0 ? TEXT.emptyFile : (READER_SENTENCES.get(line) || '');
      errorCommand.hidden = true;
      errorBox.hidden = false;
      return;
    }
    hideError();
    view.show({ bytes, lineMarks: result.lineMarks, lineCount: result.lineCount, longestLine: result.longestLine });
    if (result.documentSize > bytes.length) {
      limitMessage.textContent = TEXT.limit(result.documentSize);
      limitCommand.textContent = commandLine(job.words, job.name, mmlName());
      limitBox.hidden = false;
      return;
    }
    state.output = bytes;
    copyButton.disabled = downloadButton.disabled = false;
    for (const { channel, macros } of result.channels) {
      const count = macros.length;
      const item = document.createElement('li');
      item.textContent = `Channel ${channel}: ${count} ${count === 1 ? 'macro' : 'macros'} (${macros.join(' ')})`;
      summary.append(item);
    }
    if (!summary.childElementCount) {
      const item = document.createElement('li');
      item.textContent = TEXT.noChannel;
      summary.append(item);
    }
  }

  // ---- Requests -----------------------------------------------------------------

  function render() {
    const words = optionWords();
    const invalid = words === null;
    quantizeError.hidden = !invalid;
    quantizeError.textContent = invalid ? TEXT.quantizeInvalid : '';
    quantizeOther.setAttribute('aria-invalid', String(invalid));
    // An invalid field leaves the command line and the document as they are:
    // they still belong together.
    if (invalid) return;
    lastWords = words;
    command.textContent = commandLine(words, state.name);
    if (!state.input) return;
    const key = `${state.fileTicket} ${words.join(' ')}`;
    if (key === (running ? running.key : state.shownKey)) return;
    start(words, key);
  }

  async function load(file) {
    if (!file) return;
    const ticket = ++state.fileTicket;
    stop();
    fileName.textContent = `${file.name}, ${file.size.toLocaleString('en')} bytes`;
    state.name = file.name;
    state.input = null;
    state.shownKey = '';
    if (file.size > MAX_INPUT_BYTES) {
      const job = { words: lastWords, name: file.name };
      showPageError(TEXT.tooLarge(formatSize(file.size)), job);
      command.textContent = mml.dataset.command = commandLine(job.words, job.name);
      return;
    }
    // Read once, so that a file changed or moved on disk later still converts
    // as it was when picked.
    let input;
    try {
      input = new Blob([await file.arrayBuffer()]);
    } catch {
      if (ticket === state.fileTicket) showPageError(TEXT.unreadable);
      return;
    }
    if (ticket !== state.fileTicket) return;
    state.input = input;
    render();
  }

  async function copy() {
    if (!state.output) return;
    const text = new TextDecoder().decode(state.output);
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      // Without the clipboard API (an older browser, or a page it does not
      // trust) the selection still copies.
      const area = document.createElement('textarea');
      area.value = text;
      document.body.append(area);
      area.select();
      document.execCommand('copy');
      area.remove();
    }
    notice.textContent = TEXT.copied;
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
  quantize.addEventListener('change', () => {
    const other = quantize.value === 'other';
    if (other && quantizeOtherBox.hidden) {
      // Starts from the grid chosen before, so revealing the field changes nothing yet.
      const previous = Number(lastWords[lastWords.indexOf('-q') + 1]);
      if (lastWords.includes('-q') && previous) quantizeOther.value = String(previous);
    }
    quantizeOtherBox.hidden = !other;
  });
  options.addEventListener('change', render);
  quantizeOther.addEventListener('input', render);
  copyButton.addEventListener('click', copy);
  downloadButton.addEventListener('click', download);
  cancelButton.addEventListener('click', cancel);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && running) cancel();
  });

  // The whole window takes a dropped file, so a near miss does not make the
  // browser open the file instead.  Any file is taken, whatever its name: the
  // reader decides whether it is MIDI, and says why not.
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

  spare = startWorker();
  render();
})();
