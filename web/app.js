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

  // A tempo written rounded is marked as a loss past this much off: past
  // one beat in two hundred.
  const TEMPO_LOSS_PER_CENT = 0.5;

  // The largest song the piano roll draws: its notes take 11 bytes each in
  // the worker and again in the page.
  const MAX_ROLL_NOTES = 8_000_000;

  // What the page says about the option table's options (worker.js hands
  // the table over; the controls are made from it).  Quantize is offered as
  // note lengths; any other 1/n goes in its field.
  const QUANTIZE = {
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
      `${formatSize(DOCUMENT_CAP)} and offers no part of it to copy or download. The figures, the piano roll ` +
      'and what the MML plays (.mid) are the whole document\'s.',
    notRendered: (reason) => `What the MML plays cannot be rendered as a MIDI file: ${reason}`,
    notHeard: (reason) => `The document could not be heard back: ${reason}`,
    keptOf: (kept, notes) => `${kept.toLocaleString('en')} of ${notes.toLocaleString('en')}`,
    keptPerCent: (perCent) => `(${perCent} %)`,
    converting: 'Converting…',
    converted: (seconds) => `Converted in ${seconds} s.`,
    cancelled: (seconds) => `Cancelled after ${seconds} s.`,
    copied: 'Copied.',
    noChannel: 'No channel has notes.',
    numberInvalid: (min, max) => `Enter a whole number from ${min} to ${max}.`,
    voicesLabel: (max) => `(${max}: no limit)`,
    tooManyNotes: (count) => `This song has ${count.toLocaleString('en')} notes; the piano roll draws songs of ` +
      `up to ${MAX_ROLL_NOTES.toLocaleString('en')}. The table above still gives its figures.`,
    noNotes: 'This song has no notes to draw.',
    bars: (count) => `${count.toLocaleString('en')} ${count === 1 ? 'bar' : 'bars'}`,
    tempo: (count) => `${count.toLocaleString('en')} tempo ${count === 1 ? 'change' : 'changes'}`,
    noTempo: 'no tempo changes',
    tempoIn: (channel) => `written in channel ${channel}'s block`,
    tempoLost: 'not written, since no channel has notes',
    // 29.97 (drop-frame) prints as such, a whole number without decimals.
    smpte: ({ frames_per_second, ticks_per_frame, ticks_per_second }) => `timed in SMPTE frames: ${frames_per_second} ` +
      `frames per second, ${ticks_per_frame} ticks per frame, read at ${ticks_per_second} ticks per second`,
    tempoRounded: (bpm, written, slowerPerCent) => [`tempo ${bpm} beats per minute written as `, written,
      `, ${slowerPerCent} % slower`],
    loss: 'loss',
    channels: (count) => `${count.toLocaleString('en')} ${count === 1 ? 'channel' : 'channels'}`,
    macros: (count) => `${count.toLocaleString('en')} ${count === 1 ? 'macro' : 'macros'}`,
    gridFits: (q, perCent) => ['Quantize grid: ', codeOf(`-q ${q}`), ` suits the song, moving ${perCent} % of its notes`],
    gridCoarser: (q, perCent) => [`; `, codeOf(`-q ${q}`), ` would move ${perCent} %`],
    gridNone: (finest, finestPerCent, quoted, quotedPerCent) => ['No quantize grid suits the song: it was played, ' +
      'not drawn (', codeOf(`-q ${finest}`), ` still moves ${finestPerCent} % of its notes, `, codeOf(`-q ${quoted}`),
      ` ${quotedPerCent} %)`],
    gridApply: (q) => `Quantize to -q ${q}`,
    gridInUse: (q) => `-q ${q} in use`,
    heardBack: (kept, notes, perCent) => `heard back: ${kept.toLocaleString('en')} of ${notes.toLocaleString('en')} ` +
      `note starts kept (${perCent} %)`,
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
  const reportBox = el('report');
  const reportSong = el('report-song');
  const splitTable = el('report-split');
  const heardTable = el('report-heard');
  const copyButton = el('copy');
  const downloadButton = el('download');
  const midiButton = el('download-midi');
  const midiNote = el('midi-note');
  const cancelButton = el('cancel');
  const notice = el('notice');
  const elapsed = el('elapsed');
  const mmlView = el('mml-view');
  const mml = el('mml');
  const view = createDocumentView(mmlView, mml);
  const summary = el('summary');
  const gridAdvice = el('grid-advice');
  const gridText = el('grid-text');
  const gridButton = el('grid-apply');
  const soundBankLine = el('sound-bank');
  let player = null;
  const roll = createPianoRoll({
    figure: el('roll'), canvas: el('roll-canvas'), scroller: el('roll-scroller'), sizer: el('roll-sizer'),
    zoomIn: el('roll-zoom-in'), zoomOut: el('roll-zoom-out'), wholeSong: el('roll-whole'),
    position: el('roll-position'), summary: el('roll-summary'), legend: el('roll-legend'),
    controls: el('roll-controls'), message: el('roll-message'),
    onVoice: (channel, letter, kind) => player.onVoice(channel, letter, kind),
  });
  player = createPlayer({
    root: el('player'), play: el('play'), sides: [...document.querySelectorAll('#sides input')],
    position: el('position'), positionText: el('position-text'), wavSong: el('wav-song'), wavMml: el('wav-mml'),
    progress: el('wav-progress'), progressBar: el('wav-bar'), progressLabel: el('wav-progress-label'),
    bankInput: el('sound-bank-input'), bankName: el('sound-bank-name'), status: el('player-status'), roll,
  });

  const state = {
    name: '',
    input: null,       // the chosen file's bytes as read when it was picked, a Blob
    fileTicket: 0,     // counts picks; a file read that finishes after a newer pick is dropped
    shownFile: -1,     // the pick whose result is shown, so that the player keeps its place on the same file
    rollTicket: 0,     // counts results; a piano roll due after a newer result is dropped
    output: null,      // the whole document as bytes, exactly as the command line prints it
    midi: null,        // what the document plays, as `midimacro --render` writes it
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

  // Each control: its option and the words it adds (null while its field
  // holds no valid value).
  const controls = [];
  let quantizeControl = null;

  // Sets -q as a person would, and converts again.
  function setQuantize(n) {
    const { select, otherBox, otherInput } = quantizeControl;
    if (QUANTIZE.presets.some(({ value }) => value === n)) {
      select.value = String(n);
      otherBox.hidden = true;
    } else {
      select.value = 'other';
      otherInput.value = String(n);
      otherBox.hidden = false;
    }
    render();
  }

  // "enable pitch bend" becomes "Pitch bend", --voices "Voices".
  function labelOf(spec) {
    const text = spec.letter ? spec.help.replace(/^enable /, '').replace(/ \(.*$/, '') : spec.longName;
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  // A whole-number field with its message, for -q's "other" and --voices.
  function numberField(id, min, max, value) {
    const input = document.createElement('input');
    Object.assign(input, { type: 'number', id, min, max, step: 1, value });
    input.inputMode = 'numeric';
    const error = document.createElement('p');
    error.id = `${id}-error`;
    error.className = 'field-error';
    error.hidden = true;
    const read = () => {
      const text = input.value.trim();
      const n = /^\d+$/.test(text) ? Number(text) : NaN;
      return n >= min && n <= max ? n : null;
    };
    // Shows or hides the message; returns the value, or null.
    const mark = (invalid) => {
      error.hidden = !invalid;
      error.textContent = invalid ? TEXT.numberInvalid(min, max) : '';
      input.setAttribute('aria-invalid', String(invalid));
    };
    const check = () => {
      const n = read();
      mark(n === null);
      return n;
    };
    input.addEventListener('input', render);
    return { input, error, check, clear: () => mark(false) };
  }

  function addControl(spec) {
    const name = spec.letter || spec.longName;
    const id = `opt-${name}`;
    const word = spec.letter ? `-${spec.letter}` : `--${spec.longName}`;
    const { block, helpText } = optionBlock(id, spec.explanation);
    const label = document.createElement('label');
    label.htmlFor = id;
    label.append(`${labelOf(spec)} `, codeOf(spec.argument ? `${word} ${spec.argument}` : word));

    if (spec.kind === 'flag') {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.id = id;
      box.setAttribute('aria-describedby', helpText.id);
      block.append(box, label, helpText);
      controls.push({ spec, words: () => (box.checked ? [word] : []) });
    } else if (spec.kind === 'quantize') {
      block.classList.add('option-wide');
      const quantize = document.createElement('select');
      quantize.id = id;
      quantize.setAttribute('aria-describedby', helpText.id);
      for (const { value, label: text } of QUANTIZE.presets) quantize.add(new Option(text, String(value)));
      quantize.add(new Option(QUANTIZE.other, 'other'));
      const other = numberField(`${id}-other`, spec.min, spec.max, 16);
      const quantizeOther = other.input;
      quantizeOther.setAttribute('aria-describedby', `${helpText.id} ${other.error.id}`);
      const quantizeOtherBox = document.createElement('span');
      quantizeOtherBox.className = 'other';
      quantizeOtherBox.hidden = true;
      const otherName = document.createElement('label');
      otherName.htmlFor = quantizeOther.id;
      otherName.textContent = QUANTIZE.otherLabel;
      quantizeOtherBox.append(otherName, ' ', quantizeOther);
      block.append(label, ' ', quantize, ' ', quantizeOtherBox, helpText, other.error);
      quantizeControl = { select: quantize, otherBox: quantizeOtherBox, otherInput: quantizeOther };
      quantize.addEventListener('change', () => {
        const chosen = quantize.value === 'other';
        if (chosen && quantizeOtherBox.hidden) {
          // Starts from the grid chosen before, so revealing the field changes nothing yet.
          const previous = Number(lastWords[lastWords.indexOf(word) + 1]);
          if (lastWords.includes(word) && previous) quantizeOther.value = String(previous);
        }
        quantizeOtherBox.hidden = !chosen;
      });
      controls.push({
        spec,
        words: () => {
          if (quantize.value !== 'other') {
            other.clear();
            const n = Number(quantize.value);
            return n > 0 ? [word, String(n)] : [];
          }
          const n = other.check();
          return n === null ? null : [word, String(n)];
        },
      });
    } else {
      // --voices: the largest count is what the converter does without the option.
      const field = numberField(id, spec.min, spec.max, spec.max);
      field.input.setAttribute('aria-describedby', `${helpText.id} ${id}-note ${field.error.id}`);
      const note = document.createElement('span');
      note.id = `${id}-note`;
      note.className = 'note';
      note.textContent = TEXT.voicesLabel(spec.max);
      block.append(label, ' ', field.input, ' ', note, helpText, field.error);
      controls.push({
        spec,
        words: () => {
          const n = field.check();
          return n === null ? null : n === spec.max ? [] : [word, String(n)];
        },
      });
    }
    options.append(block);
  }

  function buildOptions(table) {
    if (controls.length) return;
    for (const spec of table) addControl(spec);
    render();
  }

  // The options as typed after `midimacro`, in the order of the option table;
  // null while a field is invalid (every invalid field then says so).
  function optionWords() {
    const parts = controls.map((control) => control.words());
    return parts.includes(null) ? null : parts.flat();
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

  // song.mml.mid: plain song.mid would land on the user's own file.
  const midiName = () => `${mmlName()}.mid`;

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
      if (data.type === 'ready') {
        buildOptions(data.options);
        document.body.dataset.ready = 'true';
      }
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
    midiButton.disabled = Boolean(job) || !state.midi;
    player.setBusy(Boolean(job));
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
    worker.postMessage({ input: state.input, words, keepBytes: DOCUMENT_CAP, maxNotes: MAX_ROLL_NOTES });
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
      // How large the converter's memory grew: the browser test reports it.
      mml.dataset.heapBytes = String(result.heapBytes || 0);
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
    state.midi = null;
    midiNote.hidden = true;
    midiNote.textContent = '';
    view.clear();
    ++state.rollTicket;
    reportBox.hidden = true;
    reportSong.replaceChildren();
    splitTable.tBodies[0].replaceChildren();
    heardTable.tBodies[0].replaceChildren();
    summary.hidden = true;
    summary.replaceChildren();
    gridAdvice.hidden = true;
    soundBankLine.hidden = true;
    player.unload();
    roll.hide();
    limitBox.hidden = true;
    copyButton.disabled = downloadButton.disabled = midiButton.disabled = true;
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
    // Another option on the same file goes on playing from where it was.
    const listening = state.shownFile === state.fileTicket ? player.where() : null;
    state.shownFile = state.fileTicket;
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
    // The figures, the picture and the rendered file cover the whole
    // document, even past the cap.
    showFigures(result);
    state.midi = result.midi && new Uint8Array(result.midi);
    midiButton.disabled = !state.midi;
    player.load({ name: job.name, input: state.input, midi: state.midi, report: result.report }, listening);
    soundBankLine.hidden = false;
    if (!state.midi) {
      midiNote.textContent = TEXT.notRendered(result.report.unrendered);
      midiNote.hidden = false;
    }
    if (result.documentSize > bytes.length) {
      limitMessage.textContent = TEXT.limit(result.documentSize);
      limitCommand.textContent = commandLine(job.words, job.name, mmlName());
      limitBox.hidden = false;
      return;
    }
    state.output = bytes;
    copyButton.disabled = downloadButton.disabled = false;
  }

  // A piece of a cell that a narrow table wraps around, never through.
  function unbroken(...content) {
    const piece = document.createElement('span');
    piece.className = 'unbroken';
    piece.append(...content);
    return piece;
  }

  // A loss is marked by an icon and a word, not by colour alone.
  function markLoss(element) {
    element.classList.add('loss');
    const mark = document.createElement('span');
    mark.className = 'loss-mark';
    mark.setAttribute('aria-hidden', 'true');
    mark.textContent = '⚠';
    const word = document.createElement('span');
    word.className = 'visually-hidden';
    word.textContent = `${TEXT.loss}: `;
    element.append(mark, word);
  }

  function figureCell(value, isLoss, ...content) {
    const cell = document.createElement('td');
    if (isLoss && value > 0) markLoss(cell);
    cell.append(...(content.length ? content : [value.toLocaleString('en')]));
    cell.dataset.value = String(value);
    return cell;
  }

  // A row of one of the tables, headed by its channel.
  function channelRow(channel, ...cells) {
    const row = document.createElement('tr');
    row.dataset.channel = String(channel);
    const name = document.createElement('th');
    name.scope = 'row';
    name.textContent = String(channel);
    row.append(name, ...cells);
    return row;
  }

  // How the channel's notes went into macros.  A note cut short by a later
  // one taking its macro, or sharing a macro past a lowered voice count, ends
  // early or is never heard: a loss.  A re-struck note is still heard whole,
  // and a note lengthened from no length to one grid step is heard where the
  // song had none: figures, not losses.
  function splitRow(figures) {
    const macros = figureCell(figures.macros, false);
    macros.classList.add('macros');
    const letters = document.createElement('span');
    letters.className = 'letters';
    // Each letter beside its colour in the piano roll; a channel of many
    // macros wraps its letters over lines.
    [...figures.letters].forEach((letter, index) => {
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.setAttribute('aria-hidden', 'true');
      swatch.style.backgroundColor = MACRO_COLOURS[letter.charCodeAt(0) - 65];
      letters.append(index ? ' ' : '', unbroken(swatch, letter));
    });
    macros.append(' ', letters);
    return channelRow(figures.channel, figureCell(figures.notes, false), macros, figureCell(figures.cut_short, true),
      figureCell(figures.shared, true), figureCell(figures.re_struck, false), figureCell(figures.lengthened, false));
  }

  // What the document plays of the channel's notes: kept of all, with the
  // per cent as --report gives it (rounded down to tenths, which the JSON
  // report's number holds exactly as shown); moved, cut short and lost are losses.
  function heardRow({ channel, heard_notes: notes, kept, kept_per_cent: keptPerCent, moved,
    heard_cut_short: cutShort, lost }) {
    const perCent = keptPerCent.toFixed(1);
    // In a narrow column the per cent goes under the count, never apart from it.
    const keptCell = figureCell(kept, false, unbroken(TEXT.keptOf(kept, notes)), ' ',
      unbroken(TEXT.keptPerCent(perCent)));
    keptCell.classList.add('kept');
    Object.assign(keptCell.dataset, { of: String(notes), perCent });
    return channelRow(channel, keptCell, figureCell(moved, true), figureCell(cutShort, true), figureCell(lost, true));
  }

  function songLine(id, isLoss, ...content) {
    const item = document.createElement('li');
    if (id) item.id = id;
    if (isLoss) markLoss(item);
    item.append(...content);
    return item;
  }

  // A tempo the document writes rounded down: a loss once it is off by more
  // than TEMPO_LOSS_PER_CENT.
  // The JSON report's numbers hold the digits --report shows: two decimals
  // of the speed, one of the per cent.
  function roundingLine({ bpm, written, slower_per_cent: slowerPerCent }) {
    const line = songLine('', slowerPerCent > TEMPO_LOSS_PER_CENT, ...TEXT.tempoRounded(bpm.toFixed(2),
      codeOf(`t${written}`), slowerPerCent.toFixed(1)));
    line.classList.add('tempo-rounding');
    return line;
  }

  // The song at a glance, above everything else: its channels, macros and
  // bars, and how much of it the MML plays.
  function showSummary(report) {
    const sum = (pick) => report.channels.reduce((total, channel) => total + pick(channel), 0);
    const items = [];
    if (report.channels.length === 0) {
      items.push(songLine('', false, TEXT.noChannel));
    } else {
      items.push(songLine('summary-channels', false, TEXT.channels(report.channels.length)),
        songLine('summary-macros', false, TEXT.macros(sum((channel) => channel.macros))));
    }
    items.push(songLine('summary-bars', false, TEXT.bars(report.bars)));
    if (report.unheard) {
      items.push(songLine('summary-heard', true, TEXT.notHeard(report.unheard)));
    } else if (report.channels.length) {
      const notes = sum((channel) => channel.heard_notes);
      const kept = sum((channel) => channel.kept);
      // Rounded down, as --report rounds each channel's: 100.0 means every one.
      const perMille = notes === 0 ? 1000 : Math.floor((kept * 1000) / notes);
      items.push(songLine('summary-heard', kept < notes, TEXT.heardBack(kept, notes,
        `${Math.floor(perMille / 10)}.${perMille % 10}`)));
    }
    summary.replaceChildren(...items);
    summary.hidden = false;
    showGridAdvice(report.grid);
  }

  // Which -q suits the song, as --report's grid line weighs it (shares
  // rounded up), and a button that sets it.
  function showGridAdvice(grid) {
    gridAdvice.hidden = !grid || grid.notes === 0;
    if (gridAdvice.hidden) return;
    const shareUp = (moved, scale) => Math.floor((moved * scale + grid.notes - 1) / grid.notes);
    const tenths = (value) => `${Math.floor(value / 10)}.${value % 10}`;
    const { grids } = grid;
    if (grid.fits === null) {
      const finest = grids[grids.length - 1];
      const quoted = grids.find(({ q }) => q === 16);
      gridText.replaceChildren(...TEXT.gridNone(finest.q, shareUp(finest.moved, 100), quoted.q,
        shareUp(quoted.moved, 100)));
      gridButton.hidden = true;
      return;
    }
    const fit = grids.findIndex(({ q }) => q === grid.fits);
    const parts = TEXT.gridFits(grid.fits, tenths(shareUp(grids[fit].moved, 1000)));
    if (fit > 0) {
      // Of the coarser grids, the one that moves the fewest notes.
      const coarser = grids.slice(0, fit).reduce((best, candidate) => (candidate.moved < best.moved ? candidate : best));
      parts.push(...TEXT.gridCoarser(coarser.q, shareUp(coarser.moved, 100)));
    }
    gridText.replaceChildren(...parts);
    gridButton.hidden = false;
    const at = lastWords.indexOf('-q');
    const inUse = at >= 0 && Number(lastWords[at + 1]) === grid.fits;
    gridButton.disabled = inUse;
    gridButton.textContent = inUse ? TEXT.gridInUse(grid.fits) : TEXT.gridApply(grid.fits);
    gridButton.dataset.q = String(grid.fits);
  }

  // The figures of --report as two tables, and the piano roll.
  function showFigures({ report, notes }) {
    // The tempo's channel is there only when a channel's block carries it.
    const { events: tempoEvents, channel: tempoChannel } = report.tempo;
    const tempoWritten = tempoChannel !== undefined;
    const tempo = tempoEvents === 0 ? TEXT.noTempo
      : `${TEXT.tempo(tempoEvents)}, ${tempoWritten ? TEXT.tempoIn(tempoChannel) : TEXT.tempoLost}`;
    const lines = [songLine('report-bars', false, TEXT.bars(report.bars)),
      songLine('report-tempo', tempoEvents > 0 && !tempoWritten, tempo),
      ...report.tempo_roundings.map(roundingLine)];
    if (report.smpte) lines.push(songLine('report-smpte', false, TEXT.smpte(report.smpte)));
    // The reader takes all that the writer writes; should it still refuse,
    // the page says why, as --report does, instead of giving figures.
    if (report.unheard) lines.push(songLine('report-unheard', true, TEXT.notHeard(report.unheard)));
    reportSong.replaceChildren(...lines);
    showSummary(report);

    const splitRows = report.channels.map(splitRow);
    if (!splitRows.length) {
      const row = document.createElement('tr');
      const cell = document.createElement('td');
      cell.colSpan = splitTable.rows[0].cells.length;
      cell.textContent = TEXT.noChannel;
      row.append(cell);
      splitRows.push(row);
    }
    splitTable.tBodies[0].replaceChildren(...splitRows);
    heardTable.tBodies[0].replaceChildren(...(report.unheard ? [] : report.channels.map(heardRow)));
    heardTable.hidden = heardTable.tBodies[0].rows.length === 0;
    reportBox.hidden = false;

    if (!notes) {
      const count = report.channels.reduce((sum, channel) => sum + channel.notes, 0);
      roll.refuse(TEXT.tooManyNotes(count));
    } else if (notes.count === 0) {
      roll.refuse(TEXT.noNotes);
    } else {
      // In a frame of its own, once the document's lines are laid out: each
      // part of showing a long song stays a short task.
      const ticket = ++state.rollTicket;
      requestAnimationFrame(() => {
        if (ticket === state.rollTicket) roll.show({ notes, report });
      });
    }
  }

  // ---- Requests -----------------------------------------------------------------

  function render() {
    const words = optionWords();
    // An invalid field leaves the command line and the document as they are:
    // they still belong together.
    if (words === null) return;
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
    // What is shown no longer answers for the file being picked: the test's
    // wait for a result must not take the last file's for this one's.
    delete mml.dataset.command;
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

  function save(bytes, type, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }

  function download() {
    if (state.output) save(state.output, 'text/plain', mmlName());
  }

  function downloadMidi() {
    if (state.midi) save(state.midi, 'audio/midi', midiName());
  }

  fileInput.addEventListener('change', () => {
    const file = fileInput.files[0];
    // Cleared, so that picking the same file again (after a drop, or after
    // changing it on disk) still counts as a change.
    fileInput.value = '';
    load(file);
  });
  options.addEventListener('change', render);
  copyButton.addEventListener('click', copy);
  gridButton.addEventListener('click', () => setQuantize(Number(gridButton.dataset.q)));
  downloadButton.addEventListener('click', download);
  midiButton.addEventListener('click', downloadMidi);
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
