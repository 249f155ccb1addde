// The web converter in a real browser: headless Chromium loads the built page
// from a static server on 127.0.0.1 (and once from file://), picks MIDI files
// through the page's own controls, and every document it shows must equal,
// byte for byte, what the native `midimacro` prints for the same file and
// options.  Beyond that: the main thread stays free while a 2-million-event
// song converts, a document past the page's cap is announced instead of
// shown whole, every refusal of the reader is explained, a long conversion
// can be cancelled, the report tables hold the figures of --report (what the
// document keeps of the song's notes too), fit the page's column on a wide
// window and mark only what the listener loses, the .mid offered is the file
// `midimacro --render` makes of the document, the piano roll draws the notes
// in their macros' colours and stays smooth, the
// page works with the keyboard alone, and axe-core finds no accessibility
// violation in light or dark mode.  And listening: what a musician needs
// first is in view at 1,280 x 800, the grid advice sets -q, Play plays the
// song and what the MML plays (the switch keeps the bar and beat, the roll
// follows), solo and mute reach the synthesizer's channels, and the WAVs the
// page saves (of a fixture and of a real song) are as long as the song, not
// silent, alike in loudness over time, and keep only what is heard.
//
// web/test/run.sh builds everything and sets these; the defaults suit a run
// from the repository after it:
//   MIDIMACRO      the native program         (build-web/native/midimacro)
//   WEB_SITE       the built page             (build-web/site)
//   WEB_FIXTURES   the generated MIDI files   (build-web/fixtures)
//   WEB_TEST_OUT   where screenshots go       (build-web/test-output)
//   CHROMIUM       the browser                (/usr/bin/chromium)

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const fromRoot = (value, fallback) => path.resolve(root, value || fallback);
const MIDIMACRO = fromRoot(process.env.MIDIMACRO, 'build-web/native/midimacro');
const SITE = fromRoot(process.env.WEB_SITE, 'build-web/site');
const FIXTURES = fromRoot(process.env.WEB_FIXTURES, 'build-web/fixtures');
const OUT = fromRoot(process.env.WEB_TEST_OUT, 'build-web/test-output');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

const DEMO = path.join(root, 'examples/demo.mid');
// Real songs from Debian's packages (mma, planetblupi-music-midi; .ci/run
// installs them): a minute of bossa nova for the WAVs, and a game's 28
// minutes of 20,658 notes, whose first Play the test times.
const REAL_SONG = '/usr/share/doc/mma/examples/aria/bossa.mid';
const LONG_SONG = '/usr/share/planetblupi/music/music000.mid';
const fixture = (name) => path.join(FIXTURES, name);

// The conversion options of the program's option table, in its order, as
// make_fixtures reads them from the table itself: the page must offer a
// control for each, in that order, a check box for each that takes no number.
const TABLE = JSON.parse(fs.readFileSync(path.join(FIXTURES, 'options.json'), 'utf8'));
const FLAGS = TABLE.filter((option) => !option.count).map((option) => option.name);
const CONTROLS = TABLE.map((option) => `opt-${option.name}`);
const MAX_VOICES = 26;
// The quantize values the list offers by name; any other goes in its field.
const QUANTIZE_PRESETS = ['0', '4', '8', '16', '32', '12', '24'];
const DOCUMENT_CAP = 64 * 1024 * 1024;

// Command lines as a person would type them; each is applied to the page by
// toggling its controls from whatever the previous one left.
const OPTION_SETS = [
  [],
  ['-v'],
  ['-e', '-l'],
  ['-b'],
  ['-b', '-q', '16'],
  ['-p', '-o'],
  ['-h'],
  ['-q', '1'],
  ['-q', '7'],
  ['-q', '192'],
  ['-v', '-e', '-l', '-b', '-p', '-o', '-h', '-q', '24', '--voices', '5', '--retrigger'],
  ['-b', '-o'],
  ['--voices', '2'],
  ['--retrigger'],
  ['-h', '--voices', '1'],
  ['-q', '12', '--voices', '3', '--retrigger'],
];

const SITE_FILES = new Map([
  ['/index.html', 'text/html; charset=utf-8'],
  ['/style.css', 'text/css; charset=utf-8'],
  ['/app.js', 'text/javascript; charset=utf-8'],
  ['/document-view.js', 'text/javascript; charset=utf-8'],
  ['/piano-roll.js', 'text/javascript; charset=utf-8'],
  ['/converter-worker.js', 'text/javascript; charset=utf-8'],
  ['/player.js', 'text/javascript; charset=utf-8'],
  ['/synth.js', 'text/javascript; charset=utf-8'],
  ['/synth-processor.js', 'text/javascript; charset=utf-8'],
  ['/TimGM6mb.sf2', 'application/octet-stream'],
  ['/TimGM6mb.sf2.js', 'text/javascript; charset=utf-8'],
]);

// Each line the reader may end with, the file that makes it, and the sentence
// the page puts beside it.
const REFUSALS = [
  ['not-midi.txt', 'This is not a Standard MIDI File: it does not start with MThd.'],
  ['empty.mid', 'The file is empty: it holds no bytes at all.'],
  ['damaged-header-length.mid', 'The MIDI header is damaged: its length is not 6, or the file ends inside it.'],
  ['damaged-header-cut.mid', 'The file ends inside its MIDI header, which takes 14 bytes.'],
  ['damaged-division.mid', 'The header sets 0 ticks per quarter note, so no time in the file can be read.'],
  ['damaged-track-id.mid', 'A track does not start with MTrk where the file says one begins: the file is damaged.'],
  ['damaged-track-missing.mid',
    'The file ends before all the tracks its header announces: it is cut short, or the header is wrong.'],
  ['damaged-track-length.mid', 'A track says it is longer than what is left of the file: the file is cut short.'],
  ['truncated.mid', 'A track says it is longer than what is left of the file: the file is cut short.'],
  ['damaged-event-cut.mid', 'The file ends in the middle of a track\'s events: it is cut short or damaged.'],
  ['damaged-running-status.mid',
    'A track starts with a data byte where its first event should be: the track is damaged.'],
];

const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// output: a file for the document, which may be larger than a pipe's buffer here.
function runNative(args, file, output) {
  const run = spawnSync(MIDIMACRO, [...args, file, ...(output ? [output] : [])], { maxBuffer: 64 << 20 });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString('utf8') };
}

// What `midimacro --render` makes of the program's document for the file:
// the MIDI bytes, or the line it refuses the document with.
function nativeRender(args, file) {
  const document = path.join(OUT, 'rendered.mml');
  try {
    const converted = runNative(args, file, document);
    assert.equal(converted.status, 0, converted.stderr);
    const render = runNative(['--render'], document);
    return render.status === 0 ? { midi: render.stdout } : { refused: render.stderr.replace(/\n$/, '') };
  } finally {
    fs.rmSync(document, { force: true });
  }
}

// The reader's lines as the program declares them, wherever its messages live.
function readerLines() {
  const header = ['midi/messages.h', 'app/messages.h'].map((name) => path.join(root, name)).find(fs.existsSync);
  return [...fs.readFileSync(header, 'utf8').matchAll(/"(KORVA: [^"]*)"/g)].map((match) => match[1]);
}

function readBytes(file, start, length) {
  const buffer = Buffer.alloc(length);
  const fd = fs.openSync(file, 'r');
  try {
    return buffer.subarray(0, fs.readSync(fd, buffer, 0, length, start));
  } finally {
    fs.closeSync(fd);
  }
}

function parseOptions(args) {
  const flags = new Set();
  let quantize = 0;
  let voices = MAX_VOICES;
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '-q') quantize = Number(args[++i]);
    else if (args[i] === '--voices') voices = Number(args[++i]);
    else flags.add(args[i].replace(/^--?/, ''));
  }
  return { flags, quantize, voices };
}

// The figures of `midimacro --report`, read from its lines.  Each channel's
// row: channel, notes, macros, cut short, shared, re-struck, lengthened, then
// as heard back: kept, of, per cent, moved, cut short, lost.
function nativeReport(args, file, output) {
  const run = runNative([...args, '--report'], file, output);
  assert.equal(run.status, 0, run.stderr);
  const report = { channels: [] };
  for (const line of run.stderr.split('\n').filter(Boolean)) {
    let match;
    if ((match = /^report: (\d+) bars; tempo: (\d+) events(?:, written in channel (\d+)|, not written \(no channel has notes\))?$/.exec(line))) {
      Object.assign(report, { bars: Number(match[1]), tempoEvents: Number(match[2]), tempoChannel: match[3] ? Number(match[3]) : null });
    } else if ((match = /^report: tempo (\d+\.\d\d) written as t(\d+) \((\d+\.\d) % slower\)$/.exec(line))) {
      (report.tempoRoundings ||= []).push(match.slice(1));
    } else if ((match = /^report: SMPTE time: ([\d.]+) frames per second, (\d+) ticks per frame, read at (\d+) ticks per second$/.exec(line))) {
      report.smpte = match.slice(1);
    } else if ((match = /^report: grid -q (\d+) fits \(([\d.]+) % of notes moved(?:; -q (\d+) would move (\d+) %)?\)$/.exec(line))) {
      report.gridAdvice = `Quantize grid: -q ${match[1]} suits the song, moving ${match[2]} % of its notes` +
        (match[3] ? `; -q ${match[3]} would move ${match[4]} %` : '');
      report.gridFits = Number(match[1]);
    } else if ((match = /^report: no grid fits \(-q (\d+) still moves (\d+) % of notes\): the song was played, not drawn; -q (\d+) moves (\d+) %$/.exec(line))) {
      report.gridAdvice = `No quantize grid suits the song: it was played, not drawn (-q ${match[1]} still moves ` +
        `${match[2]} % of its notes, -q ${match[3]} ${match[4]} %)`;
      report.gridFits = null;
    } else if ((match = /^report: channel (\d+): (\d+) notes, (\d+) macros; cut short (\d+), shared (\d+), re-struck (\d+), lengthened (\d+)$/.exec(line))) {
      report.channels.push(match.slice(1).map(Number));
    } else if ((match = /^report: channel (\d+): kept (\d+) of (\d+) note starts \((\d+\.\d) %\), moved (\d+), cut short (\d+), lost (\d+)$/.exec(line))) {
      const row = report.channels.find(([channel]) => channel === Number(match[1]));
      row.push(Number(match[2]), Number(match[3]), match[4], ...match.slice(5).map(Number));
    } else {
      assert.fail(`a --report line this test does not know: ${line}`);
    }
  }
  return report;
}

// ---- Listening: WAV files and their loudness ------------------------------------

// The page's WAVs run this long past the song's last event (player.js).
const RELEASE_TAIL = 2;
// The loudness envelopes of a song's WAV and of its MML's, in windows of
// 100 ms, correlate at least this much: measured 0.932 for demo.mid and
// 0.775 for REAL_SONG (the MML plays every note at velocity 100, the song
// at its own).
const ENVELOPE_CORRELATION = { fixture: 0.9, real: 0.7 };

function readWav(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  assert.equal(bytes.toString('latin1', 8, 12), 'WAVE');
  assert.equal(bytes.readUInt32LE(4), bytes.length - 8, 'the RIFF size');
  let format = null;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      format = { tag: bytes.readUInt16LE(at + 8), channels: bytes.readUInt16LE(at + 10),
        rate: bytes.readUInt32LE(at + 12), bits: bytes.readUInt16LE(at + 22) };
    } else if (id === 'data') {
      assert.ok(format, 'fmt before data');
      assert.ok(at + 8 + size <= bytes.length, 'the data chunk fits the file');
      const samples = new Int16Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + size));
      return { ...format, frames: samples.length / format.channels, samples };
    }
    at += 8 + size + (size & 1);
  }
  assert.fail('no data chunk');
}

// The root mean square of both channels from one time to another, in seconds, as a share of full scale.
function loudness(wav, from, to) {
  const first = Math.floor(from * wav.rate) * wav.channels;
  const last = Math.min(wav.samples.length, Math.floor(to * wav.rate) * wav.channels);
  let sum = 0;
  for (let i = first; i < last; ++i) sum += wav.samples[i] * wav.samples[i];
  return Math.sqrt(sum / Math.max(1, last - first)) / 32768;
}

const envelope = (wav, window = 0.1) => Array.from({ length: Math.floor(wav.frames / wav.rate / window) },
  (_, i) => loudness(wav, i * window, (i + 1) * window));

function correlation(a, b) {
  const n = Math.min(a.length, b.length);
  const mean = (x) => x.slice(0, n).reduce((sum, v) => sum + v, 0) / n;
  const [ma, mb] = [mean(a), mean(b)];
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) ** 2;
    bb += (b[i] - mb) ** 2;
  }
  return ab / Math.sqrt(aa * bb);
}

// The time of a Standard MIDI File's last channel message, in seconds, by
// its tempo map: what a player plays of it.  Read here, apart from the page's
// synthesizer.
function songSeconds(file) {
  const bytes = fs.readFileSync(file);
  const start = bytes.toString('latin1', 0, 4) === 'RIFF' ? bytes.indexOf('MThd') : 0;
  const division = bytes.readUInt16BE(start + 12);
  const tempos = [];
  let last = 0;
  let chunk = start + 8 + bytes.readUInt32BE(start + 4);
  for (let t = bytes.readUInt16BE(start + 10); t > 0 && chunk < bytes.length; --t) {
    const end = chunk + 8 + bytes.readUInt32BE(chunk + 4);
    let at = chunk + 8;
    let tick = 0;
    let running = 0;
    const vlq = () => {
      let value = 0;
      let byte;
      do {
        byte = bytes[at++];
        value = value * 128 + (byte & 0x7f);
      } while (byte & 0x80);
      return value;
    };
    while (at < end) {
      tick += vlq();
      let status = bytes[at];
      if (status < 0x80) status = running;
      else ++at;
      if (status === 0xff) {
        const type = bytes[at++];
        const length = vlq();
        if (type === 0x51) tempos.push([tick, bytes.readUIntBE(at, 3)]);
        at += length;
      } else if (status === 0xf0 || status === 0xf7) {
        const length = vlq();
        at += length;
      } else {
        running = status;
        at += status >= 0xc0 && status < 0xe0 ? 1 : 2;
        last = Math.max(last, tick);
      }
    }
    chunk = end;
  }
  tempos.sort((a, b) => a[0] - b[0]);
  let seconds = 0;
  let tick = 0;
  let perQuarter = 500000;
  for (const [at, microseconds] of tempos) {
    if (at >= last) break;
    seconds += ((at - tick) * perQuarter) / division / 1e6;
    [tick, perQuarter] = [at, microseconds];
  }
  return seconds + ((last - tick) * perQuarter) / division / 1e6;
}

const commandFor = (args, name, output) => ['midimacro', ...args, name, ...(output ? [output] : [])].join(' ');

function startServer() {
  const server = http.createServer((request, response) => {
    const pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    const file = pathname === '/' ? '/index.html' : pathname;
    if (request.method !== 'GET' || !SITE_FILES.has(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': SITE_FILES.get(file), 'Cache-Control': 'no-store' });
    response.end(fs.readFileSync(path.join(SITE, file)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('web converter in Chromium', () => {
  let server;
  let origin;
  let browser;
  let context;
  let page;
  const requests = [];
  const problems = [];

  const watch = (p) => {
    p.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text().slice(0, 300)}`);
    });
    p.on('pageerror', (error) => problems.push(`page error: ${error.message.slice(0, 300)}`));
  };

  async function openPage(url) {
    const p = await context.newPage();
    watch(p);
    await p.goto(url);
    await p.waitForSelector('body[data-ready="true"]', { timeout: 30_000 });
    return p;
  }

  // Space on the focused file input, and the chooser it opens.  Twice in six
  // runs of CI lately no chooser was caught within 30 s.  Most likely the key
  // overtook Playwright's own message that starts catching choosers when a
  // listener is added, and the chooser opened uncaught.  So a round trip to
  // the page lets that message go first, and a chooser still missed after 5 s
  // is asked for again.
  async function chooserFromKeyboard(p) {
    for (let attempt = 1; ; ++attempt) {
      const caught = p.waitForEvent('filechooser', { timeout: 5_000 });
      await p.evaluate(() => 0);
      await p.keyboard.press('Space');
      try {
        return await caught;
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
  }

  async function pick(p, file) {
    await p.setInputFiles('#file-input', file);
  }

  async function choose(p, args) {
    const { flags, quantize, voices } = parseOptions(args);
    for (const flag of FLAGS) await p.setChecked(`#opt-${flag}`, flags.has(flag));
    if ((await p.inputValue('#opt-voices')) !== String(voices)) await p.fill('#opt-voices', String(voices));
    if (QUANTIZE_PRESETS.includes(String(quantize))) {
      await p.selectOption('#opt-q', String(quantize));
    } else {
      await p.selectOption('#opt-q', 'other');
      await p.fill('#opt-q-other', String(quantize));
    }
  }

  // Waits until the page has shown the result for exactly this command line.
  async function shownFor(p, args, name) {
    const expected = commandFor(args, name);
    await p.waitForFunction((command) => document.getElementById('mml').dataset.command === command, expected,
      { timeout: 60_000 });
    assert.equal(await p.textContent('#command'), expected);
    return {
      mml: await p.textContent('#mml'),
      error: (await p.isVisible('#error')) ? await p.textContent('#error-message') : null,
    };
  }

  async function expectSameAsNative(p, args, file, name = path.basename(file)) {
    const shown = await shownFor(p, args, name);
    const native = runNative(args, file);
    assert.equal(native.status, 0, native.stderr);
    assert.equal(shown.error, null);
    assert.equal(shown.mml, native.stdout.toString('utf8'));
    assert.ok(Buffer.from(shown.mml, 'utf8').equals(native.stdout), 'the shown bytes differ from the program\'s');
    return native.stdout;
  }

  async function downloaded(p, button = '#download') {
    const [download] = await Promise.all([p.waitForEvent('download'), p.click(button)]);
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  }

  async function workersBecome(p, count) {
    // Chromium ends a worker busy converting up to 2 s after terminate().
    for (let i = 0; i < 200 && p.workers().length !== count; ++i) await p.waitForTimeout(50);
    assert.equal(p.workers().length, count, 'live workers');
  }

  // Scrolls the document view to the end and returns the lines it then holds.
  async function textAtTheEnd(p) {
    await p.evaluate(() => {
      const box = document.getElementById('mml-view');
      box.scrollTop = box.scrollHeight;
    });
    await p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return p.textContent('#mml');
  }

  // Where the piano roll's view is, once it shows the song (it draws in a
  // frame after the text).
  async function rollView(p) {
    await p.waitForSelector('#roll-canvas[data-view]');
    return JSON.parse(await p.getAttribute('#roll-canvas', 'data-view'));
  }

  // The report tables as shown: the song's lines, and per channel its figures
  // in the order nativeReport gives them (the split table's row, then the
  // heard table's).
  async function shownReport(p) {
    return p.evaluate(() => {
      const text = (id) => document.getElementById(id)?.textContent ?? null;
      const rowsOf = (id) => [...document.querySelectorAll(`#${id} tbody tr[data-channel]`)];
      const heard = new Map(rowsOf('report-heard').map((row) => [row.dataset.channel, row]));
      const rows = rowsOf('report-split').map((row) => [row, heard.get(row.dataset.channel)]);
      const figures = (row) => (row ? [...row.cells].slice(1).flatMap((cell) =>
        (cell.dataset.of ? [Number(cell.dataset.value), Number(cell.dataset.of), cell.dataset.perCent]
          : [Number(cell.dataset.value)])) : []);
      // Every cell marked as a loss: its table, its column, and the icon and the word it carries.
      const marked = (row) => (row ? [...row.cells].filter((cell) => cell.classList.contains('loss'))
        .map((cell) => {
          const table = cell.closest('table');
          return [Number(row.dataset.channel), table.id, table.tHead.rows[0].cells[cell.cellIndex].textContent,
            cell.textContent];
        }) : []);
      return {
        visible: !document.getElementById('report').hidden,
        bars: text('report-bars'),
        tempo: text('report-tempo'),
        tempoMarked: document.getElementById('report-tempo')?.classList.contains('loss') ?? null,
        smpte: text('report-smpte'),
        roundings: [...document.querySelectorAll('#report-song .tempo-rounding')].map((line) => line.textContent),
        channels: rows.map(([split, heardRow]) => [Number(split.dataset.channel), ...figures(split),
          ...figures(heardRow)]),
        kept: rows.map(([, heardRow]) => heardRow?.cells[1].textContent ?? null),
        marked: rows.flatMap(([split, heardRow]) => [...marked(split), ...marked(heardRow)]),
      };
    });
  }

  async function expectReportAsNative(p, args, file, output) {
    const native = nativeReport(args, file, output);
    const shown = await shownReport(p);
    assert.ok(shown.visible);
    assert.equal(shown.bars, `${native.bars.toLocaleString('en')} ${native.bars === 1 ? 'bar' : 'bars'}`);
    const changes = `${native.tempoEvents.toLocaleString('en')} tempo ` +
      `${native.tempoEvents === 1 ? 'change' : 'changes'}`;
    assert.equal(shown.tempo, native.tempoEvents === 0 ? 'no tempo changes'
      : native.tempoChannel ? `${changes}, written in channel ${native.tempoChannel}'s block`
        : `⚠loss: ${changes}, not written, since no channel has notes`);
    assert.equal(shown.tempoMarked, native.tempoEvents > 0 && !native.tempoChannel);
    assert.equal(shown.smpte, native.smpte ? `timed in SMPTE frames: ${native.smpte[0]} frames per second, ` +
      `${native.smpte[1]} ticks per frame, read at ${native.smpte[2]} ticks per second` : null);
    assert.deepEqual(shown.roundings, (native.tempoRoundings ?? []).map(([bpm, written, slower]) =>
      `${Number(slower) > 0.5 ? '⚠loss: ' : ''}tempo ${bpm} beats per minute written as t${written}, ${slower} % slower`));
    assert.deepEqual(shown.channels, native.channels);
    assert.deepEqual(shown.kept, native.channels.map(([, , , , , , , kept, of, perCent]) =>
      `${kept.toLocaleString('en')} of ${of.toLocaleString('en')} (${perCent} %)`));
    // Each loss that happened is marked with an icon and a word, and only
    // those: notes cut short or sharing a macro, and as heard back moved, cut
    // short and lost; never notes re-struck or lengthened.
    const lossColumns = [[3, 'report-split', 'Cut short'], [4, 'report-split', 'Shared'],
      [10, 'report-heard', 'Moved'], [11, 'report-heard', 'Cut short'], [12, 'report-heard', 'Lost']];
    const losses = native.channels.flatMap((figures) => lossColumns.flatMap(([at, table, column]) =>
      (figures[at] > 0 ? [[figures[0], table, column, `⚠loss: ${figures[at].toLocaleString('en')}`]] : [])));
    assert.deepEqual(shown.marked, losses);

    // The summary above everything: channels, macros, bars and the notes kept of all.
    const count = (n, one) => `${n.toLocaleString('en')} ${one}${n === 1 ? '' : 's'}`;
    const total = (at) => native.channels.reduce((sum, figures) => sum + figures[at], 0);
    const [kept, of] = [total(7), total(8)];
    const perMille = of === 0 ? 1000 : Math.floor((kept * 1000) / of);
    const expected = native.channels.length === 0 ? ['No channel has notes.', count(native.bars, 'bar')]
      : [count(native.channels.length, 'channel'), count(total(2), 'macro'), count(native.bars, 'bar'),
        `${kept < of ? '⚠loss: ' : ''}heard back: ${kept.toLocaleString('en')} of ${of.toLocaleString('en')} ` +
        `note starts kept (${Math.floor(perMille / 10)}.${perMille % 10} %)`];
    assert.deepEqual(await p.$$eval('#summary li', (items) => items.map((item) => item.textContent)), expected);
    // And the grid that suits the song, as --report's grid line weighs it.
    assert.equal(await p.evaluate(() => (document.getElementById('grid-advice').hidden ? null
      : document.getElementById('grid-text').textContent)), native.gridAdvice ?? null);
  }

  // The .mid offered is what `midimacro --render` makes of the program's
  // document, named after the input with .mml.mid; where that refuses the
  // document, no .mid is offered, and the page gives the refusal's line.
  async function expectMidiAsNative(p, args, file, name = path.basename(file)) {
    const native = nativeRender(args, file);
    if (native.refused) {
      assert.ok(await p.isDisabled('#download-midi'));
      assert.equal(await p.textContent('#midi-note'),
        `What the MML plays cannot be rendered as a MIDI file: ${native.refused}`);
      return;
    }
    const saved = await downloaded(p, '#download-midi');
    assert.equal(saved.name, `${name.replace(/\.[^.]*$/, '')}.mml.mid`);
    assert.ok(saved.bytes.equals(native.midi), 'the downloaded .mid differs from midimacro --render\'s');
    assert.ok(await p.isHidden('#midi-note'));
  }

  async function axeViolations(p) {
    if (!(await p.evaluate(() => typeof window.axe === 'object'))) await p.evaluate(AXE_SOURCE);
    const result = await p.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
    return result.violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`);
  }

  before(async () => {
    fs.mkdirSync(OUT, { recursive: true });
    for (const needed of [MIDIMACRO, path.join(SITE, 'converter-worker.js'), fixture('expressive.mid'),
      fixture('benchmark.mid'), CHROMIUM]) {
      assert.ok(fs.existsSync(needed), `missing ${needed}: run web/test/run.sh`);
    }
    server = await startServer();
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run', '--autoplay-policy=no-user-gesture-required'],
    });
    context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
    context.on('request', (request) => requests.push({ url: request.url(), method: request.method() }));
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    page = await openPage(`${origin}/`);
  });

  after(async () => {
    await browser?.close();
    server?.close();
  });

  for (const [name, file, sets] of [['demo.mid', DEMO, OPTION_SETS],
    ['expressive.mid', fixture('expressive.mid'), OPTION_SETS], ['crowded.mid', fixture('crowded.mid'), OPTION_SETS],
    ['smpte.mid', fixture('smpte.mid'), [[], ['-q', '7', '--voices', '2']]],
    ['tempo-only.mid', fixture('tempo-only.mid'), [[], ['-v']]],
    ['high-note.mid', fixture('high-note.mid'), [[], ['-v']]],
    ['heard-whole.mid', fixture('heard-whole.mid'), [[], ['-q', '4'], ['-q', '4', '--retrigger']]],
    ['many-macros.mid', fixture('many-macros.mid'), [[], ['--voices', '5']]]]) {
    test(`${name}: the page shows what midimacro prints, the figures of --report and the file of --render, ` +
      'for every option set',
      async (t) => {
        await pick(page, file);
        for (const args of sets) {
          await t.test(args.join(' ') || 'no options', async () => {
            await choose(page, args);
            await expectSameAsNative(page, args, file, name);
            await expectReportAsNative(page, args, file);
            await expectMidiAsNative(page, args, file, name);
          });
        }
      });
  }

  test('pitch bends scale the same as on the command line', async () => {
    // 5300 under the initial range of 12 is the case that tells exact
    // arithmetic from rounding in a wider floating-point type: k499, not k500.
    await pick(page, fixture('expressive.mid'));
    await choose(page, ['-b']);
    const document = (await expectSameAsNative(page, ['-b'], fixture('expressive.mid'))).toString();
    assert.match(document, /k499/);
    assert.doesNotMatch(document, /k500/);
  });

  test('one report row per channel, with the macros it plays', async () => {
    const macros = () => page.locator('#report-split tbody tr').evaluateAll((rows) => rows.map((row) =>
      [row.cells[0].textContent, row.cells[2].textContent]));
    await pick(page, DEMO);
    await choose(page, []);
    await shownFor(page, [], 'demo.mid');
    assert.deepEqual(await macros(), [['1', '1 A'], ['2', '3 A B C']]);

    // Controller 55 limits the fourth channel to three voices.
    await pick(page, fixture('crowded.mid'));
    await shownFor(page, [], 'crowded.mid');
    const rows = await macros();
    assert.equal(rows.length, 4);
    assert.deepEqual(rows[3], ['4', '3 A B C']);

    // A song without notes says so, in the table and instead of the picture.
    await pick(page, fixture('tempo-only.mid'));
    await shownFor(page, [], 'tempo-only.mid');
    assert.deepEqual(await page.locator('#report-split tbody tr').allTextContents(), ['No channel has notes.']);
    assert.ok(await page.isHidden('#report-heard'));
    assert.equal(await page.textContent('#roll-message'), 'This song has no notes to draw.');
    assert.ok(await page.isHidden('#roll-canvas'));
  });

  test('the report fits the page\'s column at 1,024, 1,280 and 1,920 px, with every figure', async () => {
    // The largest figures, the most macros, and every kind of loss.
    const songs = [['benchmark.mid', []], ['many-macros.mid', []], ['crowded.mid', ['-b', '-q', '16']]];
    try {
      for (const [name, args] of songs) {
        await choose(page, args);
        await pick(page, fixture(name));
        await shownFor(page, args, name);
        for (const width of [1024, 1280, 1920]) {
          await page.setViewportSize({ width, height: 900 });
          const sizes = await page.evaluate(() => {
            const region = document.querySelector('#report .table-scroll');
            return { region: region.clientWidth, content: region.scrollWidth,
              column: document.getElementById('report').clientWidth,
              page: document.documentElement.scrollWidth, window: document.documentElement.clientWidth };
          });
          const where = `${name} at ${width} px: ${JSON.stringify(sizes)}`;
          assert.ok(sizes.content <= sizes.region, where);
          assert.equal(sizes.region, sizes.column, where);
          assert.ok(sizes.page <= sizes.window, where);
        }
        await expectReportAsNative(page, args, fixture(name));
      }
    } finally {
      await page.setViewportSize({ width: 1100, height: 900 });
    }
  });

  test('⚠ and the loss colour only on what the listener loses, not on notes re-struck or lengthened', async () => {
    // Each figure above 0 of the columns that may be losses: its row, table,
    // column and text, and whether it shows in the loss colour.
    const figures = () => page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--loss)';
      document.body.append(probe);
      const loss = getComputedStyle(probe).color;
      probe.remove();
      const columns = ['Cut short', 'Shared', 'Re-struck', 'Lengthened', 'Moved', 'Lost'];
      return [...document.querySelectorAll('#report tbody td[data-value]')].flatMap((cell) => {
        const table = cell.closest('table');
        const column = table.tHead.rows[0].cells[cell.cellIndex].textContent;
        return Number(cell.dataset.value) > 0 && columns.includes(column)
          ? [[Number(cell.parentElement.dataset.channel), table.id, column, cell.textContent,
            getComputedStyle(cell).color === loss]] : [];
      });
    });
    // Every note heard whole, the re-struck ones and the lengthened ones too.
    await pick(page, fixture('heard-whole.mid'));
    await choose(page, ['-q', '4']);
    await shownFor(page, ['-q', '4'], 'heard-whole.mid');
    assert.deepEqual(await figures(), [[1, 'report-split', 'Re-struck', '2', false],
      [1, 'report-split', 'Lengthened', '2', false]]);
    assert.equal(await page.textContent('#report-heard td.kept'), '6 of 6 (100.0 %)');
    // (Its tempo of 128.98 written t128 is a loss, shown in the song's lines.)
    assert.equal(await page.locator('#report table .loss').count(), 0);
    // Three channels re-strike notes and keep them all; the fourth loses to
    // its voice count the notes its macros cut short.
    await pick(page, fixture('crowded.mid'));
    await choose(page, []);
    await shownFor(page, [], 'crowded.mid');
    assert.deepEqual(await figures(), [[1, 'report-split', 'Re-struck', '6', false],
      [2, 'report-split', 'Re-struck', '16', false], [3, 'report-split', 'Re-struck', '19', false],
      [4, 'report-split', 'Cut short', '⚠loss: 92', true], [4, 'report-split', 'Re-struck', '12', false],
      [4, 'report-heard', 'Cut short', '⚠loss: 92', true]]);
  });

  test('a tempo written rounded is marked as a loss only past 0.5 %', async () => {
    await pick(page, fixture('heard-whole.mid'));
    await choose(page, []);
    await shownFor(page, [], 'heard-whole.mid');
    const lines = await page.$$eval('#report-song .tempo-rounding', (items) => items.map((item) => {
      const [, bpm, written] = /tempo ([\d.]+) beats per minute written as t(\d+),/.exec(item.textContent);
      return [Number(bpm), Number(written), item.textContent.startsWith('⚠loss: '),
        item.classList.contains('loss')];
    }));
    // 128.98 is written 0.76 % slower, 200.4 only 0.2 %.
    assert.deepEqual(lines, [[128.98, 128, true, true], [200.4, 200, false, false]]);
  });

  test('Download .mml saves the bytes midimacro prints', async () => {
    const args = ['-v', '-b', '-q', '16'];
    await pick(page, fixture('expressive.mid'));
    await choose(page, args);
    const expected = await expectSameAsNative(page, args, fixture('expressive.mid'));
    const saved = await downloaded(page);
    assert.equal(saved.name, 'expressive.mml');
    assert.ok(saved.bytes.equals(expected), 'the downloaded bytes differ');
  });

  test('Copy puts the same text on the clipboard', async () => {
    await pick(page, DEMO);
    await choose(page, ['-e', '-p']);
    await shownFor(page, ['-e', '-p'], 'demo.mid');
    await page.click('#copy');
    await page.waitForFunction(() => document.getElementById('notice').textContent === 'Copied.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, runNative(['-e', '-p'], DEMO).stdout.toString('utf8'));
  });

  test('each refusal of the reader shows its exact line and a sentence a person understands', async () => {
    await choose(page, ['-b']);
    for (const [name, sentence] of REFUSALS) {
      await pick(page, fixture(name));
      const shown = await shownFor(page, ['-b'], name);
      const native = runNative(['-b'], fixture(name));
      assert.equal(native.status, 1, name);
      assert.equal(shown.error, native.stderr.replace(/\n$/, ''), name);
      assert.equal(await page.textContent('#error-explanation'), sentence, name);
      assert.equal(shown.mml, '');
      assert.ok(await page.isHidden('#report'));
      assert.ok(await page.isHidden('#roll'));
      for (const button of ['#copy', '#download', '#download-midi']) assert.ok(await page.isDisabled(button), button);
    }
    // Every line the reader has is among those above.
    const covered = new Set(REFUSALS.map(([name]) => runNative([], fixture(name)).stderr.replace(/\n$/, '')));
    assert.deepEqual(readerLines().filter((line) => !covered.has(line)), []);

    // A good file afterwards clears the message.
    await pick(page, DEMO);
    await expectSameAsNative(page, ['-b'], DEMO);
    assert.ok(await page.isHidden('#error'));
  });

  test('a file dropped on the page converts like a picked one', async () => {
    const bytes = [...fs.readFileSync(fixture('crowded.mid'))];
    await choose(page, ['-l', '-q', '12']);
    const dataTransfer = await page.evaluateHandle((data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], 'dropped.mid', { type: 'audio/midi' }));
      return transfer;
    }, bytes);
    await page.dispatchEvent('#drop-zone', 'drop', { dataTransfer });
    await expectSameAsNative(page, ['-l', '-q', '12'], fixture('crowded.mid'), 'dropped.mid');
  });

  test('.kar and .midi files are taken, and every download is named .mml, and .mml.mid for what it plays', async () => {
    const accepted = (await page.getAttribute('#file-input', 'accept')).split(',');
    for (const extension of ['.mid', '.midi', '.kar']) assert.ok(accepted.includes(extension), extension);

    const demo = fs.readFileSync(DEMO);
    const expected = runNative([], DEMO).stdout;
    await choose(page, []);
    for (const [name, saved] of [['song.kar', 'song.mml'], ['song.midi', 'song.mml'], ['song', 'song.mml'],
      ['my.song.mid', 'my.song.mml']]) {
      await page.setInputFiles('#file-input', { name, mimeType: 'audio/midi', buffer: demo });
      await expectSameAsNative(page, [], DEMO, name);
      assert.deepEqual(await downloaded(page), { name: saved, bytes: expected });
      // Never song.mid, which would land on the user's own file.
      assert.equal((await downloaded(page, '#download-midi')).name, `${saved}.mid`);
    }

    const dataTransfer = await page.evaluateHandle((data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], 'karaoke.kar', { type: 'audio/midi' }));
      return transfer;
    }, [...demo]);
    await page.dispatchEvent('#drop-zone', 'drop', { dataTransfer });
    await expectSameAsNative(page, [], DEMO, 'karaoke.kar');
    assert.equal((await downloaded(page)).name, 'karaoke.mml');
  });

  test('quantize offers musical values, and "other" takes any whole number from 1 to 192', async () => {
    const offered = await page.$$eval('#opt-q option', (options) => options.map((o) => [o.value, o.textContent]));
    assert.deepEqual(offered, [['0', 'off'], ['4', '1/4 note'], ['8', '1/8 note'], ['16', '1/16 note'],
      ['32', '1/32 note'], ['12', '1/12 note (eighth-note triplets)'], ['24', '1/24 note (sixteenth-note triplets)'],
      ['other', 'other…']]);

    await pick(page, fixture('expressive.mid'));
    await choose(page, ['-q', '8']);
    await shownFor(page, ['-q', '8'], 'expressive.mid');
    assert.ok(await page.isHidden('#opt-q-other'));
    // Revealing the field starts from the grid chosen before: nothing changes yet.
    await page.selectOption('#opt-q', 'other');
    assert.equal(await page.inputValue('#opt-q-other'), '8');
    await expectSameAsNative(page, ['-q', '8'], fixture('expressive.mid'));

    for (const bad of ['0', '193', '1.5', '']) {
      await page.fill('#opt-q-other', bad);
      assert.equal(await page.textContent('#opt-q-other-error'), 'Enter a whole number from 1 to 192.', bad);
      assert.equal(await page.getAttribute('#opt-q-other', 'aria-invalid'), 'true');
      // Neither the command line nor the document moves to a value that is not one.
      assert.equal(await page.textContent('#command'), commandFor(['-q', '8'], 'expressive.mid'));
    }
    await page.fill('#opt-q-other', '100');
    await expectSameAsNative(page, ['-q', '100'], fixture('expressive.mid'));
    assert.ok(await page.isHidden('#opt-q-other-error'));
    assert.equal(await page.getAttribute('#opt-q-other', 'aria-invalid'), 'false');

    // The voice count takes 1 to 26 the same way; 26 is the count without the option.
    for (const bad of ['0', '27', '']) {
      await page.fill('#opt-voices', bad);
      assert.equal(await page.textContent('#opt-voices-error'), 'Enter a whole number from 1 to 26.', bad);
      assert.equal(await page.textContent('#command'), commandFor(['-q', '100'], 'expressive.mid'));
    }
    await page.fill('#opt-voices', '4');
    await expectSameAsNative(page, ['-q', '100', '--voices', '4'], fixture('expressive.mid'));
    await page.fill('#opt-voices', '26');
    await expectSameAsNative(page, ['-q', '100'], fixture('expressive.mid'));
    assert.ok(await page.isHidden('#opt-voices-error'));
  });

  test('every option says what it does', async () => {
    const explained = await page.$$eval('#options input, #options select', (controls) => controls
      .filter((control) => control.offsetParent !== null)
      .map((control) => [control.id, (control.getAttribute('aria-describedby') || '').split(' ')
        .map((id) => document.getElementById(id)?.textContent.trim() || '').join(' ').trim()]));
    assert.deepEqual(explained.map(([id]) => id).filter((id) => id !== 'opt-q-other'), CONTROLS);
    for (const [id, text] of explained) assert.ok(text.length > 20, `${id} is not explained: "${text}"`);
  });

  test('the piano roll draws the demo\'s first notes in the colours of their macros, and marks the losses', async () => {
    await choose(page, []);
    await pick(page, DEMO);
    await shownFor(page, [], 'demo.mid');
    await page.click('#roll-whole');
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.locator('#roll').screenshot({ path: path.join(OUT, 'piano-roll.png') });

    // The colours a person sees in the legend.
    const legend = Object.fromEntries(await page.$$eval('#roll-legend .voice[data-channel="2"]', (items) =>
      items.map((item) => [item.dataset.macro, getComputedStyle(item.querySelector('.swatch')).backgroundColor])));
    assert.deepEqual(Object.keys(legend), ['A', 'B', 'C']);
    // Each channel names its own macros, in the same colours.
    assert.deepEqual(await page.$$eval('#roll-legend .legend-channel', (items) => items.map((item) =>
      [item.dataset.channel, [...item.querySelectorAll('.voice')].map((voice) => voice.dataset.macro).join('')])),
    [['1', 'A'], ['2', 'ABC']]);
    assert.equal(new Set(Object.values(legend)).size, 3);
    // From examples/make_demo.cpp: the lead (channel 1) starts with E5 for a
    // quarter note (480 ticks), the chords (channel 2) with C4, E4 and G4 for a
    // bar (1920 ticks), one macro each in the order they are struck.  Each
    // note is sampled halfway; beside the lead's first note (G5 follows it)
    // there is no note.
    const samples = [[1, 76, 240, 'A'], [2, 60, 960, 'A'], [2, 64, 960, 'B'], [2, 67, 960, 'C'], [1, 76, 720, null]];
    const colours = await page.evaluate((points) => {
      const canvas = document.getElementById('roll-canvas');
      const view = JSON.parse(canvas.dataset.view);
      const ratio = canvas.width / canvas.clientWidth;
      const context = canvas.getContext('2d');
      return points.map(([channel, pitch, tick]) => {
        const lane = view.lanes.find((candidate) => candidate.channel === channel);
        const x = (view.left + (tick - view.firstTick) / view.ticksPerPixel) * ratio;
        const y = (lane.top + (lane.high - pitch + 0.5) * lane.row) * ratio;
        const [r, g, b] = context.getImageData(Math.floor(x), Math.floor(y), 1, 1).data;
        return `rgb(${r}, ${g}, ${b})`;
      });
    }, samples);
    samples.forEach(([channel, pitch, tick, macro], index) => {
      if (macro) assert.equal(colours[index], legend[macro], `channel ${channel}, pitch ${pitch}, tick ${tick}`);
      else assert.ok(!Object.values(legend).includes(colours[index]), `no note at pitch ${pitch}, tick ${tick}`);
    });

    // Marks: none where nothing was lost; where notes were cut short or
    // lengthened, the mark's colour shows among the lanes.
    const markPixels = async () => {
      await rollView(page);
      return page.evaluate(async () => {
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));  // drawn
        const canvas = document.getElementById('roll-canvas');
        const view = JSON.parse(canvas.dataset.view);
        const ratio = canvas.width / canvas.clientWidth;
        const mark = getComputedStyle(document.getElementById('roll')).getPropertyValue('--roll-mark').trim();
        const [r, g, b] = [1, 3, 5].map((at) => parseInt(mark.slice(at, at + 2), 16));
        const top = Math.ceil(view.lanes[0].top * ratio);
        const left = Math.ceil(view.left * ratio);
        const { data } = canvas.getContext('2d').getImageData(left, top, canvas.width - left, canvas.height - top);
        let count = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] === r && data[i + 1] === g && data[i + 2] === b) ++count;
        return count;
      });
    };
    assert.equal(await markPixels(), 0);
    // crowded.mid loses notes to the voice count only, expressive.mid to quantize only.
    for (const [name, args] of [['crowded.mid', ['--voices', '2']], ['expressive.mid', ['-q', '7']]]) {
      await choose(page, args);
      await pick(page, fixture(name));
      await shownFor(page, args, name);
      assert.ok(await markPixels() > 0, `${name} ${args.join(' ')}`);
    }
  });

  test('the 2-million-event song converts, and its piano roll scrolls and zooms, with no long task on the main thread', async (t) => {
    await choose(page, []);
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longTasks.push(Math.round(entry.duration));
      }).observe({ type: 'longtask' });
    });
    const started = Date.now();
    await pick(page, fixture('benchmark.mid'));
    await shownFor(page, [], 'benchmark.mid');
    const first = Date.now() - started;
    await choose(page, ['-v']);  // and again for an option change
    await shownFor(page, ['-v'], 'benchmark.mid');
    // Entries arrive after their task; give the last ones a moment.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    const tasks = await page.evaluate(() => window.longTasks.splice(0));
    // The API reports only tasks over 50 ms.
    const longest = (list) => (list.length ? `${Math.max(...list)} ms (of ${list.join(', ')})` : 'none over 50 ms');
    t.diagnostic(`converted in ${first} ms; longest main-thread task: ${longest(tasks)}; the converter's ` +
      `memory grew to ${Number(await page.getAttribute('#mml', 'data-heap-bytes')) >> 20} MB`);
    assert.ok(tasks.every((duration) => duration <= 100), `long tasks: ${tasks.join(', ')} ms`);

    // The piano roll: every way of moving and zooming, each drawn before the next.
    const view = () => rollView(page);
    const drawn = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    // A long song opens on its start; 0 shows the whole song.
    const opening = await view();
    await page.focus('#roll-canvas');
    for (const key of ['+', '+', 'ArrowRight', 'PageDown', '+', '+', '+', 'End', '-', 'ArrowLeft', 'PageUp', 'Home', '0']) {
      await page.keyboard.press(key);
      await drawn();
    }
    const whole = await view();
    assert.ok(whole.ticksPerPixel > opening.ticksPerPixel);
    const box = await page.locator('#roll-canvas').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.down('Control');
    for (let i = 0; i < 6; ++i) {
      await page.mouse.wheel(0, -240);  // Ctrl+wheel, as a touchpad's pinch also arrives
      await drawn();
    }
    await page.keyboard.up('Control');
    const zoomed = await view();
    assert.ok(zoomed.ticksPerPixel < whole.ticksPerPixel / 8, 'Ctrl+wheel zooms in');
    await page.mouse.down();
    for (let i = 1; i <= 8; ++i) {
      await page.mouse.move(box.x + box.width / 2 - 60 * i, box.y + box.height / 2);
      await drawn();
    }
    await page.mouse.up();
    assert.ok((await view()).firstTick > zoomed.firstTick, 'dragging to the left moves on along the song');
    for (let i = 0; i < 6; ++i) {
      await page.mouse.wheel(400, 0);
      await drawn();
    }
    // The scrollbar under the lanes moves along the song too.
    const beforeScroll = await view();
    await page.evaluate(() => {
      const scroller = document.getElementById('roll-scroller');
      scroller.scrollLeft = scroller.scrollWidth;  // to its end
    });
    await drawn();
    const scrolled = await view();
    assert.ok(scrolled.firstTick > beforeScroll.firstTick, 'the scrollbar moves the view');
    assert.equal(scrolled.ticksPerPixel, beforeScroll.ticksPerPixel);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    const rollTasks = await page.evaluate(() => window.longTasks);
    t.diagnostic(`piano roll, longest main-thread task: ${longest(rollTasks)}`);
    assert.ok(rollTasks.every((duration) => duration <= 100), `long tasks: ${rollTasks.join(', ')} ms`);

    // Only the lines near the view are in the page, yet they are the program's.
    const native = runNative(['-v'], fixture('benchmark.mid')).stdout;
    const start = await page.textContent('#mml');
    assert.ok(start.length > 0 && start.length < native.length / 10, `${start.length} of ${native.length} bytes in the page`);
    assert.ok(native.subarray(0, Buffer.byteLength(start)).equals(Buffer.from(start)), 'the first lines differ');
    const end = await textAtTheEnd(page);
    assert.ok(native.subarray(native.length - Buffer.byteLength(end)).equals(Buffer.from(end)), 'the last lines differ');
    assert.equal(await page.locator('#report-split tbody tr').count(), native.toString().split('//=== Channel ').length - 1);
    const saved = await downloaded(page);
    assert.ok(saved.bytes.equals(native), 'the downloaded bytes differ');
    await expectMidiAsNative(page, ['-v'], fixture('benchmark.mid'));
  });

  test('a document past the cap is announced with its size; none of its text is offered, but the figures and ' +
    'the .mid are the whole document\'s', async () => {
    await choose(page, []);
    await pick(page, fixture('long-rests.mid'));
    await shownFor(page, [], 'long-rests.mid');
    const whole = path.join(OUT, 'long-rests.mml');
    try {
      await expectReportAsNative(page, [], fixture('long-rests.mid'), whole);
      await expectMidiAsNative(page, [], fixture('long-rests.mid'));
      const size = fs.statSync(whole).size;
      assert.ok(size > DOCUMENT_CAP);
      assert.match(await page.textContent('#limit-message'), new RegExp(`\\(${size.toLocaleString('en')} bytes\\)`));
      assert.equal(await page.textContent('#limit-command'), 'midimacro long-rests.mid long-rests.mml');
      assert.ok(await page.isDisabled('#copy'));
      assert.ok(await page.isDisabled('#download'));
      assert.ok(await page.isHidden('#error'));

      // What is shown is the document's first 64 MB, down to its last line.
      const start = await page.textContent('#mml');
      assert.ok(readBytes(whole, 0, start.length).equals(Buffer.from(start)), 'the first lines differ');
      const end = await textAtTheEnd(page);
      assert.ok(readBytes(whole, DOCUMENT_CAP - end.length, end.length).equals(Buffer.from(end)),
        'the last lines kept differ');
    } finally {
      fs.rmSync(whole, { force: true });
    }
    // The page goes on working.
    await pick(page, DEMO);
    await expectSameAsNative(page, [], DEMO);
    assert.ok(await page.isHidden('#limit'));
  });

  test('Cancel, a new file and an option change each end a running conversion', async () => {
    await choose(page, []);
    await workersBecome(page, 1);  // the spare
    await pick(page, fixture('endless.mid'));
    // The page shows that it is working, and for how long.
    await page.waitForFunction(() => parseFloat(document.getElementById('elapsed').textContent) >= 0.3);
    assert.equal(await page.textContent('#notice'), 'Converting…');
    for (const button of ['#copy', '#download', '#download-midi']) assert.ok(await page.isDisabled(button), button);
    await workersBecome(page, 2);
    await page.click('#cancel');
    assert.match(await page.textContent('#notice'), /^Cancelled after \d+\.\d s\.$/);
    assert.equal(await page.textContent('#mml'), '');
    assert.ok(await page.isHidden('#cancel'));
    assert.ok(await page.isDisabled('#download'));
    await workersBecome(page, 1);

    // Escape does the same.
    await pick(page, fixture('endless.mid'));
    await page.waitForSelector('#cancel', { state: 'visible' });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('notice').textContent.startsWith('Cancelled'));
    assert.ok(await page.isHidden('#cancel'));

    await pick(page, fixture('endless.mid'));
    await page.waitForSelector('#cancel', { state: 'visible' });
    await choose(page, ['-p']);
    await workersBecome(page, 2);  // the first conversion is gone, not running on beside the second
    await pick(page, DEMO);
    await expectSameAsNative(page, ['-p'], DEMO);
    await workersBecome(page, 1);
  });

  test('everything works with the keyboard alone', async () => {
    const p = await openPage(`${origin}/`);
    const focused = () => p.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
    async function tabTo(id, key = 'Tab') {
      for (let i = 0; i < 40 && (await focused()) !== id; ++i) await p.keyboard.press(key);
      assert.equal(await focused(), id);
    }
    const order = [];
    for (let i = 0; i < 14; ++i) {
      await p.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(order.slice(0, 12), ['file-input', ...CONTROLS, 'mml-view']);

    await tabTo('file-input', 'Shift+Tab');
    const chooser = await chooserFromKeyboard(p);
    await chooser.setFiles(DEMO);
    await expectSameAsNative(p, [], DEMO);
    await tabTo('opt-v');
    await p.keyboard.press('Space');
    await expectSameAsNative(p, ['-v'], DEMO);
    await tabTo('opt-q');
    await p.keyboard.press('ArrowDown');
    await expectSameAsNative(p, ['-v', '-q', '4'], DEMO);
    await p.keyboard.press('End');  // "other…"
    await tabTo('opt-q-other');
    await p.keyboard.press('Control+A');
    await p.keyboard.type('48');
    await expectSameAsNative(p, ['-v', '-q', '48'], DEMO);
    await tabTo('opt-voices');
    await p.keyboard.press('Control+A');
    await p.keyboard.type('2');
    await tabTo('opt-retrigger');
    await p.keyboard.press('Space');
    await expectSameAsNative(p, ['-v', '-q', '48', '--voices', '2', '--retrigger'], DEMO);

    // The piano roll zooms and scrolls from the keyboard.
    const view = () => rollView(p);
    const whole = await view();
    await tabTo('roll-zoom-in');
    await p.keyboard.press('Enter');
    await p.waitForFunction((perPixel) => JSON.parse(document.getElementById('roll-canvas').dataset.view)
      .ticksPerPixel === perPixel / 2, whole.ticksPerPixel);
    await tabTo('roll-canvas');
    await p.keyboard.press('ArrowRight');
    await p.waitForFunction(() => JSON.parse(document.getElementById('roll-canvas').dataset.view).firstTick > 0);
    assert.match(await p.textContent('#roll-position'), /^Bars \d+–\d+ of 4$/);
    await p.keyboard.press('0');
    await p.waitForFunction((perPixel) => JSON.parse(document.getElementById('roll-canvas').dataset.view)
      .ticksPerPixel === perPixel, whole.ticksPerPixel);
    assert.equal((await view()).firstTick, 0);
    await p.keyboard.press('-');  // no further out than the whole song
    await p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.deepEqual(await view(), whole);

    await tabTo('copy');
    await p.keyboard.press('Enter');
    await p.waitForFunction(() => document.getElementById('notice').textContent === 'Copied.');
    await tabTo('download');
    const [download] = await Promise.all([p.waitForEvent('download'), p.keyboard.press('Enter')]);
    assert.equal(download.suggestedFilename(), 'demo.mml');
    assert.ok(fs.readFileSync(await download.path()).equals(
      runNative(['-v', '-q', '48', '--voices', '2', '--retrigger'], DEMO).stdout));
    await tabTo('download-midi');
    const [midi] = await Promise.all([p.waitForEvent('download'), p.keyboard.press('Enter')]);
    assert.equal(midi.suggestedFilename(), 'demo.mml.mid');
    assert.ok(fs.readFileSync(await midi.path()).equals(
      nativeRender(['-v', '-q', '48', '--voices', '2', '--retrigger'], DEMO).midi));

    await tabTo('file-input', 'Shift+Tab');
    const again = await chooserFromKeyboard(p);
    await again.setFiles(fixture('endless.mid'));
    await p.waitForSelector('#cancel', { state: 'visible' });
    await tabTo('cancel');
    await p.keyboard.press('Enter');
    await p.waitForFunction(() => document.getElementById('notice').textContent.startsWith('Cancelled'));
    await p.close();
  });

  // ---- Listening ----------------------------------------------------------------

  const playerState = (p) => p.evaluate(() => ({ ...document.getElementById('player').dataset }));

  // Play pressed, and the sequencer's time moving on.
  async function startPlaying(p) {
    assert.equal(await p.textContent('#play'), 'Play');
    await p.evaluate(() => delete document.getElementById('player').dataset.startMs);
    await p.click('#play');
    await p.waitForFunction(() => document.getElementById('player').dataset.startMs, null, { timeout: 60_000 });
    assert.equal((await playerState(p)).state, 'playing');
    assert.equal(await p.textContent('#play'), 'Pause');
    return Number((await playerState(p)).startMs);
  }

  async function pausePlaying(p) {
    await p.click('#play');
    await p.waitForFunction(() => document.getElementById('player').dataset.state === 'paused');
  }

  async function hear(p, side) {
    await p.check(`#sides input[value="${side}"]`);
    await p.waitForFunction((wanted) => document.getElementById('player').dataset.side === wanted, side);
  }

  async function savedWav(p, button) {
    const [download] = await Promise.all([p.waitForEvent('download', { timeout: 180_000 }), p.click(button)]);
    return { name: download.suggestedFilename(), wav: readWav(fs.readFileSync(await download.path())) };
  }

  // Presses the legend's solo and mute buttons until exactly these macros
  // ('channel letter') are soloed and muted.
  async function soloAndMute(p, solo, mute) {
    // Locators, found again at each step: a click redraws the legend, which
    // would leave a handle to the old buttons detached.
    const voices = p.locator('#roll-legend .voice');
    for (const [kind, wanted] of [['solo', solo], ['mute', mute]]) {
      const count = await voices.count();
      for (let i = 0; i < count; ++i) {
        const voice = voices.nth(i);
        const key = `${await voice.getAttribute('data-channel')} ${await voice.getAttribute('data-macro')}`;
        const button = voice.locator(`.${kind}`);
        if ((await button.getAttribute('aria-pressed') === 'true') !== wanted.includes(key)) await button.click();
      }
    }
    assert.deepEqual(await p.evaluate(() => [document.getElementById('player').dataset.solo,
      document.getElementById('player').dataset.muted]), [[...solo].sort().join(','), [...mute].sort().join(',')]);
  }

  test('what a musician needs first is in view at 1,280 x 800 without scrolling, and the hint names every ' +
    'extension the page reads', async () => {
    const p = await context.newPage();
    watch(p);
    await p.setViewportSize({ width: 1280, height: 800 });
    await p.goto(`${origin}/`);
    await p.waitForSelector('body[data-ready="true"]');
    const extensions = (await p.getAttribute('#file-input', 'accept')).split(',').filter((type) => type.startsWith('.'));
    const hint = await p.textContent('#drop-hint');
    assert.deepEqual(extensions.filter((extension) => !hint.includes(extension)), []);
    assert.ok(['.mid', '.midi', '.kar', '.rmi'].every((extension) => extensions.includes(extension)));

    await pick(p, DEMO);
    await shownFor(p, [], 'demo.mid');
    const first = ['#summary', '#grid-advice', '#play', '#sides', '#position', '#download', '#download-midi',
      '#wav-song', '#wav-mml'];
    for (const selector of first) {
      const box = await p.locator(selector).boundingBox();
      assert.ok(box && box.y >= 0 && box.y + box.height <= 800 && box.x + box.width <= 1280,
        `${selector} at ${JSON.stringify(box)}`);
      assert.ok(await p.isEnabled(selector) || !selector.startsWith('#wav') && !selector.startsWith('#download'));
    }
    assert.equal(await p.evaluate(() => window.scrollY), 0);
    // The tables, the piano roll and the document come below.
    const buttons = await p.locator('#wav-mml').boundingBox();
    for (const selector of ['#report', '#roll', '#mml-view']) {
      assert.ok((await p.locator(selector).boundingBox()).y > buttons.y, selector);
    }
    await p.close();
  });

  test('the grid advice says which -q suits the song, and its button sets it', async () => {
    await choose(page, []);
    await pick(page, fixture('sixteenths.mid'));
    await shownFor(page, [], 'sixteenths.mid');
    assert.equal(await page.textContent('#grid-text'),
      'Quantize grid: -q 16 suits the song, moving 0.0 % of its notes; -q 8 would move 50 %');
    assert.equal(await page.textContent('#grid-apply'), 'Quantize to -q 16');
    await page.click('#grid-apply');
    await expectSameAsNative(page, ['-q', '16'], fixture('sixteenths.mid'));
    assert.equal(await page.inputValue('#opt-q'), '16');
    assert.ok(await page.isDisabled('#grid-apply'));
    assert.equal(await page.textContent('#grid-apply'), '-q 16 in use');
    // Where no grid suits, there is nothing to apply.
    await pick(page, fixture('expressive.mid'));
    await shownFor(page, ['-q', '16'], 'expressive.mid');
    assert.match(await page.textContent('#grid-text'), /^No quantize grid suits the song/);
    assert.ok(await page.isHidden('#grid-apply'));
    await choose(page, []);
  });

  test('Play plays the song and what the MML plays; the switch keeps the bar and beat, and the piano roll ' +
    'follows', async () => {
    // Written t128 for 128.98 beats per minute: the same beat falls at other
    // times in the song and in what the MML plays.
    const file = fixture('heard-whole.mid');
    await choose(page, []);
    await pick(page, file);
    await shownFor(page, [], 'heard-whole.mid');
    assert.equal((await playerState(page)).side, 'song');
    await startPlaying(page);
    const moving = await page.evaluate(async () => {
      const sample = () => [Number(document.getElementById('player').dataset.tick),
        Number(document.getElementById('roll-canvas').dataset.playhead)];
      const before = sample();
      await new Promise((resolve) => setTimeout(resolve, 400));
      return [before, sample()];
    });
    assert.ok(moving[1][0] > moving[0][0], `the position moves on: ${moving}`);
    assert.ok(moving.every(([tick, playhead]) => tick === playhead), `the roll shows it: ${moving}`);
    await pausePlaying(page);
    const stopped = (await playerState(page)).tick;
    await page.waitForTimeout(300);
    assert.equal((await playerState(page)).tick, stopped);

    // Bar 2, beat 1, in each: 4 beats of 465,188 microseconds in the song, of
    // t128's 468,750 in what the MML plays.
    await page.fill('#position', '1920');
    const at = async () => {
      const { tick, seconds } = await playerState(page);
      return [Number(tick), Number(seconds)];
    };
    await page.waitForFunction(() => document.getElementById('player').dataset.tick === '1920');
    assert.deepEqual(await at(), [1920, 1.861]);
    await hear(page, 'mml');
    await page.waitForFunction(() => document.getElementById('player').dataset.seconds === '1.875');
    assert.deepEqual(await at(), [1920, 1.875]);
    assert.equal(await page.textContent('#position-text'), 'Bar 2 of 2 · 0:01');
    await hear(page, 'song');
    await page.waitForFunction(() => document.getElementById('player').dataset.seconds === '1.861');
    assert.deepEqual(await at(), [1920, 1.861]);

    // Switched while playing, it goes on from where it was, not from the start.
    await page.fill('#position', '0');
    await startPlaying(page);
    await page.waitForFunction(() => Number(document.getElementById('player').dataset.tick) > 960);
    const [before] = await at();
    await hear(page, 'mml');
    await page.waitForFunction(() => document.getElementById('player').dataset.state === 'playing');
    const [after] = await at();
    assert.ok(after >= before, `${before} then ${after}`);
    await pausePlaying(page);

    // Zoomed in, the roll's view moves along with the playhead.
    await page.fill('#position', '0');
    for (let i = 0; i < 3; ++i) await page.click('#roll-zoom-in');
    await page.focus('#roll-canvas');
    await page.keyboard.press('Home');
    const view = async () => JSON.parse(await page.getAttribute('#roll-canvas', 'data-view'));
    await page.waitForFunction(() => JSON.parse(document.getElementById('roll-canvas').dataset.view).firstTick === 0);
    assert.equal((await view()).firstTick, 0);
    await startPlaying(page);
    await page.waitForFunction(() => JSON.parse(document.getElementById('roll-canvas').dataset.view).firstTick > 0,
      null, { timeout: 10_000 });
    // To the end, where it stops by itself.
    await page.waitForFunction(() => document.getElementById('player').dataset.state === 'paused', null,
      { timeout: 10_000 });
    assert.equal(await page.textContent('#play'), 'Play');
    assert.equal((await playerState(page)).tick, await page.getAttribute('#position', 'max'));
    await page.click('#roll-whole');
  });

  test('solo and mute per macro reach the synthesizer: what the MML plays macro by macro, the song channel by ' +
    'channel', async () => {
    // Channel 1 plays macros A and B, channel 2 macro A.  What the MML plays
    // has each macro on a port of its own: synthesizer channels 0 (1 A), 16
    // (1 B) and 1 (2 A).
    await choose(page, []);
    await pick(page, fixture('two-voices.mid'));
    await shownFor(page, [], 'two-voices.mid');
    await hear(page, 'mml');
    await startPlaying(page);
    await pausePlaying(page);
    const every = (channels, wanted) => Array.from({ length: channels }, (_, index) => index)
      .filter((index) => wanted.includes(index % 16)).join(',');
    for (const [solo, mute, mml, song, silenced] of [
      [[], [], '', [], []],
      [[], ['1 B'], '16', [], ['1 B']],
      [['1 B'], [], '0,1', [1], ['1 A', '2 A']],
      [['1 B'], ['1 B'], '0,1,16', [0, 1], ['1 A', '1 B', '2 A']],
      [['1 B', '2 A'], [], '0', [], ['1 A']],
    ]) {
      const where = `solo ${solo}, mute ${mute}`;
      await soloAndMute(page, solo, mute);
      assert.deepEqual(await page.$$eval('#roll-legend .voice.silenced', (voices) =>
        voices.map((voice) => `${voice.dataset.channel} ${voice.dataset.macro}`)), silenced, where);
      for (const [side, wanted] of [['mml', mml], ['song', song]]) {
        await hear(page, side);
        const channels = Number((await playerState(page)).synthChannels);
        const expected = side === 'mml' ? wanted : every(channels, wanted);
        await page.waitForFunction((value) => document.getElementById('player').dataset.synthMuted === value,
          expected, { timeout: 5_000 }).catch(() => {});
        assert.equal((await playerState(page)).synthMuted, expected, `${where}, ${side}`);
      }
      await hear(page, 'mml');
    }
  });

  test('a saved WAV keeps what is heard: solo and mute, per macro in what the MML plays, per channel in the song',
    async () => {
      // two-voices.mid: 1 A alone from 0 to 0.5 s, with 1 B to 1.5 s, 2 A from 3 to 4 s.
      const windows = { early: [0.1, 0.4], both: [0.6, 1.4], late: [3.1, 3.9] };
      await choose(page, []);
      await pick(page, fixture('two-voices.mid'));
      await shownFor(page, [], 'two-voices.mid');
      for (const [solo, mute, button, heard] of [
        [[], [], '#wav-mml', ['early', 'both', 'late']],
        [['1 B'], [], '#wav-mml', ['both']],
        [[], ['1 B', '2 A'], '#wav-mml', ['early', 'both']],
        [['1 B'], [], '#wav-song', ['early', 'both']],
        [[], ['2 A'], '#wav-song', ['early', 'both']],
        [[], ['1 B'], '#wav-song', ['early', 'both', 'late']],
      ]) {
        await soloAndMute(page, solo, mute);
        const { wav } = await savedWav(page, button);
        const levels = Object.fromEntries(Object.entries(windows).map(([name, [from, to]]) =>
          [name, loudness(wav, from, to)]));
        const where = `solo ${solo}, mute ${mute}, ${button}: ${JSON.stringify(levels)}`;
        for (const [name, level] of Object.entries(levels)) {
          if (heard.includes(name)) assert.ok(level > 0.01, where);
          else assert.ok(level < 0.0005, where);
        }
      }
      await soloAndMute(page, [], []);
    });

  test('the WAVs of the song and of what the MML plays: valid, as long as the song, not silent, and alike in ' +
    'loudness over time', async (t) => {
    for (const [name, file, kind] of [['demo.mid', DEMO, 'fixture'], ['bossa.mid', REAL_SONG, 'real']]) {
      await choose(page, []);
      await pick(page, file);
      await shownFor(page, [], name);
      // The progress bar shows while the real song renders.
      const progress = kind === 'real' && page.waitForFunction(() => {
        const bar = document.getElementById('wav-bar');
        return !document.getElementById('wav-progress').hidden && bar.value > 0 && bar.value < 1;
      }, null, { timeout: 60_000 });
      const started = Date.now();
      const song = await savedWav(page, '#wav-song');
      if (progress) await progress;
      const rendered = Date.now() - started;
      const mml = await savedWav(page, '#wav-mml');
      assert.ok(await page.isHidden('#wav-progress'));
      const base = name.replace(/\.mid$/, '');
      assert.deepEqual([song.name, mml.name], [`${base}.wav`, `${base}.mml.wav`]);
      const seconds = songSeconds(file);
      for (const { wav } of [song, mml]) {
        assert.deepEqual([wav.tag, wav.channels, wav.rate, wav.bits], [1, 2, 44100, 16]);
        const length = wav.frames / wav.rate;
        assert.ok(Math.abs(length - RELEASE_TAIL - seconds) <= 0.01 * seconds,
          `${name}: ${length} s for a song of ${seconds} s`);
        assert.ok(loudness(wav, 0, length) > 0.01, `${name} is silent`);
      }
      const alike = correlation(envelope(song.wav), envelope(mml.wav));
      t.diagnostic(`${name}: ${seconds.toFixed(1)} s, rendered in ${rendered} ms; envelopes correlate at ` +
        `${alike.toFixed(3)}`);
      assert.ok(alike >= ENVELOPE_CORRELATION[kind], `${name}: ${alike}`);
    }
  });

  test('a sound bank of the musician\'s own: a damaged one is refused, a real one plays and renders', async () => {
    // A page of its own: the bank chosen stays while the page is open.
    const page = await openPage(`${origin}/`);
    await pick(page, fixture('two-voices.mid'));
    await shownFor(page, [], 'two-voices.mid');
    const ours = await savedWav(page, '#wav-song');
    await page.setInputFiles('#sound-bank-input', { name: 'broken.sf2', mimeType: 'application/octet-stream',
      buffer: Buffer.from('RIFF\x10\x00\x00\x00sfbkLIST\x04\x00\x00\x00INFO') });
    await page.waitForFunction(() => document.getElementById('player-status').textContent.startsWith('The sound bank'));
    assert.match(await page.textContent('#player-status'), /^The sound bank broken\.sf2 cannot be used \(.+\); the previous one stays\.$/);
    assert.match(await page.textContent('#sound-bank-name'), /^Sound bank: TimGM6mb/);
    await page.setInputFiles('#sound-bank-input', { name: 'mine.sf2', mimeType: 'application/octet-stream',
      buffer: fs.readFileSync(path.join(SITE, 'TimGM6mb.sf2')) });
    await page.waitForFunction(() => document.getElementById('sound-bank-name').textContent === 'Sound bank: mine.sf2');
    const mine = await savedWav(page, '#wav-song');
    assert.ok(correlation(envelope(ours.wav), envelope(mine.wav)) > 0.99);
    await page.close();
  });

  test('a 20,658-note song starts playing within about a second (timed, not asserted)', async (t) => {
    if (!fs.existsSync(LONG_SONG)) {
      t.skip(`${LONG_SONG} is not installed`);
      return;
    }
    const p = await openPage(`${origin}/`);
    await pick(p, LONG_SONG);
    await shownFor(p, [], path.basename(LONG_SONG));
    const first = await startPlaying(p);
    await pausePlaying(p);
    await hear(p, 'mml');
    const again = await startPlaying(p);
    t.diagnostic(`first Play (the synthesizer and the sound bank loaded): ${first} ms; what the MML plays ` +
      `afterwards: ${again} ms`);
    await pausePlaying(p);
    await p.close();
  });

  test('the page works from file:// too', async () => {
    const local = await openPage(pathToFileURL(path.join(SITE, 'index.html')).href);
    await pick(local, fixture('expressive.mid'));
    await choose(local, ['-b', '-p']);
    await expectSameAsNative(local, ['-b', '-p'], fixture('expressive.mid'));
    // The synthesizer, its worklet and the sound bank come without a fetch.
    await startPlaying(local);
    await pausePlaying(local);
    const { wav } = await savedWav(local, '#wav-mml');
    assert.ok(loudness(wav, 0, wav.frames / wav.rate) > 0.01);
    await local.close();
  });

  for (const scheme of ['light', 'dark']) {
    test(`axe-core finds no violation in ${scheme} mode; screenshot`, async () => {
      await page.emulateMedia({ colorScheme: scheme });
      await choose(page, ['-v', '-b']);
      await pick(page, fixture('not-midi.txt'));
      await shownFor(page, ['-v', '-b'], 'not-midi.txt');
      assert.deepEqual(await axeViolations(page), [], 'with a reader\'s refusal');
      await pick(page, fixture('long-rests.mid'));
      await shownFor(page, ['-v', '-b'], 'long-rests.mid');
      assert.deepEqual(await axeViolations(page), [], 'with a document past the cap');
      await pick(page, DEMO);
      await choose(page, ['-v', '-b', '-q', '48']);
      await shownFor(page, ['-v', '-b', '-q', '48'], 'demo.mid');
      assert.deepEqual(await axeViolations(page), [], 'with the quantize field in sight');
      // Two voices cut notes of the chords short, and the MML loses them: the
      // table marks both.
      await choose(page, ['-v', '-b', '--voices', '2']);
      await shownFor(page, ['-v', '-b', '--voices', '2'], 'demo.mid');
      assert.deepEqual(await page.locator('#report td.loss').evaluateAll((cells) => cells.map((cell) =>
        `${cell.parentElement.dataset.channel} ${cell.closest('table').id} ${cell.cellIndex}`)),
      ['2 report-split 3', '2 report-heard 4']);
      assert.deepEqual(await axeViolations(page), [], 'with a document, its report and its piano roll');
      // Playing what the MML plays, macro B of channel 2 muted.
      await hear(page, 'mml');
      await soloAndMute(page, [], ['2 B']);
      await page.fill('#position', '0');
      await startPlaying(page);
      await page.waitForFunction(() => Number(document.getElementById('player').dataset.tick) > 2400);
      assert.deepEqual(await axeViolations(page), [], 'playing');
      await page.evaluate(() => window.scrollTo(0, 0));
      const file = path.join(OUT, scheme === 'light' ? 'web-converter.png' : 'web-converter-dark.png');
      await page.screenshot({ path: file, fullPage: true });
      assert.ok(fs.statSync(file).size > 0);
      await pausePlaying(page);
      await soloAndMute(page, [], []);
      await hear(page, 'song');
    });
  }

  test('nothing is fetched but the page\'s own files, and the page reports no errors', () => {
    const allowed = new Set([`${origin}/`, ...[...SITE_FILES.keys()].map((file) => `${origin}${file}`)]);
    const localSite = pathToFileURL(SITE).href;
    const stray = requests.filter(({ url, method }) => method !== 'GET' ||
      !(allowed.has(url) || url.startsWith(`${localSite}/`) || url.startsWith('blob:') || url.startsWith('data:')));
    assert.deepEqual(stray, []);
    assert.deepEqual(problems, []);
  });
});
