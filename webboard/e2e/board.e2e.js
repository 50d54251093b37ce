// End-to-end test of the Tarvo board in a real browser: starts the built
// tarvo-board (which starts the real brain), drives the page in headless
// chromium through playwright-core, and checks what the page shows against the
// server's own state. Screenshots land in the output folder.
//
//   node board.e2e.js --board PATH/tarvo-board --fake-brain PATH/tarvo_fake_brain
//                     --out DIR [--chromium PATH]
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
  const proc = spawn(boardPath, ['--port', '0', ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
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
  assert.match(await errorShown(), /taken/);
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

test('a saved game loads back, steps through and continues', async () => {
  // Something else on the board first, so the load visibly replaces it.
  await newGame({ size: 20, turn: TURN_S, mode: 'black' });
  await settle('a new 20x20 game', (t) => t.size === 20 && t.moves.length === 0);

  await page.setInputFiles('#load-file', {
    name: 'tarvo-game.psq', mimeType: 'text/plain', buffer: Buffer.from(savedPsq.text),
  });
  const n = gameBeforeSave.moves.length;
  const s = await settle('the loaded game', (t) => t.size === 15 && t.moves.length === n);
  assert.deepEqual(plain(s.moves), plain(gameBeforeSave.moves));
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
  const [x, y] = freeCellNearCentre(s);
  await clickCell(x, y);
  s = await settle('the brain\'s reply after the swap', (t) => t.moves.length === before.moves.length + 3 && myTurn(t));
  assert.deepEqual(plain(s.moves.slice(-2, -1)), [{ x, y, side: 2 }]);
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

  await page.check('#show-numbers');
  // A second tab on the same game, kept off the event stream: it polls.
  const other = await page.context().newPage();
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
  await other.close();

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
  assert.ok(status.startsWith('Game over — ') && status.includes(s.result.text), status);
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

test('the page threw no script errors', () => {
  assert.deepEqual(pageErrors, []);
});
