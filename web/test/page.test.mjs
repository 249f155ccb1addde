// The web converter in a real browser: headless Chromium loads the built page
// from a static server on 127.0.0.1 (and once from file://), picks MIDI files
// through the page's own controls, and every document it shows must equal,
// byte for byte, what the native `midimacro` prints for the same file and
// options.
//
// web/test/run.sh builds everything and sets these; the defaults suit a run
// from the repository after it:
//   MIDIMACRO      the native program         (build-web/native/midimacro)
//   WEB_SITE       the built page             (build-web/site)
//   WEB_FIXTURES   the generated MIDI files   (build-web/fixtures)
//   WEB_TEST_OUT   where the screenshot goes  (build-web/test-output)
//   CHROMIUM       the browser                (/usr/bin/chromium)

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const fromRoot = (value, fallback) => path.resolve(root, value || fallback);
const MIDIMACRO = fromRoot(process.env.MIDIMACRO, 'build-web/native/midimacro');
const SITE = fromRoot(process.env.WEB_SITE, 'build-web/site');
const FIXTURES = fromRoot(process.env.WEB_FIXTURES, 'build-web/fixtures');
const OUT = fromRoot(process.env.WEB_TEST_OUT, 'build-web/test-output');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

const DEMO = path.join(root, 'examples/demo.mid');
const fixture = (name) => path.join(FIXTURES, name);

const LETTERS = ['v', 'e', 'l', 'b', 'p', 'o', 'h'];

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
  ['-v', '-e', '-l', '-b', '-p', '-o', '-h', '-q', '24'],
  ['-b', '-o'],
];

const SITE_FILES = new Map([
  ['/index.html', 'text/html; charset=utf-8'],
  ['/style.css', 'text/css; charset=utf-8'],
  ['/app.js', 'text/javascript; charset=utf-8'],
  ['/midimacro.js', 'text/javascript; charset=utf-8'],
]);

function runNative(args, file) {
  const run = spawnSync(MIDIMACRO, [...args, file], { maxBuffer: 64 << 20 });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString('utf8') };
}

function parseOptions(args) {
  const letters = new Set();
  let quantize = 0;
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '-q') quantize = Number(args[++i]);
    else letters.add(args[i].slice(1));
  }
  return { letters, quantize };
}

const commandFor = (args, name) => ['midimacro', ...args, name].join(' ');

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

  async function pick(p, file) {
    await p.setInputFiles('#file-input', file);
  }

  async function choose(p, args) {
    const { letters, quantize } = parseOptions(args);
    for (const letter of LETTERS) await p.setChecked(`#opt-${letter}`, letters.has(letter));
    await p.selectOption('#opt-q', String(quantize));
  }

  // Waits until the page has shown the result for exactly this command line.
  async function shownFor(p, args, name) {
    const expected = commandFor(args, name);
    await p.waitForFunction((command) => document.getElementById('mml').dataset.command === command, expected);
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

  before(async () => {
    fs.mkdirSync(OUT, { recursive: true });
    for (const needed of [MIDIMACRO, path.join(SITE, 'midimacro.js'), fixture('expressive.mid'), CHROMIUM]) {
      assert.ok(fs.existsSync(needed), `missing ${needed}: run web/test/run.sh`);
    }
    server = await startServer();
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run'],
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

  for (const [name, file] of [['demo.mid', DEMO], ['expressive.mid', fixture('expressive.mid')],
    ['crowded.mid', fixture('crowded.mid')]]) {
    test(`${name}: the page shows what midimacro prints, for every option set`, async (t) => {
      await pick(page, file);
      for (const args of OPTION_SETS) {
        await t.test(args.join(' ') || 'no options', async () => {
          await choose(page, args);
          await expectSameAsNative(page, args, file, name);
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

  test('one summary line per channel, with the macros it plays', async () => {
    await pick(page, DEMO);
    await choose(page, []);
    await shownFor(page, [], 'demo.mid');
    assert.deepEqual(await page.locator('#summary li').allTextContents(),
      ['Channel 1: 1 macro (A)', 'Channel 2: 3 macros (A B C)']);

    // Controller 55 limits the fourth channel to three voices.
    await pick(page, fixture('crowded.mid'));
    await shownFor(page, [], 'crowded.mid');
    const lines = await page.locator('#summary li').allTextContents();
    assert.equal(lines.length, 4);
    assert.equal(lines[3], 'Channel 4: 3 macros (A B C)');
  });

  test('Download .mml saves the bytes midimacro prints', async () => {
    const args = ['-v', '-b', '-q', '16'];
    await pick(page, fixture('expressive.mid'));
    await choose(page, args);
    const expected = await expectSameAsNative(page, args, fixture('expressive.mid'));
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.equal(download.suggestedFilename(), 'expressive.mml');
    assert.ok(fs.readFileSync(await download.path()).equals(expected), 'the downloaded bytes differ');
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

  test('a file that is not MIDI shows the reader\'s message', async () => {
    await choose(page, ['-b']);
    for (const [name, message] of [
      ['not-midi.txt', 'KORVA: HeaderChunk Illegal, abort...'],
      ['truncated.mid', null],
    ]) {
      await pick(page, fixture(name));
      const shown = await shownFor(page, ['-b'], name);
      const native = runNative(['-b'], fixture(name));
      assert.equal(native.status, 1);
      assert.equal(shown.error, native.stderr.replace(/\n$/, ''));
      if (message) assert.equal(shown.error, message);
      assert.equal(shown.mml, '');
      assert.equal(await page.locator('#summary li').count(), 0);
      assert.ok(await page.isDisabled('#copy'));
      assert.ok(await page.isDisabled('#download'));
    }
    // A good file afterwards clears the message.
    await pick(page, DEMO);
    await expectSameAsNative(page, ['-b'], DEMO);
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

  test('the page works from file:// too', async () => {
    const local = await openPage(pathToFileURL(path.join(SITE, 'index.html')).href);
    await pick(local, fixture('expressive.mid'));
    await choose(local, ['-b', '-p']);
    await expectSameAsNative(local, ['-b', '-p'], fixture('expressive.mid'));
    await local.close();
  });

  test('screenshot', async () => {
    await pick(page, DEMO);
    await choose(page, ['-v', '-b']);
    await shownFor(page, ['-v', '-b'], 'demo.mid');
    const file = path.join(OUT, 'web-converter.png');
    await page.screenshot({ path: file, fullPage: true });
    assert.ok(fs.statSync(file).size > 0);
  });

  test('nothing is fetched but the page\'s own files, and the page reports no errors', () => {
    const allowed = new Set([`${origin}/`, ...[...SITE_FILES.keys()].map((file) => `${origin}${file}`)]);
    const localSite = pathToFileURL(SITE).href;
    const stray = requests.filter(({ url, method }) => method !== 'GET' ||
      !(allowed.has(url) || url.startsWith(`${localSite}/`) || url.startsWith('blob:')));
    assert.deepEqual(stray, []);
    assert.deepEqual(problems, []);
  });
});
