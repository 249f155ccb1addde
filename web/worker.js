// The converter's side of a Web Worker: one conversion per worker, so the
// page's own thread never waits for it and ends a conversion by ending the
// worker.  web/build.sh wraps this file together with midimacro.js (which
// defines createMidimacro) into one function; see app.js for why.
//
// From the page: { input: Blob, words: [option words], keepBytes, maxNotes }.
// To the page:   { type: 'ready', options } once the WebAssembly is compiled
//   (options: the option table's conversion options), then one
//   { type: 'done', ok, text, documentSize, lineMarks, lineCount,
//     longestLine, report, notes, midi, heapBytes }       or
//   { type: 'failed', reason: 'memory' | 'crash', detail }.
// notes (null when the song has more than maxNotes) holds the notes as the
// document plays them, as typed arrays that move to the page without a copy
// (see piano-roll.js), with an index for drawing only what is in sight;
// midi (null when the document could not be rendered, and the report says
// why) holds the MIDI file that `midimacro --render` makes of the document.
(function () {
  'use strict';

  const NEWLINE = 10;
  // The page finds line n from the start of line n - n % LINES_PER_MARK,
  // which keeps the index small even for a document of very short lines.
  const LINES_PER_MARK = 64;
  // The piano roll skips whole blocks of this many notes that end before
  // what it draws; see piano-roll.js.
  const NOTES_PER_BLOCK = 512;

  // The runtime's own complaints are not for the console: what went wrong
  // reaches the page as a message.
  const converter = createMidimacro({ print() {}, printErr() {} });
  const textAt = (module, address) => JSON.parse(module.UTF8ToString(address));

  // The conversion options of the option table, in its order, as the page
  // makes its controls of them: a count is named by its keyword (quantize,
  // voices) and takes a value n within its bounds.
  function optionsOf(module) {
    const text = (index, field) => module.UTF8ToString(module._midimacro_option_text(index, field),
      module._midimacro_option_text_size(index, field));
    const options = [];
    for (let index = 0; index < module._midimacro_option_count(); ++index) {
      const count = module._midimacro_option_number(index, 0) === 1;
      options.push({ letter: text(index, 0), longName: text(index, 1), argument: count ? 'n' : '',
        kind: count ? text(index, 2) : 'flag', help: text(index, 3), explanation: text(index, 4),
        ...(count ? { min: module._midimacro_option_number(index, 1), max: module._midimacro_option_number(index, 2) }
          : {}) });
    }
    return options;
  }

  converter.then((module) => postMessage({ type: 'ready', options: optionsOf(module) }),
    (error) => postMessage({ type: 'failed', reason: 'crash', detail: String(error && error.message || error) }));

  // One pass over the document for what the page needs to show it without
  // reading it again: where its lines start, and the longest line.
  function describe(bytes) {
    const marks = [];
    let lineCount = 0;
    let longestLine = 0;
    for (let start = 0; start < bytes.length; ++lineCount) {
      if (lineCount % LINES_PER_MARK === 0) marks.push(start);
      const newline = bytes.indexOf(NEWLINE, start);
      const end = newline < 0 ? bytes.length : newline;
      longestLine = Math.max(longestLine, end - start);
      start = end + 1;
    }
    return { lineMarks: Uint32Array.from(marks), lineCount, longestLine };
  }

  // The notes out of the converter's heap, and what the piano roll needs to
  // draw a part of the song without looking at every note: the latest end in
  // each block of notes, and each channel's lowest and highest pitch.
  function notesOf(module, outcome) {
    const count = module._midimacro_note_count(outcome);
    const column = (index, Type) => {
      const at = module._midimacro_note_column(outcome, index);
      return new Type(module.HEAPU8.buffer, at, count).slice();
    };
    const notes = { count, start: column(0, Uint32Array), end: column(1, Uint32Array), pitch: column(2, Uint8Array),
      channel: column(3, Uint8Array), macro: column(4, Uint8Array), ending: column(5, Uint8Array) };
    const blockEnd = new Uint32Array(Math.ceil(count / NOTES_PER_BLOCK));
    const low = new Array(16).fill(127);
    const high = new Array(16).fill(-1);
    for (let i = 0; i < count; ++i) {
      const block = Math.floor(i / NOTES_PER_BLOCK);
      if (notes.end[i] > blockEnd[block]) blockEnd[block] = notes.end[i];
      const channel = notes.channel[i];
      const pitch = notes.pitch[i];
      if (pitch < low[channel]) low[channel] = pitch;
      if (pitch > high[channel]) high[channel] = pitch;
    }
    notes.blockEnd = blockEnd;
    notes.notesPerBlock = NOTES_PER_BLOCK;
    notes.pitchRanges = low.map((lowest, channel) => (high[channel] < 0 ? null : { low: lowest, high: high[channel] }));
    return notes;
  }

  onmessage = async ({ data }) => {
    const [module, input] = await Promise.all([converter, data.input.arrayBuffer().then((b) => new Uint8Array(b))]);
    let address = 0;
    try {
      address = module._malloc(Math.max(input.length, 1));
      if (!address) {
        postMessage({ type: 'failed', reason: 'memory', detail: '' });
        return;
      }
      module.HEAPU8.set(input, address);
      // The converter frees the input once it is read.
      const outcome = module.ccall('midimacro_convert', 'number', ['number', 'number', 'string', 'number', 'number'],
        [address, input.length, data.words.join(' '), data.keepBytes, data.maxNotes]);
      const ok = module._midimacro_converted(outcome) === 1;
      const at = module._midimacro_text(outcome);
      // Read the heap only now: converting may have grown it.
      const text = module.HEAPU8.slice(at, at + module._midimacro_text_size(outcome));
      const documentSize = module._midimacro_document_size(outcome);
      const report = ok ? textAt(module, module._midimacro_report(outcome)) : null;
      const notes = report && report.notes_listed ? notesOf(module, outcome) : null;
      const midiAt = module._midimacro_midi(outcome);
      const midiSize = module._midimacro_midi_size(outcome);
      const midi = midiSize > 0 ? module.HEAPU8.slice(midiAt, midiAt + midiSize).buffer : null;
      module._midimacro_free(outcome);
      const shape = ok ? describe(text) : { lineMarks: new Uint32Array(0), lineCount: 0, longestLine: 0 };
      const moved = [text.buffer, shape.lineMarks.buffer, ...(midi ? [midi] : [])];
      if (notes) {
        moved.push(...['start', 'end', 'pitch', 'channel', 'macro', 'ending', 'blockEnd'].map((name) => notes[name].buffer));
      }
      // heapBytes: how large the converter's memory grew, for the browser test to tell.
      postMessage({ type: 'done', ok, text: text.buffer, documentSize, ...shape, report, notes, midi,
        heapBytes: module.HEAPU8.length }, moved);
    } catch (error) {
      // After an abort the module only answers why; the page ends this worker.
      postMessage({ type: 'failed', reason: module._midimacro_out_of_memory() ? 'memory' : 'crash',
        detail: String(error && error.message || error) });
    }
  };
})();
