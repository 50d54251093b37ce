// The browser test's harness: starts a scenario's own tarvo-board (which
// starts the real brain) on a free port and its own headless chromium through
// playwright-core, and holds the helpers the scenarios share. Options (or the
// environment variables named) as board.e2e.js takes them:
//   --board PATH       the built tarvo-board (TARVO_BOARD)
//   --url URL          a board already running there instead (TARVO_BOARD_URL)
//   --fake-brain PATH  the board tests' scripted brain (TARVO_FAKE_BRAIN)
//   --out DIR          screenshots, downloads (default build/webboard)
//   --chromium PATH    the browser (TARVO_CHROMIUM; else chromium on the PATH)
//   --page DIR         serve another folder as the page (TARVO_PAGE)
//   --shots DIR        write the docs' screenshots there (TARVO_SHOTS)
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const boardPath = option('board', process.env.TARVO_BOARD);
const boardUrl = option('url', process.env.TARVO_BOARD_URL);
// The board's scripted test brain, told here to misbehave.
const fakeBrain = option('fake-brain', process.env.TARVO_FAKE_BRAIN);
const outDir = path.resolve(option('out', 'build/webboard'));
const pageDir = option('page', process.env.TARVO_PAGE);
const shotsDir = option('shots', process.env.TARVO_SHOTS);
const TURN_S = '0.2'; // the person's games: 200 ms a move
const WATCH_TURN_S = '0.1'; // brain against brain: 100 ms a move
const SEEN_TURN_S = '0.5'; // a brain game slow enough to catch mid-way

function findChromium() {
  const given = option('chromium', process.env.TARVO_CHROMIUM);
  if (given) return given;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).trim();
    } catch (e) {
      /* next name */
    }
  }
  return null;
}

// The scenario running: its board's address, browser, first page, every
// board process it started, and what its pages did wrong.
const h = { id: null, base: null, browser: null, page: null, servers: [], pageErrors: [], posts: [] };

// ---------------------------------------------------------------- helpers

let lastState = null;
async function serverState(b = h.base) {
  const r = await fetch(b + 'api/state', { cache: 'no-store' });
  assert.equal(r.status, 200, 'GET /api/state');
  lastState = await r.json();
  return lastState;
}

async function waitFor(what, fn, timeoutMs = 20000, everyMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) {
      if (h.page)
        await h.page.screenshot({ path: path.join(outDir, `e2e-timeout-${h.id}.png`), fullPage: true }).catch(() => {});
      throw new Error(
        'timed out waiting for ' + what + (lastState ? '; server state: ' + JSON.stringify(lastState) : ''),
      );
    }
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

// The stones drawn on the page, in drawing (move) order.
function stonesOnPage(p = h.page) {
  return p.$$eval('#board circle.stone', (cs) =>
    cs.map((c) => ({
      x: Number(c.dataset.x),
      y: Number(c.dataset.y),
      side: Number(c.dataset.side),
    })),
  );
}

function plain(moves) {
  return moves.map((m) => ({ x: m.x, y: m.y, side: m.side }));
}

// Waits until the server's game and the page's board agree and fn(state) holds.
async function settle(what, fn, timeoutMs = 20000, p = h.page, b = h.base) {
  return waitFor(
    what,
    async () => {
      const s = await serverState(b);
      if (!fn(s)) return null;
      const drawn = await stonesOnPage(p);
      const label = await p.textContent('#step-label');
      if (JSON.stringify(drawn) !== JSON.stringify(plain(s.moves))) return null;
      if (label !== `move ${s.moves.length} of ${s.moves.length}`) return null;
      return s;
    },
    timeoutMs,
  );
}

const myTurn = (s) => !s.over && !s.thinking && s.human !== 0 && s.toMove === s.human;

async function clickCell(x, y, p = h.page) {
  await p.click(`#board rect.hit[data-x="${x}"][data-y="${y}"]`);
}

// A free cell near the centre, in a fixed order.
function freeCellNearCentre(s) {
  const c = Math.floor(s.size / 2);
  const taken = new Set(s.moves.map((m) => m.x + ',' + m.y));
  for (let r = 0; r < s.size; r++) {
    for (let dy = -r; dy <= r; dy++) {
      for (let dx = -r; dx <= r; dx++) {
        if (Math.max(Math.abs(dx), Math.abs(dy)) !== r) continue;
        const x = c + dx,
          y = c + dy;
        if (x >= 0 && y >= 0 && x < s.size && y < s.size && !taken.has(x + ',' + y)) return [x, y];
      }
    }
  }
  return null;
}

async function errorShown(p = h.page) {
  return p.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
}

// The message on the page, and whether it lies wholly inside the window as it
// is scrolled; null when none shows.
async function messageSeen(p = h.page) {
  return p.evaluate(() => {
    const e = document.getElementById('error');
    if (e.hidden) return null;
    const r = e.getBoundingClientRect();
    return {
      text: e.textContent,
      inView:
        r.width > 0 && r.height > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth,
    };
  });
}

async function assertMessageInView(re, p = h.page) {
  const m = await waitFor('a message on the page', () => messageSeen(p), 10000);
  assert.match(m.text, re);
  const size = p.viewportSize();
  assert.ok(m.inView, `the message "${m.text}" shows inside the ${size.width}x${size.height} window`);
  return m.text;
}

// Where an element lies in the window: its box and the window's size.
function boxOf(selector, p = h.page) {
  return p.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: innerWidth, height: innerHeight };
  });
}

// A cell named as players name it: columns a, b, c... from the left, rows from 1 at the bottom.
function letterName(x, y, size) {
  return 'abcdefghijklmnopqrst'[x] + String(size - y);
}

// The names shown for Black and White.
function namesShown(p = h.page) {
  return p.$$eval('#players .player .name', (ns) => ns.map((n) => n.textContent));
}

// The name a side's player should show: the server's when it sends players,
// else "you" for the person and the brain command's file name.
function expectedName(s, side, brainFile) {
  if (s.players) return s.players[side === 1 ? 'black' : 'white'].name;
  return s.human === side ? 'you' : brainFile;
}

// Waits until the page names the players as the server does: a brain's name
// comes from its answer to ABOUT, which may arrive after the game starts.
async function namesFollowTheServer(brainFile, p = h.page, b = h.base) {
  let shown;
  await waitFor(
    'the players named as the server names them',
    async () => {
      const s = await serverState(b);
      shown = await namesShown(p);
      return JSON.stringify(shown) === JSON.stringify([expectedName(s, 1, brainFile), expectedName(s, 2, brainFile)]);
    },
    10000,
  );
  return shown;
}

async function newGame({ size, rule = '0', turn, mode, opening = 'none' }, p = h.page) {
  await p.selectOption('#size', String(size));
  await p.selectOption('#rule', rule);
  await p.fill('#turn', turn);
  await p.selectOption('#mode', mode);
  await p.selectOption('#opening', opening);
  await p.click('#new-game');
}

async function download(selector, p = h.page, prefix = 'e2e-') {
  const [dl] = await Promise.all([p.waitForEvent('download'), p.click(selector)]);
  const file = path.join(outDir, prefix + dl.suggestedFilename());
  await dl.saveAs(file);
  return { name: dl.suggestedFilename(), text: fs.readFileSync(file, 'utf8') };
}

// Starts tarvo-board on a free port with extra arguments; its address.
async function startBoard(extra) {
  const args = ['--port', '0', ...(pageDir ? ['--page', pageDir] : []), ...extra];
  const proc = spawn(boardPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  h.servers.push(proc);
  proc.stderr.on('data', (d) => process.stderr.write('[tarvo-board] ' + d));
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('tarvo-board printed no address within 20 s: ' + out)), 20000);
    proc.on('exit', (code) => reject(new Error(`tarvo-board exited (${code}) before listening: ${out}`)));
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /tarvo-board: listening on (http:\/\/\S+\/)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
}

async function stopBoard(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const exited = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  const timer = setTimeout(() => proc.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
}

// ---------------------------------------------------------------- set-up

// A fresh board and browser for scenario id: h filled in.
async function setUp(id) {
  Object.assign(h, { id, base: null, browser: null, page: null, servers: [], pageErrors: [], posts: [] });
  if (boardUrl) {
    assert.match(boardUrl, /^http:\/\/(127\.0\.0\.1|\[::1\]|localhost):\d+\/?$/, '--url of a board on this machine');
  } else {
    assert.ok(boardPath, 'no --board PATH to the built tarvo-board');
    assert.ok(fs.existsSync(boardPath), `tarvo-board not found at ${boardPath} (build it first)`);
  }
  const executablePath = findChromium();
  assert.ok(executablePath, 'chromium is not installed: run bash scripts/deps.sh (it installs the chromium package)');
  let chromium;
  try {
    ({ chromium } = require('playwright-core'));
  } catch {
    assert.fail('playwright-core is missing: run bash scripts/deps.sh (npm ci in webboard/e2e)');
  }
  fs.mkdirSync(outDir, { recursive: true });
  for (const stale of [`e2e-timeout-${id}.png`, `e2e-last-${id}.png`])
    fs.rmSync(path.join(outDir, stale), { force: true });

  h.base = boardUrl ? boardUrl.replace(/\/?$/, '/') : await startBoard([]);

  const args = [
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ];
  if (os.userInfo().uid === 0) args.push('--no-sandbox');
  h.browser = await chromium.launch({ executablePath, args, headless: true });
  const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  context.on('request', (r) => {
    if (r.method() === 'POST') h.posts.push({ url: r.url(), type: r.headers()['content-type'] });
  });
  const page = await context.newPage();
  h.page = page;
  watchErrors(page, '');
  // Records whether "thinking… N.N s" ever showed, whatever the timing.
  await page.addInitScript(() => {
    window.__sawThinking = [];
    document.addEventListener('DOMContentLoaded', () => {
      const box = document.getElementById('thinking');
      new MutationObserver(() => {
        if (!box.hidden) window.__sawThinking.push(box.textContent);
      }).observe(box, { attributes: true, childList: true, characterData: true, subtree: true });
    });
  });
  await page.goto(h.base);
  await page.waitForSelector('#connection.live', { timeout: 10000 });
  // The first state drawn (it sets the form, which the scenario may then change).
  await page.waitForFunction(() => document.getElementById('status').textContent !== 'Loading…');
  return h;
}

// Script errors of a page (tab: its name in the message) count against the scenario.
function watchErrors(p, tab) {
  p.on('pageerror', (e) => h.pageErrors.push(`page error${tab}: ` + e.message));
  // Refused requests (a bad file) log a failed resource; script errors are what count.
  p.on('console', (m) => {
    if (m.type() === 'error' && !/Failed to load resource/.test(m.text()))
      h.pageErrors.push(`console${tab}: ` + m.text());
  });
}

async function tearDown() {
  // Whatever went wrong, the last picture of the page tells a lot.
  if (h.page)
    await h.page.screenshot({ path: path.join(outDir, `e2e-last-${h.id}.png`), fullPage: true }).catch(() => {});
  if (h.browser) await h.browser.close().catch(() => {});
  for (const proc of h.servers) await stopBoard(proc);
  Object.assign(h, { page: null, browser: null, servers: [] });
}

// What every scenario ends with: each POST its pages sent was JSON, and the
// pages threw no script errors.
function checkPagesBehaved() {
  assert.deepEqual(
    h.posts.filter((p) => !/^application\/json\b/.test(p.type || '')),
    [],
    'every POST is JSON',
  );
  assert.deepEqual(h.pageErrors, [], 'no script errors on the page');
}

// A screenshot for the docs, when --shots DIR is given: the window alone, at
// the size given, reduced to a small palette (pngquant or ImageMagick's
// convert, whichever is there: Debian's pngquant or imagemagick package).
async function docShot(name, width, height, p = h.page) {
  if (!shotsDir) return;
  fs.mkdirSync(shotsDir, { recursive: true });
  const file = path.join(path.resolve(shotsDir), name + '.png');
  const old = p.viewportSize();
  await p.setViewportSize({ width, height });
  await p.evaluate(() => window.scrollTo(0, 0));
  await p.screenshot({ path: file });
  await p.setViewportSize(old);
  for (const [tool, args] of [
    ['pngquant', ['--force', '--skip-if-larger', '--output', file, '64', file]],
    ['convert', [file, '-colors', '64', 'PNG8:' + file]],
  ]) {
    try {
      execFileSync(tool, args, { stdio: 'ignore' });
      return;
    } catch {
      /* the next tool */
    }
  }
}

const SIZES = [
  [1366, 768],
  [800, 600],
  [390, 844],
];

// 40 moves on 15x15 that make no five: every stone two cells from the next
// one of its row, column and diagonals. Long thinking times make long entries.
const longGame = [];
for (let i = 0; i < 40; i++)
  longGame.push({ x: 2 * (i % 8), y: 2 * Math.floor(i / 8) + (i % 2), ms: 98765 + 1111 * i });
longGame[24] = { x: 7, y: 7, ms: 5 }; // the centre, h8, in place of (0, 6)
const longPsq = 'Piskvorky 15x15, 11:11, 0\r\n' + longGame.map((m) => `${m.x + 1},${m.y + 1},${m.ms}\r\n`).join('');

// The scenarios, each {id, name, fn}: fn(h) runs on a board and browser of its own.
const scenarios = [];
function scenario(id, name, fn) {
  assert.ok(/^[a-z0-9-]+$/.test(id) && !scenarios.some((s) => s.id === id), `scenario id ${id}`);
  scenarios.push({ id, name, fn });
}

module.exports = {
  h,
  option,
  outDir,
  fakeBrain,
  boardUrl,
  TURN_S,
  WATCH_TURN_S,
  SEEN_TURN_S,
  SIZES,
  serverState,
  waitFor,
  stonesOnPage,
  plain,
  settle,
  myTurn,
  clickCell,
  freeCellNearCentre,
  errorShown,
  messageSeen,
  assertMessageInView,
  boxOf,
  letterName,
  namesShown,
  expectedName,
  namesFollowTheServer,
  newGame,
  download,
  startBoard,
  stopBoard,
  setUp,
  tearDown,
  watchErrors,
  checkPagesBehaved,
  docShot,
  longGame,
  longPsq,
  scenarios,
  scenario,
};
