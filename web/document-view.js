// A scrolling view of a document of any size the page keeps: only the lines
// around the visible part are in the page at any time.  Laying out a whole
// 15 MB document in one <pre> keeps the browser busy for seconds; a few
// thousand lines take a few milliseconds, however long the document.
//
//   const view = createDocumentView(box, pre);
//   view.show({ bytes, lineMarks, lineCount, longestLine });   // from worker.js
//   view.clear();
//
// box is the focusable scrolling element, pre the one that holds the lines.
'use strict';

function createDocumentView(box, pre) {
  const NEWLINE = 10;
  const LINES_PER_MARK = 64;   // as worker.js indexes them
  const CHUNK = 1024;          // lines are put in and taken out in chunks of this many
  // Browsers cap an element's height (Chromium near 33 million pixels); past
  // this height the scroll position is scaled onto the document instead.
  const MAX_HEIGHT = 8_000_000;

  const sizer = pre.parentElement;
  const decoder = new TextDecoder();
  let doc = null;
  let shown = { from: 0, to: 0 };

  function lineStart(line) {
    if (line >= doc.lineCount) return doc.bytes.length;
    let at = doc.lineMarks[Math.floor(line / LINES_PER_MARK)];
    for (let n = line % LINES_PER_MARK; n > 0; --n) at = doc.bytes.indexOf(NEWLINE, at) + 1;
    return at;
  }

  function render(from, to) {
    pre.textContent = decoder.decode(doc.bytes.subarray(lineStart(from), lineStart(to)));
    shown = { from, to };
  }

  function lineHeight() {
    return parseFloat(getComputedStyle(pre).lineHeight) || 18;
  }

  function update() {
    if (!doc || doc.lineCount === 0) return;
    const height = lineHeight();
    const viewport = box.clientHeight;
    const full = doc.lineCount * height;
    const scrollHeight = Math.min(full, MAX_HEIGHT);
    sizer.style.height = `${scrollHeight}px`;
    const scale = scrollHeight > viewport ? (full - viewport) / (scrollHeight - viewport) : 1;
    const top = box.scrollTop;
    const offset = top * scale;  // where the view's top lies in the whole document
    const first = Math.floor(offset / height);
    const last = Math.min(doc.lineCount, Math.ceil((offset + viewport) / height));
    if (first < shown.from || last > shown.to || shown.to === 0) {
      const from = Math.max(0, (Math.floor(first / CHUNK) - 1) * CHUNK);
      const to = Math.min(doc.lineCount, (Math.ceil(last / CHUNK) + 1) * CHUNK);
      render(from, to);
    }
    pre.style.transform = `translateY(${top + shown.from * height - offset}px)`;
  }

  box.addEventListener('scroll', update, { passive: true });
  new ResizeObserver(update).observe(box);

  return {
    show(next) {
      doc = next;
      shown = { from: 0, to: 0 };
      sizer.style.minWidth = `calc(${next.longestLine}ch + 2rem)`;
      box.scrollTop = 0;
      box.scrollLeft = 0;
      if (next.lineCount === 0) {
        pre.textContent = '';
        sizer.style.height = '';
      }
      update();
    },
    clear() {
      doc = null;
      shown = { from: 0, to: 0 };
      pre.textContent = '';
      pre.style.transform = '';
      sizer.style.height = '';
      sizer.style.minWidth = '';
    },
  };
}
