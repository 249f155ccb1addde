// The split as a picture: every note of the converted song on a <canvas>,
// time across and pitch up, one lane group per channel, coloured by the macro
// (sub-track) that plays it.  Notes cut short by a later note and notes that
// -q kept one grid step long are marked.
//
//   const roll = createPianoRoll(parts);   // the elements of index.html's figure
//   roll.show({ notes, report });          // notes and report from worker.js
//   roll.hide();  roll.refuse(sentence);
//   roll.setPlayhead(tick, follow);        // where the player is (null: nowhere)
//   roll.setVoices(isHeard, solo, muted);  // which macros sound; see player.js
//
// The legend names every channel's macros as buttons: a macro's name solos
// it, M beside it mutes it (parts.onVoice(channel, letter, 'solo' | 'mute')).
// Notes of a macro that is not heard are drawn faded.
//
// A song can hold millions of notes, so a frame looks only at the notes in
// sight: the notes are sorted by start, a binary search finds those that start
// in the window, and the latest end of each block of notes (worker.js) finds
// the few that started earlier and still sound.  Notes are written straight
// into the canvas's pixels, which costs a few nanoseconds a note where a
// fillRect costs a hundred.
'use strict';

// 26 colours for the macros A to Z: hues far apart for neighbouring letters,
// each with a contrast of at least 3:1 on the light and the dark lanes.
const MACRO_COLOURS = [
  '#fb0c2d', '#00a071', '#a651ff', '#b07d00', '#0097b5', '#f01089', '#4e9f00', '#6675ff', '#cf6600',
  '#009c97', '#d333ce', '#908d00', '#008de3', '#bf3e00', '#00836f', '#a51ecf', '#856e00', '#007aa6',
  '#cf004f', '#00873b', '#733ff5', '#9e5f00', '#007f8a', '#c20092', '#647b00', '#0063f1',
];

function createPianoRoll(parts) {
  const { figure, canvas, scroller, sizer, zoomIn, zoomOut, wholeSong, position, summary, legend, controls, message,
    onVoice } = parts;
  const ENDING_CUT_SHORT = 2;   // NoteEnding::kCutShort
  const ENDING_LENGTHENED = 4;  // NoteEnd::kLengthened
  const BAR = 1920;             // ticks of a 4/4 bar in the document
  const GUTTER = 72;            // CSS pixels left of the lanes, for the channel names
  const AXIS = 20;              // above the lanes, for the bar numbers
  const GROUP_GAP = 6;
  const MIN_GROUP = 18;         // a channel of one pitch still has room for its name
  const MAX_ROW = 8;            // pixels a pitch takes at most
  const LANES_HEIGHT = 440;     // the lanes share this much when they do not fit at MAX_ROW
  const ZOOM_STEP = 2;
  const MIN_TICKS_PER_PIXEL = 1;
  // A song opens showing all of it, or as much of its start as holds about
  // this many notes: a first picture of a long song comes quickly, and
  // "Whole song" is a click away.
  const FIRST_VIEW_NOTES = 100_000;
  // Browsers cap an element's width (Chromium near 33 million pixels); past
  // this width the scrollbar's position is scaled onto the song instead.
  const MAX_SCROLL_WIDTH = 8_000_000;
  const MACROS = 26;
  // A macro not heard keeps this much of its colour over the lane.
  const FADED = 0.25;
  // The playhead stays this far into the view when the view follows it.
  const FOLLOW_LEAD = 0.1;
  const NAMES = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];

  const context = canvas.getContext('2d', { alpha: false });
  const macroPixels = Uint32Array.from(MACRO_COLOURS, pixelOf);
  let fadedPixels = macroPixels;
  // 1 for each channel (0 to 15) and macro (0 to 25) that is not heard.
  const silenced = new Uint8Array(16 * MACROS);
  let playhead = null;  // the player's tick, or null
  let song = null;     // { notes, report, lanes, end }
  let view = { start: 0, ticksPerPixel: 1 };
  let colours = null;  // the lanes' colours as the page's scheme has them, as pixels
  let framePending = false;
  let image = null;  // the canvas's pixels, kept from frame to frame
  let scrollExpected = -1;
  const pointers = new Map();
  let pinchDistance = 0;

  function pixelOf(hex) {
    const value = parseInt(hex.replace('#', '').trim(), 16);
    // ImageData is RGBA in memory, so a little-endian Uint32 reads ABGR.
    return (0xff000000 | ((value & 0xff) << 16) | (value & 0xff00) | ((value >> 16) & 0xff)) >>> 0;
  }

  function readColours() {
    const style = getComputedStyle(figure);
    const pixel = (name) => pixelOf(style.getPropertyValue(name));
    colours = {
      lane: pixel('--roll-lane'), laneAlt: pixel('--roll-lane-alt'), back: pixel('--roll-back'),
      line: pixel('--roll-line'), mark: pixel('--roll-mark'),
      ink: style.getPropertyValue('--roll-ink').trim(), playhead: pixel('--roll-playhead'),
    };
    fadedPixels = Uint32Array.from(MACRO_COLOURS, (hex) => mixed(pixelOf(hex), colours.lane, FADED));
  }

  // Two pixels mixed, share of the first.
  function mixed(first, second, share) {
    let pixel = 0xff000000;
    for (const shift of [0, 8, 16]) {
      const a = (first >>> shift) & 0xff;
      const b = (second >>> shift) & 0xff;
      pixel |= Math.round(a * share + b * (1 - share)) << shift;
    }
    return pixel >>> 0;
  }

  const pitchName = (pitch) => `${NAMES[pitch % 12]}${Math.floor(pitch / 12) - 1}`;

  // ---- Layout ------------------------------------------------------------------

  function layOut(notes, report) {
    const channels = report.channels.map(({ channel }) => channel)
      .filter((channel) => notes.pitchRanges[channel - 1]);
    const rows = channels.reduce((sum, channel) => {
      const { low, high } = notes.pitchRanges[channel - 1];
      return sum + high - low + 1;
    }, 0);
    const row = Math.min(MAX_ROW, LANES_HEIGHT / Math.max(rows, 1));
    let top = AXIS;
    const order = channels.map((channel) => {
      const { low, high } = notes.pitchRanges[channel - 1];
      const height = Math.max(MIN_GROUP, Math.ceil((high - low + 1) * row));
      const lane = { channel, low, high, top, height, row };
      top += height + GROUP_GAP;
      return lane;
    });
    return { order, height: Math.max(top - GROUP_GAP, AXIS + MIN_GROUP) + 1 };
  }

  // ---- View ----------------------------------------------------------------------

  const lanesWidth = () => Math.max(1, canvas.clientWidth - GUTTER);
  const visibleTicks = () => lanesWidth() * view.ticksPerPixel;
  const maxTicksPerPixel = () => Math.max(MIN_TICKS_PER_PIXEL, song.end / lanesWidth());

  function setView(start, ticksPerPixel) {
    if (!song) return;
    const perPixel = Math.min(maxTicksPerPixel(), Math.max(MIN_TICKS_PER_PIXEL, ticksPerPixel));
    const latest = Math.max(0, song.end - lanesWidth() * perPixel);
    view = { start: Math.min(latest, Math.max(0, start)), ticksPerPixel: perPixel };
    syncScrollbar();
    publishView();
    requestDraw();
  }

  // Zooms by factor, keeping the tick under x (CSS pixels from the lanes' left) in place.
  function zoom(factor, x = lanesWidth() / 2) {
    if (!song) return;
    const at = view.start + x * view.ticksPerPixel;
    const perPixel = Math.min(maxTicksPerPixel(), Math.max(MIN_TICKS_PER_PIXEL, view.ticksPerPixel / factor));
    setView(at - x * perPixel, perPixel);
  }

  const scrollBy = (pixels) => setView(view.start + pixels * view.ticksPerPixel, view.ticksPerPixel);

  function syncScrollbar() {
    const width = Math.min(MAX_SCROLL_WIDTH, Math.ceil(song.end / view.ticksPerPixel));
    sizer.style.width = `${width}px`;
    const room = scroller.scrollWidth - scroller.clientWidth;
    const latest = song.end - visibleTicks();
    const left = room > 0 && latest > 0 ? Math.round((view.start / latest) * room) : 0;
    if (Math.abs(scroller.scrollLeft - left) >= 1) {
      scrollExpected = left;
      scroller.scrollLeft = left;
    }
  }

  function onScroll() {
    if (!song) return;
    const left = scroller.scrollLeft;
    if (left === scrollExpected) return;
    scrollExpected = -1;
    const room = scroller.scrollWidth - scroller.clientWidth;
    const latest = Math.max(0, song.end - visibleTicks());
    view = { start: room > 0 ? (left / room) * latest : 0, ticksPerPixel: view.ticksPerPixel };
    publishView();
    requestDraw();
  }

  // ---- Drawing --------------------------------------------------------------------

  function requestDraw() {
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      draw();
    });
  }

  // The first note that starts at or after tick.
  function firstStartingAt(start, count, tick) {
    let low = 0;
    let high = count;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (start[middle] < tick) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  const rowTops = new Int32Array(16 * 128);
  const rowBottoms = new Int32Array(16 * 128);

  // Writes notes from to to (those that sound between surface.first and
  // surface.last) into the pixels.  The hot loop of the page: everything it
  // needs is in locals and typed arrays.
  function paint(surface, notes, from, to) {
    const { pixels, width, left, first, last, scale, mark, faded } = surface;
    const { start, end, pitch, channel, macro, ending } = notes;
    const right = width - left;  // the lanes' width in device pixels
    for (let i = from; i < to; ++i) {
      const noteStart = start[i];
      if (noteStart >= last) break;
      const noteEnd = end[i];
      if (noteEnd <= first) continue;
      const fromX = (noteStart - first) * scale;
      const toX = (noteEnd - first) * scale;
      let x0 = left + (fromX < 0 ? 0 : fromX | 0);
      let x1 = toX >= right ? width : left + (toX | 0);
      if (x1 - x0 >= 4) x1 -= 1;  // a gap shows where one note ends and the next begins
      if (x1 <= x0) x1 = x0 + 1;
      if (x0 >= width) continue;
      const key = channel[i] * 128 + pitch[i];
      const y0 = rowTops[key];
      const y1 = rowBottoms[key];
      const colour = silenced[channel[i] * MACROS + macro[i]] ? faded[macro[i]] : macroPixels[macro[i]];
      const why = ending[i];
      for (let y = y0; y < y1; ++y) {
        const row = y * width;
        if (x1 - x0 > 8) pixels.fill(colour, row + x0, row + x1);
        else for (let x = x0; x < x1; ++x) pixels[row + x] = colour;
        // Cut short: stripes across the note.
        if (why === ENDING_CUT_SHORT) for (let x = x0 + (-(x0 + y) & 3); x < x1; x += 4) pixels[row + x] = mark;
      }
      // Lengthened: a frame around it (and, when it is too small for one, all of it).
      if (why === ENDING_LENGTHENED) {
        const framed = x1 - x0 >= 3 && y1 - y0 >= 3;
        for (let y = y0; y < y1; ++y) {
          const row = y * width;
          if (!framed || y === y0 || y === y1 - 1) pixels.fill(mark, row + x0, row + x1);
          else pixels[row + x0] = pixels[row + x1 - 1] = mark;
        }
      }
    }
  }

  function draw() {
    if (!song) return;
    const ratio = window.devicePixelRatio || 1;
    const cssWidth = canvas.clientWidth;
    const width = Math.max(1, Math.round(cssWidth * ratio));
    const height = Math.max(1, Math.round(song.layout.height * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!image || image.width !== width || image.height !== height) image = context.createImageData(width, height);
    const pixels = new Uint32Array(image.data.buffer);
    const { order } = song.layout;
    const left = Math.round(GUTTER * ratio);
    const perDevicePixel = view.ticksPerPixel / ratio;
    const first = view.start;
    const last = view.start + visibleTicks();
    const fill = (x0, y0, x1, y1, pixel) => {
      for (let y = Math.max(0, y0); y < Math.min(height, y1); ++y) {
        pixels.fill(pixel, y * width + Math.max(0, x0), y * width + Math.min(width, x1));
      }
    };

    fill(0, 0, width, height, colours.back);
    order.forEach((lane, index) => {
      fill(left, Math.round(lane.top * ratio), width, Math.round((lane.top + lane.height) * ratio),
        index % 2 ? colours.laneAlt : colours.lane);
    });
    // Bar lines, when they are far enough apart to mean something.
    const barPixels = BAR / perDevicePixel;
    if (barPixels >= 6 * ratio) {
      for (let bar = Math.ceil(first / BAR); bar * BAR <= last; ++bar) {
        const x = left + Math.floor((bar * BAR - first) / perDevicePixel);
        fill(x, Math.round(AXIS * ratio) - Math.round(4 * ratio), x + 1, height, colours.line);
      }
    }

    // Where each pitch of each channel lies, in device pixels, with a gap
    // between pitches when there is room for one.
    for (const lane of order) {
      for (let pitch = lane.low; pitch <= lane.high; ++pitch) {
        const top = lane.top + (lane.high - pitch) * lane.row;
        const y0 = Math.round(top * ratio);
        let y1 = Math.round((top + lane.row) * ratio);
        if (y1 - y0 >= 4) y1 -= 1;
        rowTops[(lane.channel - 1) * 128 + pitch] = y0;
        rowBottoms[(lane.channel - 1) * 128 + pitch] = Math.max(y1, y0 + 1);
      }
    }
    const surface = { pixels, width, left, first, last, scale: 1 / perDevicePixel, mark: colours.mark,
      faded: fadedPixels };
    const { start, blockEnd, notesPerBlock, count } = song.notes;
    const from = firstStartingAt(start, count, first);
    // Notes that started before the window and still sound, found block by block.
    for (let block = 0; block * notesPerBlock < from; ++block) {
      if (blockEnd[block] > first) {
        paint(surface, song.notes, block * notesPerBlock, Math.min(from, (block + 1) * notesPerBlock));
      }
    }
    paint(surface, song.notes, from, count);
    if (playhead !== null && playhead >= first && playhead <= last) {
      const x = left + Math.floor((playhead - first) / perDevicePixel);
      fill(x, 0, x + Math.max(2, Math.round(2 * ratio)), height, colours.playhead);
    }
    context.putImageData(image, 0, 0);

    // Names and numbers.
    context.save();
    context.scale(ratio, ratio);
    context.fillStyle = colours.ink;
    context.font = '12px system-ui, "DejaVu Sans", sans-serif';
    context.textBaseline = 'top';
    for (const lane of order) {
      context.fillText(`Ch ${lane.channel}`, 6, lane.top + 2);
      if (lane.height >= 30) {
        context.fillText(`${pitchName(lane.low)}–${pitchName(lane.high)}`, 6, lane.top + 16);
      }
    }
    const labelEvery = Math.max(1, 2 ** Math.ceil(Math.log2(48 / (BAR / view.ticksPerPixel))));
    for (let bar = Math.ceil(first / BAR / labelEvery) * labelEvery; bar * BAR <= last; bar += labelEvery) {
      const x = GUTTER + (bar * BAR - first) / view.ticksPerPixel;
      if (x < canvas.clientWidth - 8) context.fillText(String(bar + 1), x + 3, 3);
    }
    context.restore();

    const fromBar = Math.floor(first / BAR) + 1;
    const toBar = Math.max(fromBar, Math.ceil(Math.min(last, song.end) / BAR));
    position.textContent = `Bars ${fromBar}–${toBar} of ${song.report.bars}`;
  }

  // Where the view is, for whoever reads the canvas's pixels (the browser test).
  function publishView() {
    canvas.dataset.view = JSON.stringify({
      left: GUTTER, firstTick: view.start, ticksPerPixel: view.ticksPerPixel,
      lanes: song.layout.order.map(({ channel, low, high, top, row }) => ({ channel, low, high, top, row })),
    });
  }

  // ---- Words beside the picture --------------------------------------------------

  function describe(notes, report, layout) {
    const sum = (key) => report.channels.reduce((total, channel) => total + channel[key], 0);
    const plural = (count, one, many) => `${count.toLocaleString('en')} ${count === 1 ? one : many}`;
    const channels = layout.order.map((lane) => {
      const figures = report.channels.find(({ channel }) => channel === lane.channel);
      return `channel ${lane.channel}, ${pitchName(lane.low)} to ${pitchName(lane.high)} ` +
        `on ${plural(figures.macros, 'macro', 'macros')}`;
    });
    summary.textContent = `Piano roll of ${plural(notes.count, 'note', 'notes')} over ` +
      `${plural(report.bars, 'bar', 'bars')}: ${channels.join('; ')}. ` +
      `${plural(sum('cut_short'), 'note', 'notes')} cut short, ${plural(sum('lengthened'), 'note', 'notes')} ` +
      'lengthened; the table above gives the figures of each channel.';

    // Each channel's macros: the name solos one, M mutes it.
    const items = layout.order.map(({ channel }) => {
      const figures = report.channels.find((candidate) => candidate.channel === channel);
      const item = document.createElement('li');
      item.className = 'legend-channel';
      item.dataset.channel = String(channel);
      const name = document.createElement('span');
      name.className = 'legend-channel-name';
      name.textContent = `Ch ${channel}`;
      item.append(name);
      for (const letter of figures.letters) {
        const voice = document.createElement('span');
        voice.className = 'voice';
        voice.dataset.channel = String(channel);
        voice.dataset.macro = letter;
        const swatch = document.createElement('span');
        swatch.className = 'swatch';
        swatch.setAttribute('aria-hidden', 'true');
        swatch.style.backgroundColor = MACRO_COLOURS[letter.charCodeAt(0) - 65];
        const solo = voiceButton('solo', `Solo macro ${letter} of channel ${channel}`, channel, letter);
        solo.append(swatch, letter);
        const mute = voiceButton('mute', `Mute macro ${letter} of channel ${channel}`, channel, letter);
        mute.textContent = 'M';
        voice.append(solo, mute);
        item.append(voice);
      }
      return item;
    });
    for (const [kind, text] of [['cut-short', 'cut short by a later note'], ['lengthened', 'lengthened by quantize']]) {
      const item = document.createElement('li');
      item.dataset.mark = kind;
      const swatch = document.createElement('span');
      swatch.className = `swatch ${kind}`;
      item.append(swatch, text);
      items.push(item);
    }
    legend.replaceChildren(...items);
  }

  function voiceButton(kind, label, channel, letter) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = kind;
    button.setAttribute('aria-label', label);
    button.title = label;
    button.setAttribute('aria-pressed', 'false');
    button.addEventListener('click', () => onVoice(channel, letter, kind));
    return button;
  }

  // ---- Input ----------------------------------------------------------------------

  zoomIn.addEventListener('click', () => zoom(ZOOM_STEP));
  zoomOut.addEventListener('click', () => zoom(1 / ZOOM_STEP));
  wholeSong.addEventListener('click', () => song && setView(0, maxTicksPerPixel()));
  scroller.addEventListener('scroll', onScroll, { passive: true });

  canvas.addEventListener('keydown', (event) => {
    if (!song || event.altKey || event.metaKey) return;
    const page = lanesWidth();
    const actions = {
      ArrowLeft: () => scrollBy(-page / 8), ArrowRight: () => scrollBy(page / 8),
      PageUp: () => scrollBy(-page), PageDown: () => scrollBy(page),
      Home: () => setView(0, view.ticksPerPixel), End: () => setView(song.end, view.ticksPerPixel),
      '+': () => zoom(ZOOM_STEP), '=': () => zoom(ZOOM_STEP), '-': () => zoom(1 / ZOOM_STEP),
      0: () => setView(0, maxTicksPerPixel()),
    };
    const action = actions[event.key];
    if (!action || event.ctrlKey) return;
    event.preventDefault();
    action();
  });

  canvas.addEventListener('wheel', (event) => {
    if (!song) return;
    const lines = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? lanesWidth() : 1;
    if (event.ctrlKey) {
      // Ctrl+wheel, and a touchpad's pinch, which the browser sends as one.
      event.preventDefault();
      const x = event.clientX - canvas.getBoundingClientRect().left - GUTTER;
      zoom(Math.exp(-event.deltaY * lines * 0.002), Math.max(0, x));
    } else if (event.shiftKey || Math.abs(event.deltaX) > Math.abs(event.deltaY)) {
      event.preventDefault();
      scrollBy((event.shiftKey && !event.deltaX ? event.deltaY : event.deltaX) * lines);
    }
  }, { passive: false });

  // Drag to scroll; two fingers pinch to zoom.
  canvas.addEventListener('pointerdown', (event) => {
    if (!song || (event.pointerType === 'mouse' && event.button !== 0)) return;
    canvas.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, event.clientX);
    if (pointers.size === 2) pinchDistance = Math.abs([...pointers.values()].reduce((a, b) => a - b));
    canvas.classList.add('dragging');
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!pointers.has(event.pointerId)) return;
    const before = pointers.get(event.pointerId);
    pointers.set(event.pointerId, event.clientX);
    if (pointers.size === 1) {
      scrollBy(before - event.clientX);
    } else if (pointers.size === 2) {
      const xs = [...pointers.values()];
      const distance = Math.abs(xs[0] - xs[1]);
      if (pinchDistance > 0 && distance > 0) {
        const middle = (xs[0] + xs[1]) / 2 - canvas.getBoundingClientRect().left - GUTTER;
        zoom(distance / pinchDistance, Math.max(0, middle));
      }
      pinchDistance = distance;
    }
  });
  const release = (event) => {
    pointers.delete(event.pointerId);
    pinchDistance = 0;
    if (!pointers.size) canvas.classList.remove('dragging');
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);

  new ResizeObserver(() => song && setView(view.start, view.ticksPerPixel)).observe(canvas);
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    readColours();
    requestDraw();
  });

  return {
    show({ notes, report }) {
      readColours();
      const layout = layOut(notes, report);
      song = { notes, report, layout, end: Math.max(report.end_time, 1) };
      canvas.style.height = `${layout.height}px`;
      describe(notes, report, layout);
      figure.hidden = false;
      canvas.hidden = scroller.hidden = false;
      controls.hidden = false;
      message.hidden = true;
      setView(0, maxTicksPerPixel() * Math.min(1, FIRST_VIEW_NOTES / notes.count));
    },
    // The figure with a sentence instead of a picture.
    refuse(sentence) {
      this.hide();
      figure.hidden = false;
      canvas.hidden = scroller.hidden = true;
      controls.hidden = true;
      message.textContent = sentence;
      message.hidden = false;
    },
    // Where the player is, in the document's ticks; when follow is set and
    // the tick is out of sight, the view moves to show it.
    setPlayhead(tick, follow = false) {
      if (tick === playhead) return;
      playhead = tick;
      if (!song) return;
      if (tick === null) delete canvas.dataset.playhead;
      else canvas.dataset.playhead = String(Math.round(tick));
      if (follow && tick !== null && (tick < view.start || tick > view.start + visibleTicks())) {
        setView(tick - FOLLOW_LEAD * visibleTicks(), view.ticksPerPixel);
      } else {
        requestDraw();
      }
    },
    // isHeard(channel, letter); solo and muted: the macros, as 'channel letter', whose buttons are pressed.
    setVoices(isHeard, solo, muted) {
      silenced.fill(0);
      for (const voice of legend.querySelectorAll('.voice')) {
        const channel = Number(voice.dataset.channel);
        const letter = voice.dataset.macro;
        const key = `${channel} ${letter}`;
        const heard = isHeard(channel, letter);
        silenced[(channel - 1) * MACROS + letter.charCodeAt(0) - 65] = heard ? 0 : 1;
        voice.classList.toggle('silenced', !heard);
        voice.querySelector('.solo').setAttribute('aria-pressed', String(solo.has(key)));
        voice.querySelector('.mute').setAttribute('aria-pressed', String(muted.has(key)));
      }
      requestDraw();
    },
    hide() {
      song = null;
      playhead = null;
      silenced.fill(0);
      delete canvas.dataset.playhead;
      figure.hidden = true;
      summary.textContent = '';
      legend.replaceChildren();
      delete canvas.dataset.view;
      canvas.width = canvas.height = 1;
    },
  };
}
