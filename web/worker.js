// The converter's side of a Web Worker: one conversion per worker, so the
// page's own thread never waits for it and ends a conversion by ending the
// worker.  web/build.sh wraps this file together with midimacro.js (which
// defines createMidimacro) into one function; see app.js for why.
//
// From the page: { input: Blob, words: [option words], keepBytes }.
// To the page:   { type: 'ready' } once the WebAssembly is compiled, then one
//   { type: 'done', ok, text, documentSize, lineMarks, lineCount,
//     longestLine, channels }                        or
//   { type: 'failed', reason: 'memory' | 'crash', detail }.
(function () {
  'use strict';

  const NEWLINE = 10;
  // The page finds line n from the start of line n - n % LINES_PER_MARK,
  // which keeps the index small even for a document of very short lines.
  const LINES_PER_MARK = 64;

  // The runtime's own complaints are not for the console: what went wrong
  // reaches the page as a message.
  const converter = createMidimacro({ print() {}, printErr() {} });
  converter.then(() => postMessage({ type: 'ready' }),
    (error) => postMessage({ type: 'failed', reason: 'crash', detail: String(error && error.message || error) }));

  const matches = (bytes, at, ascii) => {
    if (at + ascii.length > bytes.length) return false;
    for (let i = 0; i < ascii.length; ++i) if (bytes[at + i] !== ascii.charCodeAt(i)) return false;
    return true;
  };

  // "A;B;C;": a channel's play line, which names its macros.
  function playLineMacros(bytes, start, end) {
    if (end - start < 2 || (end - start) % 2 !== 0) return null;
    const macros = [];
    for (let i = start; i < end; i += 2) {
      const letter = bytes[i];
      if (letter < 0x41 || letter > 0x5A || bytes[i + 1] !== 0x3B) return null;
      macros.push(String.fromCharCode(letter));
    }
    return macros;
  }

  // One pass over the document for what the page needs to show it without
  // reading it again: where its lines start, the longest line, and each
  // channel's macros (the "//=== Channel N" header, then the play line that
  // closes the channel's block).
  function describe(bytes) {
    const marks = [];
    const channels = [];
    let current = null;
    let lineCount = 0;
    let longestLine = 0;
    for (let start = 0; start < bytes.length; ++lineCount) {
      if (lineCount % LINES_PER_MARK === 0) marks.push(start);
      const newline = bytes.indexOf(NEWLINE, start);
      const end = newline < 0 ? bytes.length : newline;
      longestLine = Math.max(longestLine, end - start);
      if (matches(bytes, start, '//=== Channel ')) {
        current = { channel: parseInt(new TextDecoder().decode(bytes.subarray(start + 14, Math.min(end, start + 20))), 10),
          macros: [] };
        channels.push(current);
      } else if (current) {
        const macros = playLineMacros(bytes, start, end);
        if (macros) {
          current.macros = macros;
          current = null;
        }
      }
      start = end + 1;
    }
    return { lineMarks: Uint32Array.from(marks), lineCount, longestLine, channels };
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
      const ok = module.ccall('midimacro_convert', 'number', ['number', 'number', 'string', 'number'],
        [address, input.length, data.words.join(' '), data.keepBytes]) === 1;
      const at = module._midimacro_text();
      // Read the heap only now: converting may have grown it.
      const text = module.HEAPU8.slice(at, at + module._midimacro_text_size());
      const documentSize = module._midimacro_document_size();
      const shape = ok ? describe(text) : { lineMarks: new Uint32Array(0), lineCount: 0, longestLine: 0, channels: [] };
      postMessage({ type: 'done', ok, text: text.buffer, documentSize, ...shape },
        [text.buffer, shape.lineMarks.buffer]);
    } catch (error) {
      // After an abort the module only answers why; the page ends this worker.
      postMessage({ type: 'failed', reason: module._midimacro_out_of_memory() ? 'memory' : 'crash',
        detail: String(error && error.message || error) });
    }
  };
})();
