// End-to-end test of the Tarvo board in a real browser: starts the built
// tarvo-board (which starts the real brain), drives the page in headless
// chromium through playwright-core, and checks what the page shows against the
// server's own state. Screenshots land in the output folder.
//
//   node board.e2e.js --board PATH/tarvo-board --fake-brain PATH/tarvo_fake_brain
//                     --out DIR [--chromium PATH] [--page DIR]
//
// --page serves another folder as the page (to try the test on another
// version of it).
'use strict';

const { test, before, after } = require('node:test');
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
// The board's scripted test brain, told here to misbehave.
const fakeBrain = option('fake-brain', process.env.TARVO_FAKE_BRAIN);
const outDir = path.resolve(option('out', 'build/webboard'));
const pageDir = option('page', process.env.TARVO_PAGE);
const TURN_S = '0.2';           // the person's games: 200 ms a move
const WATCH_TURN_S = '0.1';     // brain against brain: 100 ms a move
const SEEN_TURN_S = '0.5';      // a brain game slow enough to catch mid-way

function findChromium() {
  const given = option('chromium', process.env.TARVO_CHROMIUM);
  if (given) return given;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).trim();
    } catch (e) { /* next name */ }
  }
  return null;
}

let servers = [];
let base = null;
let browser = null;
let page = null;
const pageErrors = [];
const posts = [];               // every POST the main browser context sent

// ---------------------------------------------------------------- helpers

let lastState = null;
async function serverState(b = base) {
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
      if (page) await page.screenshot({ path: path.join(outDir, 'e2e-timeout.png'), fullPage: true }).catch(() => {});
      throw new Error('timed out waiting for ' + what + (lastState ? '; server state: ' + JSON.stringify(lastState) : ''));
    }
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

// The stones drawn on the page, in drawing (move) order.
function stonesOnPage(p = page) {
  return p.$$eval('#board circle.stone', (cs) => cs.map((c) => ({
    x: Number(c.dataset.x), y: Number(c.dataset.y), side: Number(c.dataset.side),
  })));
}

function plain(moves) { return moves.map((m) => ({ x: m.x, y: m.y, side: m.side })); }

// Waits until the server's game and the page's board agree and fn(state) holds.
async function settle(what, fn, timeoutMs = 20000, p = page, b = base) {
  return waitFor(what, async () => {
    const s = await serverState(b);
    if (!fn(s)) return null;
    const drawn = await stonesOnPage(p);
    const label = await p.textContent('#step-label');
    if (JSON.stringify(drawn) !== JSON.stringify(plain(s.moves))) return null;
    if (label !== `move ${s.moves.length} of ${s.moves.length}`) return null;
    return s;
  }, timeoutMs);
}

const myTurn = (s) => !s.over && !s.thinking && s.human !== 0 && s.toMove === s.human;

async function clickCell(x, y, p = page) {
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
        const x = c + dx, y = c + dy;
        if (x >= 0 && y >= 0 && x < s.size && y < s.size && !taken.has(x + ',' + y)) return [x, y];
      }
    }
  }
  return null;
}

async function errorShown(p = page) {
  return p.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
}

// The message on the page, and whether it lies wholly inside the window as it
// is scrolled; null when none shows.
async function messageSeen(p = page) {
  return p.evaluate(() => {
    const e = document.getElementById('error');
    if (e.hidden) return null;
    const r = e.getBoundingClientRect();
    return {
      text: e.textContent,
      inView: r.width > 0 && r.height > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth,
    };
  });
}

async function assertMessageInView(re, p = page) {
  const m = await waitFor('a message on the page', () => messageSeen(p), 10000);
  assert.match(m.text, re);
  const size = p.viewportSize();
  assert.ok(m.inView, `the message "${m.text}" shows inside the ${size.width}x${size.height} window`);
  return m.text;
}

// Where an element lies in the window: its box and the window's size.
function boxOf(selector, p = page) {
  return p.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: innerWidth, height: innerHeight };
  });
}

// A cell named as players name it: columns a, b, c... from the left, rows from 1 at the bottom.
function letterName(x, y, size) { return 'abcdefghijklmnopqrst'[x] + String(size - y); }

// The names shown for Black and White.
function namesShown(p = page) {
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
async function namesFollowTheServer(brainFile, p = page, b = base) {
  let shown;
  await waitFor('the players named as the server names them', async () => {
    const s = await serverState(b);
    shown = await namesShown(p);
    return JSON.stringify(shown) === JSON.stringify([expectedName(s, 1, brainFile), expectedName(s, 2, brainFile)]);
  }, 10000);
  return shown;
}

async function newGame({ size, rule = '0', turn, mode, opening = 'none' }, p = page) {
  await p.selectOption('#size', String(size));
  await p.selectOption('#rule', rule);
  await p.fill('#turn', turn);
  await p.selectOption('#mode', mode);
  await p.selectOption('#opening', opening);
  await p.click('#new-game');
}

async function download(selector, p = page, prefix = 'e2e-') {
  const [dl] = await Promise.all([p.waitForEvent('download'), p.click(selector)]);
  const file = path.join(outDir, prefix + dl.suggestedFilename());
  await dl.saveAs(file);
  return { name: dl.suggestedFilename(), text: fs.readFileSync(file, 'utf8') };
}

// Starts tarvo-board on a free port with extra arguments; its address.
async function startBoard(extra) {
  const args = ['--port', '0', ...(pageDir ? ['--page', pageDir] : []), ...extra];
  const proc = spawn(boardPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  servers.push(proc);
  proc.stderr.on('data', (d) => process.stderr.write('[tarvo-board] ' + d));
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('tarvo-board printed no address within 20 s: ' + out)), 20000);
    proc.on('exit', (code) => reject(new Error(`tarvo-board exited (${code}) before listening: ${out}`)));
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /tarvo-board: listening on (http:\/\/\S+\/)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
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

before(async () => {
  assert.ok(boardPath, 'no --board PATH to the built tarvo-board');
  assert.ok(fs.existsSync(boardPath), `tarvo-board not found at ${boardPath} (build it first)`);
  assert.ok(fakeBrain && fs.existsSync(fakeBrain), `no --fake-brain PATH to the built tarvo_fake_brain (${fakeBrain})`);
  const executablePath = findChromium();
  assert.ok(executablePath, 'chromium is not installed: run bash scripts/deps.sh (it installs the chromium package)');
  let chromium;
  try {
    ({ chromium } = require('playwright-core'));
  } catch (e) {
    assert.fail('playwright-core is missing: run bash scripts/deps.sh (npm ci in webboard/e2e)');
  }
  fs.mkdirSync(outDir, { recursive: true });
  for (const stale of ['e2e-timeout.png', 'e2e-last.png']) fs.rmSync(path.join(outDir, stale), { force: true });

  base = await startBoard([]);

  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'];
  if (os.userInfo().uid === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath, args, headless: true });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  context.on('request', (r) => {
    if (r.method() === 'POST') posts.push({ url: r.url(), type: r.headers()['content-type'] });
  });
  page = await context.newPage();
  page.on('pageerror', (e) => pageErrors.push('page error: ' + e.message));
  // Refused requests (the bad file) log a failed resource; script errors are what count.
  page.on('console', (m) => {
    if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) pageErrors.push('console: ' + m.text());
  });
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
  await page.goto(base);
  await page.waitForSelector('#connection.live', { timeout: 10000 });
});

after(async () => {
  // Whatever went wrong, the last picture of the page tells a lot.
  if (page) await page.screenshot({ path: path.join(outDir, 'e2e-last.png'), fullPage: true }).catch(() => {});
  if (browser) await browser.close().catch(() => {});
  for (const proc of servers) await stopBoard(proc);
});

// ---------------------------------------------------------------- tests

let savedPsq = null;
let savedMoves = null;
let gameBeforeSave = null;

test('the person plays Black against the real brain, with refusals shown on the page', async () => {
  await newGame({ size: 15, turn: TURN_S, mode: 'black' });
  let s = await settle('a new 15x15 game', (t) => t.size === 15 && t.moves.length === 0 && t.human === 1 && t.turnMs === 200);
  assert.equal(s.mode, 'black');
  assert.equal(await page.$$eval('#board .grid line', (ls) => ls.length), 2 * 15);
  // Who plays which side, in the header.
  await namesFollowTheServer('pbrain-tarvo');
  assert.match(await page.textContent('#status'), /^Black to move \(you\)\. Click a free cell\.$/);

  for (let k = 1; k <= 4; k++) {
    const [x, y] = freeCellNearCentre(s);
    await clickCell(x, y);
    s = await settle(`the brain's reply to move ${k}`, (t) => t.moves.length === 2 * k && myTurn(t));
    assert.deepEqual(plain(s.moves.slice(-2, -1)), [{ x, y, side: 1 }], 'the clicked cell holds the person\'s stone');
    const reply = s.moves[s.moves.length - 1];
    assert.equal(reply.side, 2);
    // The last move is marked where the brain played.
    const mark = await page.$eval('#last-move', (c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]);
    const stone = await page.$eval(`#board circle.stone[data-x="${reply.x}"][data-y="${reply.y}"]`,
      (c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]);
    assert.deepEqual(mark, stone);
  }

  // The engine panel reads the brain's status line (White's column).
  const last = s.engine.filter((e) => e.side === 2).pop();
  assert.ok(last, 'the server kept the brain\'s status lines');
  const cell = (f) => page.textContent(`#engine td[data-f="${f}"][data-s="2"]`);
  assert.equal(await cell('depth'), String(last.depth));
  assert.equal(await cell('searchDepth'), String(last.searchDepth));
  assert.equal(await cell('timeMs'), `${last.timeMs} ms`);
  assert.equal(await cell('nodesPerMs'), String(last.nodesPerMs));
  assert.match(await page.textContent('#engine-text'), /MESSAGE /);
  const seen = await page.evaluate(() => window.__sawThinking);
  assert.ok(seen.some((t) => /^White thinking… \d+\.\d s$/.test(t)), 'thinking… with a timer showed: ' + JSON.stringify(seen.slice(0, 3)));

  // A click on an occupied cell is refused on the page; the game stays.
  const before = s.version;
  const taken = s.moves[0];
  await clickCell(taken.x, taken.y);
  // Named as players name cells: the centre of 15 by 15 is h8.
  assert.deepEqual([taken.x, taken.y], [7, 7]);
  assert.match(await errorShown(), /The cell h8 is taken/);
  assert.equal((await serverState()).version, before);
  assert.equal((await stonesOnPage()).length, 8);

  // Move numbers on demand.
  await page.check('#show-numbers');
  assert.deepEqual(await page.$$eval('#board text.number', (ts) => ts.map((t) => t.textContent)),
    ['1', '2', '3', '4', '5', '6', '7', '8']);
  await page.screenshot({ path: path.join(outDir, 'e2e-person-game.png'), fullPage: true });
  await page.uncheck('#show-numbers');
});

test('undo takes back the last move pair', async () => {
  const before = await serverState();
  await page.click('#undo');
  const s = await settle('the undo', (t) => t.moves.length === before.moves.length - 2 && myTurn(t));
  assert.deepEqual(plain(s.moves), plain(before.moves.slice(0, -2)));
  assert.equal(await errorShown(), '');
  gameBeforeSave = s;
});

test('the record saves as .psq and as a move list', async () => {
  const s = gameBeforeSave;
  savedPsq = await download('#save-psq');
  assert.match(savedPsq.name, /\.psq$/);
  const lines = savedPsq.text.split(/\r?\n/);
  assert.match(lines[0], /^Piskvorky 15x15,/);
  // Move lines are x,y,ms counted from 1, Black first.
  s.moves.forEach((m, i) => {
    const [x, y] = lines[1 + i].split(',').map(Number);
    assert.deepEqual([x - 1, y - 1], [m.x, m.y], `psq line ${i + 2}`);
  });

  savedMoves = await download('#save-moves');
  const pairs = savedMoves.text.split(/\r?\n/).filter((l) => /^\s*\d+\s*,\s*\d+/.test(l));
  assert.equal(pairs.length, s.moves.length, 'one line per move in the move list');
});

test('a file that is not a game record, or an opening that does not fit, is refused with the server\'s message and the game kept', async () => {
  const before = await serverState();
  await page.setInputFiles('#load-file', {
    name: 'not-a-game.psq', mimeType: 'text/plain', buffer: Buffer.from('hello, this is no game\n1,2,3,4\n'),
  });
  const message = await waitFor('the error message', errorShown, 10000);
  assert.ok(message.length > 5, 'a message is shown: ' + message);
  assert.equal((await serverState()).version, before.version);
  assert.deepEqual(await stonesOnPage(), plain(before.moves));

  // So is an opening that does not fit the board: the game stays.
  await page.evaluate(() => clearError());
  await newGame({ size: 5, turn: TURN_S, mode: 'black', opening: '0' });
  const why = await waitFor('the opening refused', errorShown, 10000);
  assert.ok(why.length > 5, why);
  const after = await serverState();
  assert.equal(after.version, before.version);
  assert.deepEqual(await stonesOnPage(), plain(before.moves));
});

test('messages show inside the window at common laptop sizes, and go at the next action', async () => {
  const s = await serverState();
  assert.ok(myTurn(s) && s.moves.length >= 2, 'the person\'s game of the tests before');
  const bad = { name: 'not-a-game.psq', mimeType: 'text/plain', buffer: Buffer.from('no game here\n') };
  for (const [width, height] of [[1280, 900], [1366, 768], [1440, 900]]) {
    await page.setViewportSize({ width, height });
    await clickCell(s.moves[0].x, s.moves[0].y);
    await assertMessageInView(/taken/);
    if (width === 1366) await page.screenshot({ path: path.join(outDir, 'e2e-message-1366x768.png') });
    // The next action takes it away: a step back (and forth again).
    await page.keyboard.press('ArrowLeft');
    assert.equal(await messageSeen(), null, 'the message went at the next action');
    await page.keyboard.press('End');
    await page.setInputFiles('#load-file', bad);
    await assertMessageInView(/./);
    await page.click('#step-prev');
    assert.equal(await messageSeen(), null);
    await page.click('#step-last');
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  assert.equal((await serverState()).version, s.version, 'the game stayed as it was');
});

test('the time per move is checked, and spoken of, in seconds', async () => {
  const before = await serverState();
  for (const value of ['0.05', '90', '']) {
    await page.fill('#turn', value);
    await page.click('#new-game');
    const text = await assertMessageInView(/seconds/);
    assert.doesNotMatch(text, /turnMs|\bms\b|milli/, text);
    assert.equal((await serverState()).version, before.version, `no new game for "${value}"`);
  }
  await page.fill('#turn', TURN_S);
});

test('a saved game loads back, steps through and continues', async () => {
  // Something else on the board first, so the load visibly replaces it.
  await newGame({ size: 20, turn: TURN_S, mode: 'black' });
  await settle('a new 20x20 game', (t) => t.size === 20 && t.moves.length === 0);

  // Through the "Load file…" button, as a person loads a file.
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('label[for=load-file]')]);
  await chooser.setFiles({ name: 'tarvo-game.psq', mimeType: 'text/plain', buffer: Buffer.from(savedPsq.text) });
  const n = gameBeforeSave.moves.length;
  const s = await settle('the loaded game', (t) => t.size === 15 && t.moves.length === n);
  assert.deepEqual(plain(s.moves), plain(gameBeforeSave.moves));
  // The arrow keys step through it at once, with no click first.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.textContent('#step-label'), `move ${n - 1} of ${n}`, 'the arrow key stepped back after the load');
  await page.keyboard.press('End');
  assert.equal(await errorShown(), '');
  assert.match(await page.textContent('#status'), /^Loaded game/);
  // No play in a loaded game until it is continued.
  await clickCell(...freeCellNearCentre(s));
  assert.match(await errorShown(), /Continue/);
  assert.equal((await serverState()).moves.length, n);

  // Stepping is the page's own business: the server's game does not change.
  const version = s.version;
  await page.click('#step-first');
  assert.equal((await stonesOnPage()).length, 0);
  assert.equal(await page.textContent('#step-label'), `move 0 of ${n}`);
  for (let k = 1; k <= 3; k++) {
    await page.click('#step-next');
    assert.deepEqual(await stonesOnPage(), plain(s.moves.slice(0, k)));
  }
  await page.click('#step-prev');
  assert.deepEqual(await stonesOnPage(), plain(s.moves.slice(0, 2)));
  assert.match(await page.textContent('#status'), /after move 2 of/);
  await page.keyboard.press('End');
  assert.deepEqual(await stonesOnPage(), plain(s.moves));
  await page.click('#step-prev');
  await page.click('#step-last');
  assert.equal(await page.textContent('#step-label'), `move ${n} of ${n}`);
  assert.deepEqual(plain((await serverState()).moves), plain(s.moves));

  // The move list of the plain format loads as well.
  await page.setInputFiles('#load-file', {
    name: 'tarvo-game.txt', mimeType: 'text/plain', buffer: Buffer.from(savedMoves.text),
  });
  await settle('the loaded move list', (t) => t.moves.length === n && t.version > version);
  assert.deepEqual(plain((await serverState()).moves), plain(gameBeforeSave.moves));

  // Continue as Black: it is Black's turn, so the person moves and the brain answers.
  await page.fill('#turn', TURN_S);
  await page.selectOption('#mode', 'black');
  await page.click('#continue');
  let t = await settle('the continued game', (u) => myTurn(u) && u.human === 1 && u.moves.length === n);
  const [x, y] = freeCellNearCentre(t);
  await clickCell(x, y);
  t = await settle('the brain\'s reply in the continued game', (u) => u.moves.length === n + 2 && myTurn(u));
  assert.deepEqual(plain(t.moves.slice(0, n)), plain(gameBeforeSave.moves));

  // Continue from an earlier move: the game is cut there and goes on.
  await page.setInputFiles('#load-file', {
    name: 'tarvo-game.psq', mimeType: 'text/plain', buffer: Buffer.from(savedPsq.text),
  });
  await settle('the psq loaded again', (u) => u.paused && u.moves.length === n);
  await page.click('#step-first');
  for (let k = 0; k < 4; k++) await page.click('#step-next');
  assert.equal(await page.textContent('#continue'), 'Continue from move 4');
  await page.click('#continue');
  t = await settle('the game continued from move 4', (u) => !u.paused && u.moves.length === 4 && myTurn(u));
  assert.deepEqual(plain(t.moves), plain(gameBeforeSave.moves.slice(0, 4)));
  await clickCell(...freeCellNearCentre(t));
  await settle('the brain\'s reply after move 4', (u) => u.moves.length === 6 && myTurn(u));
});

test('swap sides: the person takes White and the brain plays Black\'s move', async () => {
  const before = await serverState();
  assert.ok(myTurn(before) && before.human === 1 && before.toMove === 1);
  await page.click('#swap');
  let s = await settle('the brain\'s move for Black', (t) => t.human === 2 && t.moves.length === before.moves.length + 1 && myTurn(t));
  assert.equal(s.moves[s.moves.length - 1].side, 1);
  assert.equal(s.mode, 'white');
  assert.match(await page.textContent('#status'), /^White to move \(you\)/);
  await namesFollowTheServer('pbrain-tarvo');
  assert.equal((await namesShown())[1], 'you');
  const [x, y] = freeCellNearCentre(s);
  await clickCell(x, y);
  s = await settle('the brain\'s reply after the swap', (t) => t.moves.length === before.moves.length + 3 && myTurn(t));
  assert.deepEqual(plain(s.moves.slice(-2, -1)), [{ x, y, side: 2 }]);
});

// 40 moves on 15x15 that make no five: every stone two cells from the next
// one of its row, column and diagonals. Long thinking times make long entries.
const longGame = [];
for (let i = 0; i < 40; i++) longGame.push({ x: 2 * (i % 8), y: 2 * Math.floor(i / 8) + (i % 2), ms: 98765 + 1111 * i });
longGame[24] = { x: 7, y: 7, ms: 5 };      // the centre, h8, in place of (0, 6)
const longPsq = 'Piskvorky 15x15, 11:11, 0\r\n' + longGame.map((m) => `${m.x + 1},${m.y + 1},${m.ms}\r\n`).join('');

// Whether the move list's entry k (from 1) shows wholly inside the list's box,
// and whether the list and its entries hold their text without cutting it.
function moveListView(p, k) {
  return p.$eval('#move-list', (list, k) => {
    const r = list.getBoundingClientRect();
    const li = list.children[k - 1].getBoundingClientRect();
    return {
      count: list.children.length,
      shown: li.top >= r.top - 0.5 && li.bottom <= r.bottom + 0.5 && li.left >= r.left && li.right <= r.right,
      wide: list.scrollWidth > list.clientWidth,
      cut: Array.from(list.children).some((e) => e.scrollWidth > e.clientWidth),
      scrolls: list.scrollHeight > list.clientHeight,
      text: list.children[k - 1].textContent,
    };
  }, k);
}

test('a long game: the move list scrolls to its newest move, and the board fits the window at 1366x768, 800x600 and a phone', async () => {
  await page.setInputFiles('#load-file', { name: 'long.psq', mimeType: 'text/plain', buffer: Buffer.from(longPsq) });
  const s = await settle('the long game', (t) => t.paused && t.moves.length === longGame.length);
  assert.deepEqual(s.moves.map((m) => [m.x, m.y]), longGame.map((m) => [m.x, m.y]));
  const n = longGame.length;
  for (const [width, height] of [[1366, 768], [800, 600], [390, 844]]) {
    const where = `${width}x${height}`;
    await page.setViewportSize({ width, height });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(outDir, `e2e-${where}.png`) });
    // The board, the status line above it and the stepper below lie in the window.
    const board = await boxOf('#board');
    assert.ok(board.left >= 0 && board.right <= board.width, `${where}: the board fits the window's width (${JSON.stringify(board)})`);
    assert.ok(board.bottom - board.top > 0.9 * Math.min(board.right - board.left, 300), `${where}: a square board`);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), `${where}: no sideways scrolling`);
    for (const part of ['#status', '#board', '#step-label']) {
      const b = await boxOf(part);
      assert.ok(b.top >= 0 && b.bottom <= b.height, `${where}: ${part} fits the window's height (${JSON.stringify(b)})`);
    }
    // The latest move is in the list's view, the list scrolls, and nothing spills or is cut.
    await page.locator('#move-list').scrollIntoViewIfNeeded();
    const list = await moveListView(page, n);
    assert.equal(list.count, n);
    assert.ok(list.shown, `${where}: move ${n} shows in the list`);
    assert.ok(list.scrolls && !list.wide && !list.cut, `${where}: the list scrolls down, not sideways, and cuts no entry (${JSON.stringify(list)})`);
    assert.match(list.text, new RegExp(`^${n}\\. ${letterName(longGame[n - 1].x, longGame[n - 1].y, 15)} `));
    await page.evaluate(() => window.scrollTo(0, 0));
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  // Stepping to the first move brings it into the list's view.
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  assert.ok((await moveListView(page, 1)).shown, 'move 1 shows in the list when it is the move shown');
  await page.keyboard.press('End');
  assert.ok((await moveListView(page, n)).shown);
});

test('cells are named h8 or 7,7 as chosen, on the board, in the move list and in messages, and the choice is kept', async () => {
  const s = await serverState();
  const centre = s.moves.findIndex((m) => m.x === 7 && m.y === 7) + 1;
  assert.ok(centre > 0 && s.size === 15, 'the long game holds the centre');
  const labels = () => page.$$eval('#board .coords text', (ts) => ts.map((t) => t.textContent));
  const entry = async (k) => (await moveListView(page, k)).text;

  // Players' names by default: columns a..o from the left, rows 1..15 from the bottom.
  assert.equal(await page.inputValue('#notation'), 'letters');
  let shown = await labels();
  for (const name of ['a', 'h', 'o', '1', '8', '15']) assert.ok(shown.includes(name), `label ${name} in ${shown}`);
  assert.ok(!shown.includes('0'));
  assert.match(await entry(centre), new RegExp(`^${centre}\\. h8 `));
  // The bottom row is row 1, the left column a, whatever the drawing order.
  const at = (text) => page.$eval('#board .coords', (g, text) => {
    const t = Array.from(g.children).find((c) => c.textContent === text);
    return [Number(t.getAttribute('x')), Number(t.getAttribute('y'))];
  }, text);
  assert.ok((await at('1'))[1] > (await at('15'))[1], 'row 1 lies below row 15');
  assert.ok((await at('a'))[0] < (await at('o'))[0], 'column a lies left of column o');

  // The protocol's numbers from 0.
  await page.selectOption('#notation', 'numbers');
  shown = await labels();
  for (const name of ['0', '7', '14']) assert.ok(shown.includes(name), `label ${name} in ${shown}`);
  assert.ok(!shown.includes('a') && !shown.includes('15'));
  assert.match(await entry(centre), new RegExp(`^${centre}\\. 7,7 `));
  // Kept over a reload.
  await page.reload();
  await page.waitForSelector('#connection.live', { timeout: 10000 });
  await settle('the page back after the reload', (t) => t.version === s.version);
  assert.equal(await page.inputValue('#notation'), 'numbers');
  assert.match(await entry(centre), new RegExp(`^${centre}\\. 7,7 `));
  await page.selectOption('#notation', 'letters');
  assert.match(await entry(centre), new RegExp(`^${centre}\\. h8 `));
});

// Waits for the end of the brain against brain game on the page; checks what
// the page shows of the result. Returns the final state.
async function watchToEnd(size, midShot) {
  let s;
  if (midShot) {
    await waitFor('the game to get going', async () => {
      const t = await serverState();
      return t.moves.length >= 9 || t.over;
    }, 30000);
    await page.screenshot({ path: path.join(outDir, midShot), fullPage: true });
    assert.equal(await page.$eval('#board', (b) => b.classList.contains('playable')), false, 'no clicks while brains play');
    // A step back stays where it is while the brains play on.
    await page.click('#step-prev');
    const k = (await stonesOnPage()).length;
    const n0 = (await serverState()).moves.length;
    await waitFor('the page to follow the game while stepped back', async () => {
      const t = await serverState();
      if (t.moves.length <= n0 && !t.over) return false;
      return (await page.textContent('#step-label')) === `move ${k} of ${t.moves.length}`;
    }, 30000);
    assert.deepEqual(await stonesOnPage(), plain((await serverState()).moves.slice(0, k)));
    await page.click('#step-last');
  }
  s = await settle(`the end of the ${size}x${size} brain game`, (t) => t.over, 120000);
  assert.ok(s.result, 'an over game has a result');
  const status = await waitFor('the result on the page', async () => {
    const text = await page.textContent('#status');
    return /^Game over — /.test(text) ? text : null;
  });
  assert.ok(status.includes(s.result.text), `status "${status}" shows "${s.result.text}"`);
  const cells = await page.$$eval('#win-line circle.win-cell', (cs) => cs.map((c) => c.getAttribute('cx') + ',' + c.getAttribute('cy')));
  if (s.result.reason === 'five') {
    assert.ok(cells.length >= 5 && cells.length === s.result.line.length, 'the winning line is drawn');
  } else {
    assert.ok(['full', 'forfeit'].includes(s.result.reason), s.result.reason);
    if (s.result.reason === 'full') assert.equal(s.moves.length, size * size);
    assert.equal(cells.length, 0, 'no winning line without a five');
  }
  return s;
}

test('a brain against brain game from an opening plays to its end, seen alike in two tabs', async () => {
  // Opening 0 on 11x11: short games that mostly end in a five. The brains
  // answer well inside their time, so at 100 ms a move the whole game would be
  // over before a screenshot of it mid-way is taken.
  await newGame({ size: 11, turn: SEEN_TURN_S, mode: 'watch', opening: '0' });
  const s0 = await settle('the opening on 11x11', (t) => t.size === 11 && t.human === 0 && t.moves.length >= 3);
  // The opening's stones lie at their offsets from the centre, Black first.
  const opening = (await (await fetch(base + 'api/openings')).json()).openings[0];
  assert.deepEqual(s0.moves.slice(0, opening.length).map((m) => [m.x - 5, m.y - 5]), opening);
  assert.deepEqual(s0.moves.slice(0, 3).map((m) => m.side), [1, 2, 1]);
  // Both sides are the one brain command, in two processes.
  await namesFollowTheServer('pbrain-tarvo');
  // Pause and Resume only where the server can pause a watched game.
  const pausable = 'watchPaused' in s0;
  if (!s0.over) assert.equal(await page.isVisible('#pause'), pausable, 'Pause shows when the server can pause');
  if (pausable && !s0.over) {
    await page.click('#pause');
    await waitFor('the game paused', async () => (await serverState()).watchPaused);
    await waitFor('Resume on the page', async () => (await page.textContent('#pause')) === 'Resume');
    await page.click('#pause');
    await waitFor('the game resumed', async () => !(await serverState()).watchPaused);
  }

  await page.check('#show-numbers');
  // A second tab on the same game, kept off the event stream: it polls. It is
  // in a browser of its own, as tabs of one browser share one stream.
  const otherContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const other = await otherContext.newPage();
  other.on('pageerror', (e) => pageErrors.push('page error: ' + e.message));
  await other.route('**/api/events', (route) => route.abort());
  await other.goto(base);
  await other.waitForSelector('#connection.poll', { timeout: 10000 });

  const s = await watchToEnd(11, 'e2e-mid-game.png');
  // The engine panel has both brains' figures.
  assert.ok(s.engine.some((e) => e.side === 1) && s.engine.some((e) => e.side === 2), 'status lines of both brains');
  assert.notEqual(await page.textContent('#engine td[data-f="depth"][data-s="1"]'), '–');
  assert.notEqual(await page.textContent('#engine td[data-f="depth"][data-s="2"]'), '–');
  await page.screenshot({ path: path.join(outDir, 'e2e-final.png'), fullPage: true });

  // The other tab sees the same finished game.
  await waitFor('the second tab to show the end', async () =>
    /^Game over — /.test(await other.textContent('#status')) && (await stonesOnPage(other)).length === s.moves.length, 10000);
  assert.deepEqual(await stonesOnPage(other), plain(s.moves));
  // Narrow window: the panel goes below the board.
  await other.setViewportSize({ width: 480, height: 900 });
  await other.screenshot({ path: path.join(outDir, 'e2e-narrow.png'), fullPage: true });
  await otherContext.close();

  // A move after the end is refused on the page; nothing changes.
  if (await page.$('#board rect.hit.free')) {
    const before = (await serverState()).moves.length;
    await page.click('#board rect.hit.free');
    assert.match(await errorShown(), /over/);
    assert.equal((await serverState()).moves.length, before);
  }
  await page.uncheck('#show-numbers');
});

test('a brain against brain game on 7x7 under exact five plays to its end (a full board or a five)', async () => {
  await newGame({ size: 7, rule: '1', turn: WATCH_TURN_S, mode: 'watch', opening: 'none' });
  await settle('the start of the 7x7 game', (t) => t.size === 7 && t.rule === 1 && t.human === 0);
  await watchToEnd(7, null);
  await page.screenshot({ path: path.join(outDir, 'e2e-final-7x7.png'), fullPage: true });
});

test('a brain that answers garbage forfeits: the page shows why, the record saves, a new game has a fresh brain', async () => {
  // Its second move request gets "bogus reply" instead of a move.
  const b2 = await startBoard(['--brain', `${fakeBrain} --garbage 2`]);
  const p2 = await page.context().newPage();
  p2.on('pageerror', (e) => pageErrors.push('page error: ' + e.message));
  await p2.goto(b2);
  await p2.waitForSelector('#connection.live', { timeout: 10000 });
  await newGame({ size: 15, turn: TURN_S, mode: 'black' }, p2);
  let s = await settle('the fake brain game', (t) => t.moves.length === 0 && t.human === 1, 20000, p2, b2);
  await clickCell(7, 7, p2);
  s = await settle('the fake brain\'s first move', (t) => t.moves.length === 2 && myTurn(t), 20000, p2, b2);
  const [x, y] = freeCellNearCentre(s);
  await clickCell(x, y, p2);
  s = await settle('the forfeit', (t) => t.over, 20000, p2, b2);
  assert.equal(s.result.reason, 'forfeit');
  assert.equal(s.result.winner, 1);
  const status = await p2.textContent('#status');
  assert.ok(status.startsWith('Game over — You win. ') && status.includes(s.result.text), status);
  await p2.screenshot({ path: path.join(outDir, 'e2e-forfeit.png'), fullPage: true });

  // The record of the forfeited game is kept and saves.
  const saved = await download('#save-psq', p2, 'e2e-forfeit-');
  assert.equal(saved.text.split(/\r?\n/).filter((l) => /^\d+,\d+,\d+$/.test(l)).length, 3);

  // A new game starts a fresh brain, which plays again.
  await newGame({ size: 15, turn: TURN_S, mode: 'black' }, p2);
  await settle('a new game after the forfeit', (t) => !t.over && t.moves.length === 0, 20000, p2, b2);
  await clickCell(7, 7, p2);
  await settle('the fresh brain\'s move', (t) => t.moves.length === 2 && myTurn(t), 20000, p2, b2);
  await p2.close();
});

test('a slow brain: "wait" shows in the window; its five names it the winner; a dead server shows in the status line and Save still works', async () => {
  // Its first move comes after 2 s; then it fills row 0 from the left.
  const b3 = await startBoard(['--brain', `${fakeBrain} --slow 1 2000`]);
  const proc = servers[servers.length - 1];
  const p3 = await page.context().newPage();
  p3.on('pageerror', (e) => pageErrors.push('page error: ' + e.message));
  await p3.setViewportSize({ width: 1366, height: 768 });
  await p3.goto(b3);
  await p3.waitForSelector('#connection.live', { timeout: 10000 });
  await newGame({ size: 15, turn: '10', mode: 'black' }, p3);
  let s = await settle('the slow brain\'s game', (t) => t.moves.length === 0 && t.human === 1, 20000, p3, b3);
  await namesFollowTheServer('tarvo_fake_brain', p3, b3);
  const mine = [[7, 7], [7, 9], [9, 7], [9, 9], [11, 11]];
  await clickCell(7, 7, p3);
  await waitFor('the stone drawn', async () => (await stonesOnPage(p3)).length === 1);
  await clickCell(8, 8, p3);
  await assertMessageInView(/Wait for the brain/, p3);
  for (let k = 1; k <= mine.length; k++) {
    if (k > 1) await clickCell(...mine[k - 1], p3);
    s = await settle(`the slow brain's move ${k}`, (t) => t.moves.length === 2 * k && !t.thinking, 20000, p3, b3);
  }
  assert.ok(s.over && s.result.winner === 2 && s.result.reason === 'five', JSON.stringify(s.result));
  const status = await waitFor('the end on the page', async () => {
    const text = await p3.textContent('#status');
    return /^Game over/.test(text) ? text : null;
  });
  assert.equal(status, `Game over — ${expectedName(s, 2, 'tarvo_fake_brain')} wins. ${s.result.text}`);

  // The server's records, then the server goes.
  const fromServer = { psq: await download('#save-psq', p3, 'e2e-server-'), moves: await download('#save-moves', p3, 'e2e-server-') };
  await stopBoard(proc);
  await waitFor('the status line to say the server is gone', async () =>
    /cannot be reached/.test(await p3.textContent('#status')), 10000);
  assert.match(await p3.textContent('#connection'), /unreachable/);
  await p3.screenshot({ path: path.join(outDir, 'e2e-server-gone.png') });
  assert.deepEqual(await stonesOnPage(p3), plain(s.moves), 'the last position stays on the board');
  // Save writes the page's own copy, byte for byte the server's record.
  const psq = await download('#save-psq', p3, 'e2e-page-copy-');
  const moves = await download('#save-moves', p3, 'e2e-page-copy-');
  assert.equal(psq.name, fromServer.psq.name);
  assert.equal(psq.text, fromServer.psq.text);
  assert.equal(moves.name, fromServer.moves.name);
  assert.equal(moves.text, fromServer.moves.text);
  // An action says it cannot reach the server, in the window.
  await p3.click('#new-game');
  await assertMessageInView(/cannot be reached/, p3);
  await p3.close();
});

test('ten tabs of one browser all follow the game and can act; one of them holds the event stream', async () => {
  await newGame({ size: 15, turn: TURN_S, mode: 'black' });
  await settle('a new game for ten tabs', (t) => t.size === 15 && t.moves.length === 0 && t.human === 1);
  const tabs = [page];
  for (let i = 1; i < 10; i++) {
    const tab = await page.context().newPage();
    tab.on('pageerror', (e) => pageErrors.push(`page error (tab ${i}): ` + e.message));
    await tab.goto(base, { timeout: 15000 });
    tabs.push(tab);
  }
  for (const tab of tabs) await tab.waitForSelector('#connection.live', { timeout: 10000 });
  const streams = await Promise.all(tabs.map((tab) => tab.evaluate(() => eventSource !== null)));
  assert.equal(streams.filter(Boolean).length, 1, 'one tab holds the event stream: ' + streams);

  // Each of them shows the game, within a few seconds of the change.
  const allShow = async (what, fn) =>
    (await Promise.all(tabs.map((tab, i) => settle(`${what}, in tab ${i}`, fn, 5000, tab))))[0];
  // A person brings a tab to the front to act in it (a hidden one draws no frames).
  await tabs[5].bringToFront();
  await clickCell(7, 7, tabs[5]);
  let s = await allShow('the move made in tab 5', (t) => t.moves.length === 2 && myTurn(t));
  // Each acts in turn: a move, an undo, a move...
  for (const [i, tab] of tabs.entries()) {
    const n = s.moves.length;
    await tab.bringToFront();
    if (i % 2 === 0) {
      await clickCell(...freeCellNearCentre(s), tab);
      s = await allShow(`the move of tab ${i}`, (t) => t.moves.length === n + 2 && myTurn(t));
    } else {
      await tab.click('#undo');
      s = await allShow(`the undo of tab ${i}`, (t) => t.moves.length === n - 2 && myTurn(t));
    }
    assert.equal(await errorShown(tab), '', `tab ${i}`);
  }
  for (const tab of tabs.slice(1)) await tab.close();
  await page.bringToFront();
});

test('a refused event stream falls back to polling and is asked for again; the stream passes on when its tab closes', async () => {
  // A browser of its own, whose first two streams the server refuses (as it
  // does beyond its cap).
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  let refused = 0;
  await context.route('**/api/events', (route) => {
    if (refused === 2) return route.fallback();
    refused++;
    return route.fulfill({ status: 503, contentType: 'application/json', body: '{"error":"too many event streams"}' });
  });
  const a = await context.newPage();
  a.on('pageerror', (e) => pageErrors.push('page error: ' + e.message));
  await a.goto(base);
  await a.waitForSelector('#connection.poll', { timeout: 10000 });
  // It follows the game by polling meanwhile.
  let s = await serverState();
  assert.ok(myTurn(s));
  await clickCell(...freeCellNearCentre(s));
  const n = s.moves.length;
  s = await settle('the move, on the polling tab', (t) => t.moves.length === n + 2 && myTurn(t), 10000, a);
  assert.equal(await a.evaluate(() => eventSource !== null && eventSource.readyState === EventSource.OPEN), false,
    'no stream open while refused');
  // Asked for again a few seconds later, the stream comes.
  await a.waitForSelector('#connection.live', { timeout: 20000 });
  assert.equal(refused, 2);

  // A second tab follows through the first; when the first closes, it takes the stream.
  const b = await context.newPage();
  b.on('pageerror', (e) => pageErrors.push('page error: ' + e.message));
  await b.goto(base);
  await b.waitForSelector('#connection.live', { timeout: 10000 });
  assert.equal(await b.evaluate(() => eventSource), null);
  await a.close();
  await waitFor('the second tab to hold the stream', () =>
    b.evaluate(() => eventSource !== null && eventSource.readyState === EventSource.OPEN), 10000);
  await clickCell(...freeCellNearCentre(s));
  await settle('the move, on the tab that took the stream', (t) => t.moves.length === n + 4 && myTurn(t), 10000, b);
  await context.close();
});

// A game whose blunder is known: White's 2,2 (move 10) lets Black's
// four-three at 10,7 (k8) through.
const BLUNDER_GAME = '15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n10,8\n7,8\n10,9\n2,2\n10,7\n';
const SIZES = [[1366, 768], [800, 600], [390, 844]];

// Screenshots at each size; the panel (which scrolls on its own) scrolled to
// the part named, as a person who just used it sees it.
async function shotAtSizes(name, part) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => window.scrollTo(0, 0));
    if (part) await page.locator(part).scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(outDir, `e2e-${name}-${width}x${height}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

test('a position set up on the page: an impossible one refused with the reason, a hint for it, play from it', async () => {
  await newGame({ size: 15, turn: TURN_S, mode: 'black' });
  await settle('a new game', (t) => t.moves.length === 0 && t.human === 1);
  await page.click('#edit');
  assert.ok(await page.isVisible('#edit-bar'));
  assert.ok(!(await page.isVisible('#step-label')), 'the stepper gives way to the edit bar');
  // One click black, two white, three empty.
  await clickCell(7, 7);
  await clickCell(8, 8); await clickCell(8, 8);
  await clickCell(6, 6); await clickCell(6, 6); await clickCell(6, 6);
  assert.deepEqual(await stonesOnPage(), [{ x: 7, y: 7, side: 1 }, { x: 8, y: 8, side: 2 }]);
  assert.equal(await page.inputValue('#edit-to-move'), '1', 'as many black as white: Black to move');
  // Two white stones to one black: refused, the edit stays open.
  await clickCell(9, 9); await clickCell(9, 9);
  await page.click('#edit-done');
  assert.match(await waitFor('the position refused', errorShown, 10000), /White has more stones than Black \(1 black, 2 white\)/);
  assert.ok(await page.isVisible('#edit-bar'), 'the edit stays open');
  await shotAtSizes('edit');
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    const bar = await boxOf('#edit-done');
    assert.ok(bar.left >= 0 && bar.right <= bar.width, `${width}x${height}: the edit bar fits the width`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  assert.equal((await serverState()).moves.length, 0, 'the game is as it was');
  // Black's open three on row 8, three white stones in the corners.
  await page.click('#edit-clear');
  assert.equal((await stonesOnPage()).length, 0);
  for (const [x, y] of [[5, 7], [6, 7], [7, 7]]) await clickCell(x, y);
  for (const [x, y] of [[0, 0], [14, 0], [0, 14]]) { await clickCell(x, y); await clickCell(x, y); }
  await page.click('#edit-done');
  let s = await settle('the position set up', (t) => t.setup === 6 && t.paused);
  assert.ok(!(await page.isVisible('#edit-bar')));
  assert.match(await page.textContent('#status'), /^Position set up, Black to move/);
  assert.deepEqual(plain(s.moves).map((m) => m.side), [1, 2, 1, 2, 1, 2], 'Black and White in turn');

  // The hint: a marked ghost stone where the brain would play, its figures, its verdict.
  await page.click('#hint');
  s = await waitFor('the hint', async () => { const t = await serverState(); return t.hint && !t.hint.running && t; });
  assert.deepEqual(s.moves.length, 6, 'the hint did not change the game');
  const [hx, hy] = s.hint.cell;
  assert.ok([[4, 7], [8, 7]].some(([x, y]) => x === hx && y === hy), `the open four: ${s.hint.cell}`);
  await page.waitForSelector(`#hint-stone[data-x="${hx}"][data-y="${hy}"]`);
  const text = await page.textContent('#hint-text');
  assert.match(text, new RegExp(`^Hint for Black: ${letterName(hx, hy, 15)} — depth \\d+, score win, \\d+ ms\\. Black wins by force\\.$`));
  await shotAtSizes('hint');
  // Stepping away cancels it.
  await page.click('#step-prev');
  await waitFor('the hint cancelled', async () => (await serverState()).hint === null);
  assert.equal(await page.$('#hint-stone'), null);
  await page.click('#step-last');

  // Play from it: the person White, the brain Black.
  await page.selectOption('#mode', 'white');
  await page.fill('#turn', TURN_S);
  await page.click('#continue');
  s = await settle('the brain\'s move from the set-up position', (t) => t.moves.length === 7 && !t.thinking);
  assert.equal(s.moves[6].side, 1);
  assert.match(await page.textContent('#move-list li:first-child'), /^1\. f8 set up$/);
});

test('a long review shows its progress at every size and stops on Cancel', async () => {
  await page.setInputFiles('#load-file', { name: 'long.psq', mimeType: 'text/plain', buffer: Buffer.from(longPsq) });
  await settle('the long game', (t) => t.paused && t.moves.length === longGame.length);
  await page.fill('#review-time', '0.5');
  await page.fill('#review-processes', '1');
  await page.click('#review');
  await page.waitForSelector('#review-progress-box:not([hidden])', { timeout: 5000 });
  assert.match(await page.textContent('#review-progress-text'), /^\d+ of 41 positions, about \d+ s left \(1 process\)$/);
  await shotAtSizes('review-progress', '#review-progress-box');
  await page.click('#review-cancel');
  const s = await waitFor('the review stopped', async () => { const t = await serverState(); return t.review && !t.review.running && t; });
  assert.ok(s.review.cancelled && s.review.done < 41, `stopped early: ${s.review.done} of 41`);
  await page.waitForFunction(() => /^Review cancelled after \d+ positions/.test(document.getElementById('review-summary').textContent));
  assert.ok(await page.isHidden('#review-progress-box'));
});

test('a review: seen in every tab, the blunder marked in the list and on the graph, played and preferred side by side, CSV and saved comments', async () => {
  await page.setInputFiles('#load-file', { name: 'blunder.txt', mimeType: 'text/plain', buffer: Buffer.from(BLUNDER_GAME) });
  await settle('the blunder game', (t) => t.paused && t.moves.length === 11);
  const other = await page.context().newPage();
  await other.goto(base);
  await page.fill('#review-time', '0.5');
  await page.fill('#review-processes', '1');
  await page.click('#review');
  // The progress bar while it runs, in this tab and the other.
  await page.waitForSelector('#review-progress-box:not([hidden])', { timeout: 5000 });
  const s = await waitFor('the review', async () => { const t = await serverState(); return t.review && !t.review.running && t; });
  assert.equal(s.review.total, 12);
  assert.equal(s.review.processes, 1);
  for (const p of [other, page]) await p.waitForFunction(() => /^Review of .*1 blunder/.test(document.getElementById('review-summary').textContent));
  await other.close();
  assert.ok(await page.isHidden('#review-progress-box'));
  assert.match(await page.textContent('#review-summary'), /^Review of 12 positions at 0\.5 s, \d+\.\d s: 1 blunder, 0 mistakes \(marked in the list/);
  // Marked in the list: move 10 alone.
  const marks = await page.$$eval('#move-list li', (ls) => ls.map((l) => l.dataset.mark || ''));
  assert.deepEqual(marks, ['', '', '', '', '', '', '', '', '', 'blunder', '']);
  assert.match(await page.textContent('#move-list li:nth-child(10)'), /^10\. c13.*\?\?$/);
  // The graph holds a red ring: some pixel of the blunder's colour.
  const red = await page.$eval('#graph', (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 0xb3 && d[i + 1] === 0x26 && d[i + 2] === 0x1e) return true;
    return false;
  });
  assert.ok(red, 'the blunder is ringed on the graph');
  // The marked move: what was played and what the brain preferred.
  await page.click('#move-list li:nth-child(10)');
  await page.waitForSelector('#review-pair');
  const at = (sel) => page.$eval(sel, (c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]);
  // The brain's defence (10,7 in the runs seen, another block would do) as a
  // ghost stone on its cell, where the played move has a ring.
  const [bx, by] = s.review.moves[9].preferred;
  const name = letterName(bx, by, 15);
  const CELL = 40;  // the page's SVG units between lines
  assert.deepEqual(await at('#preferred-stone'), [bx * CELL, by * CELL]);
  assert.deepEqual(await at('.played-ring'), [2 * CELL, 2 * CELL]);
  assert.match(await page.textContent('#status'), new RegExp(`White played c13 \\(a blunder\\); the brain preferred ${name}\\. Score -?\\d+ → loss\\.`));
  await shotAtSizes('review', '#review-summary');
  // Downloads: the CSV, and the move list with its comment column.
  const csv = await download('#review-csv');
  assert.equal(csv.name, 'tarvo-review.csv');
  assert.match(csv.text.split('\n')[10], new RegExp(`^10,White,c13,${name},-?\\d+,loss,blunder$`));
  const list = await download('#save-moves');
  assert.match(list.text.split('\n')[9], new RegExp(`^2,2 # blunder, brain: ${name}, score -?\\d+ -> loss$`));
  await page.click('#step-last');
});

test('every POST the page sent was JSON', () => {
  const paths = new Set(posts.map((p) => new URL(p.url).pathname));
  for (const route of ['/api/new', '/api/move', '/api/undo', '/api/swap', '/api/load', '/api/continue']) {
    assert.ok(paths.has(route), `the tests sent ${route}`);
  }
  assert.deepEqual(posts.filter((p) => !/^application\/json\b/.test(p.type || '')), []);
});

test('the page threw no script errors', () => {
  assert.deepEqual(pageErrors, []);
});
