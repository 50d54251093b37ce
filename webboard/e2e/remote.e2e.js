// Browser test of a board that is already running, wherever it runs (the
// Windows tarvo-board.exe under wine: scripts/windows.sh): headless chromium
// through playwright-core plays a game against its brain, takes a move pair
// back, saves the record, loads a game and reviews it, checking what the page
// shows against the server's own state.
//
//   node remote.e2e.js --url http://127.0.0.1:PORT/ --out DIR [--chromium PATH]
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const base = option('url', process.env.TARVO_BOARD_URL);
const outDir = path.resolve(option('out', 'build/webboard'));
const chromiumPath = option('chromium', process.env.TARVO_CHROMIUM || '/usr/bin/chromium');
// A game whose 10th move (White's 2,2) lets Black's five in.
const BLUNDER_GAME = '15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n10,8\n7,8\n10,9\n2,2\n10,7\n';

let browser = null;
let page = null;
const pageErrors = [];

async function state() {
  const r = await fetch(base + 'api/state', { cache: 'no-store' });
  assert.equal(r.status, 200, 'GET /api/state');
  return r.json();
}

async function waitFor(what, fn, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) {
      await page.screenshot({ path: path.join(outDir, 'remote-timeout.png'), fullPage: true }).catch(() => {});
      throw new Error('timed out waiting for ' + what + '; state: ' + JSON.stringify(await state()).slice(0, 600));
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

const plain = (moves) => moves.map((m) => ({ x: m.x, y: m.y, side: m.side }));

// The server's game and the stones drawn agree, and fn(state) holds.
async function settle(what, fn) {
  return waitFor(what, async () => {
    const s = await state();
    if (!fn(s)) return null;
    const drawn = await page.$$eval('#board circle.stone', (cs) => cs.map((c) => ({
      x: Number(c.dataset.x), y: Number(c.dataset.y), side: Number(c.dataset.side),
    })));
    return JSON.stringify(drawn) === JSON.stringify(plain(s.moves)) ? s : null;
  });
}

// The free cell nearest the centre, ring by ring in a fixed order.
function freeCellNearCentre(s) {
  const c = Math.floor(s.size / 2);
  const taken = new Set(s.moves.map((m) => m.x + ',' + m.y));
  for (let r = 0; r < s.size; r++) {
    for (let dy = -r; dy <= r; dy++) {
      for (let dx = -r; dx <= r; dx++) {
        const x = c + dx, y = c + dy;
        if (Math.max(Math.abs(dx), Math.abs(dy)) === r && x >= 0 && y >= 0 && x < s.size && y < s.size &&
            !taken.has(x + ',' + y)) return [x, y];
      }
    }
  }
  return null;
}

const myTurn = (s) => !s.over && !s.thinking && s.toMove === s.human;

async function download(selector) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const file = path.join(outDir, 'remote-' + dl.suggestedFilename());
  await dl.saveAs(file);
  return { name: dl.suggestedFilename(), text: fs.readFileSync(file, 'utf8') };
}

before(async () => {
  assert.ok(base && /^http:\/\/(127\.0\.0\.1|\[::1\]|localhost):\d+\/$/.test(base), `--url of a loopback board, not ${base}`);
  const { chromium } = require('playwright-core');
  fs.mkdirSync(outDir, { recursive: true });
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'];
  if (os.userInfo().uid === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: chromiumPath, args, headless: true });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  page = await context.newPage();
  page.on('pageerror', (e) => pageErrors.push('page error: ' + e.message));
  await page.goto(base);
  await page.waitForSelector('#connection.live', { timeout: 20000 });
});

after(async () => {
  if (page) await page.screenshot({ path: path.join(outDir, 'remote-last.png'), fullPage: true }).catch(() => {});
  if (browser) await browser.close().catch(() => {});
});

let beforeSave = null;

test('the person plays Black against the board\'s brain', async () => {
  await page.selectOption('#size', '15');
  await page.fill('#turn', '0.3');
  await page.selectOption('#mode', 'black');
  await page.click('#new-game');
  let s = await settle('a new game', (t) => t.size === 15 && t.moves.length === 0 && myTurn(t));
  for (let k = 1; k <= 3; k++) {
    const [x, y] = freeCellNearCentre(s);
    await page.click(`#board rect.hit[data-x="${x}"][data-y="${y}"]`);
    s = await settle(`the brain's reply to move ${k}`, (t) => t.moves.length === 2 * k && myTurn(t));
    assert.deepEqual(plain(s.moves.slice(-2, -1)), [{ x, y, side: 1 }]);
  }
  assert.equal(s.players.white.name, 'Tarvo', 'the brain beside the board, named by its ABOUT');
  assert.ok(s.engine.length > 0, 'the brain\'s status lines reach the page');
  await page.screenshot({ path: path.join(outDir, 'remote-game.png'), fullPage: true });
});

test('undo takes back the last move pair', async () => {
  const before = await state();
  await page.click('#undo');
  beforeSave = await settle('the undo', (t) => t.moves.length === before.moves.length - 2 && myTurn(t));
  assert.deepEqual(plain(beforeSave.moves), plain(before.moves.slice(0, -2)));
});

test('the record saves as .psq', async () => {
  const psq = await download('#save-psq');
  assert.equal(psq.name, 'tarvo-game.psq');
  const lines = psq.text.split(/\r?\n/);
  assert.match(lines[0], /^Piskvorky 15x15,/);
  beforeSave.moves.forEach((m, i) => {
    const [x, y] = lines[1 + i].split(',').map(Number);
    assert.deepEqual([x - 1, y - 1], [m.x, m.y], `psq line ${i + 2}`);
  });
});

test('a loaded game is reviewed, position by position, with a CSV', async () => {
  await page.setInputFiles('#load-file', { name: 'blunder.txt', mimeType: 'text/plain', buffer: Buffer.from(BLUNDER_GAME) });
  await settle('the loaded game', (t) => t.paused && t.moves.length === 11);
  await page.fill('#review-time', '0.5');
  await page.fill('#review-processes', '2');
  await page.click('#review');
  const s = await waitFor('the review', async () => { const t = await state(); return t.review && !t.review.running && t; }, 60000);
  assert.equal(s.review.total, 12);
  assert.equal(s.review.done, 12);
  await page.waitForFunction(() => /^Review of 12 positions/.test(document.getElementById('review-summary').textContent));
  const csv = await download('#review-csv');
  assert.equal(csv.text.trim().split('\n').length, 12, 'a header and a row per move');
  await page.screenshot({ path: path.join(outDir, 'remote-review.png'), fullPage: true });
});

test('the page threw no script errors', () => {
  assert.deepEqual(pageErrors, []);
});
