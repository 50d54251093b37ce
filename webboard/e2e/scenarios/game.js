// Scenarios of a person's game: play, undo, save and load, refusals and
// their messages, swap sides.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const H = require('../harness.js');
const { outDir, TURN_S, serverState, waitFor, stonesOnPage, plain, settle, myTurn, clickCell } = H;
const { freeCellNearCentre, errorShown, messageSeen, assertMessageInView, namesShown, namesFollowTheServer } = H;
const { newGame, download, docShot, scenario } = H;

// A new 15x15 game, the person Black, with `pairs` moves of each side played:
// the person's turn again.
async function personGame(page, pairs) {
  await newGame({ size: 15, turn: TURN_S, mode: 'black' });
  let s = await settle('a new game', (t) => t.size === 15 && t.moves.length === 0 && myTurn(t));
  for (let k = 1; k <= pairs; k++) {
    await clickCell(...freeCellNearCentre(s));
    s = await settle(`the brain's reply to move ${k}`, (t) => t.moves.length === 2 * k && myTurn(t));
  }
  return s;
}

scenario('play', 'the person plays Black against the real brain, with refusals shown on the page', async ({ page }) => {
  await newGame({ size: 15, turn: TURN_S, mode: 'black' });
  let s = await settle(
    'a new 15x15 game',
    (t) => t.size === 15 && t.moves.length === 0 && t.human === 1 && t.turnMs === 200,
  );
  assert.equal(s.mode, 'black');
  assert.equal(await page.$$eval('#board .grid line', (ls) => ls.length), 2 * 15);
  // Who plays which side, in the header.
  await namesFollowTheServer('pbrain-tarvo');
  assert.match(await page.textContent('#status'), /^Black to move \(you\)\. Click a free cell\.$/);

  for (let k = 1; k <= 4; k++) {
    const [x, y] = freeCellNearCentre(s);
    await clickCell(x, y);
    s = await settle(`the brain's reply to move ${k}`, (t) => t.moves.length === 2 * k && myTurn(t));
    assert.deepEqual(plain(s.moves.slice(-2, -1)), [{ x, y, side: 1 }], "the clicked cell holds the person's stone");
    const reply = s.moves[s.moves.length - 1];
    assert.equal(reply.side, 2);
    // The last move is marked where the brain played.
    const mark = await page.$eval('#last-move', (c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]);
    const stone = await page.$eval(`#board circle.stone[data-x="${reply.x}"][data-y="${reply.y}"]`, (c) => [
      Number(c.getAttribute('cx')),
      Number(c.getAttribute('cy')),
    ]);
    assert.deepEqual(mark, stone);
  }

  assert.equal(s.players.white.name, 'Tarvo', 'the brain named by its answer to ABOUT');
  // The engine panel reads the brain's status line (White's column).
  const last = s.engine.filter((e) => e.side === 2).pop();
  assert.ok(last, "the server kept the brain's status lines");
  const cell = (f) => page.textContent(`#engine td[data-f="${f}"][data-s="2"]`);
  assert.equal(await cell('depth'), String(last.depth));
  assert.equal(await cell('searchDepth'), String(last.searchDepth));
  assert.equal(await cell('timeMs'), `${last.timeMs} ms`);
  assert.equal(await cell('nodesPerMs'), String(last.nodesPerMs));
  assert.match(await page.textContent('#engine-text'), /MESSAGE /);
  const seen = await page.evaluate(() => window.__sawThinking);
  assert.ok(
    seen.some((t) => /^White thinking… \d+\.\d s$/.test(t)),
    'thinking… with a timer showed: ' + JSON.stringify(seen.slice(0, 3)),
  );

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
  assert.deepEqual(await page.$$eval('#board text.number', (ts) => ts.map((t) => t.textContent)), [
    '1',
    '2',
    '3',
    '4',
    '5',
    '6',
    '7',
    '8',
  ]);
  await page.screenshot({ path: path.join(outDir, 'e2e-person-game.png'), fullPage: true });
  await docShot('board-play', 1366, 768);
  await page.uncheck('#show-numbers');
});

scenario('undo', 'undo takes back the last move pair', async ({ page }) => {
  await personGame(page, 4);
  const before = await serverState();
  await page.click('#undo');
  const s = await settle('the undo', (t) => t.moves.length === before.moves.length - 2 && myTurn(t));
  assert.deepEqual(plain(s.moves), plain(before.moves.slice(0, -2)));
  assert.equal(await errorShown(), '');
});

scenario('save', 'the record saves byte for byte as .psq and as a move list', async ({ page }) => {
  const s = await personGame(page, 3);
  // .psq: x,y counted from 1 and the move's milliseconds, Black first, every
  // line ending in CR LF (also where the board runs on Windows).
  const savedPsq = await download('#save-psq');
  assert.equal(savedPsq.name, 'tarvo-game.psq');
  const psq = s.moves.map((m) => `${m.x + 1},${m.y + 1},${m.ms}\r\n`).join('');
  assert.equal(savedPsq.text, 'Piskvorky 15x15, 11:11, 0\r\n' + psq);
  // The move list: x,y counted from 0, a line feed each.
  const savedMoves = await download('#save-moves');
  assert.equal(savedMoves.name, 'tarvo-game.txt');
  assert.equal(savedMoves.text, s.moves.map((m) => `${m.x},${m.y}\n`).join(''));
});

scenario(
  'bad-file',
  "a file that is not a game record, or an opening that does not fit, is refused with the server's message and the game kept",
  async ({ page }) => {
    const before = await personGame(page, 1);
    await page.setInputFiles('#load-file', {
      name: 'not-a-game.psq',
      mimeType: 'text/plain',
      buffer: Buffer.from('hello, this is no game\n1,2,3,4\n'),
    });
    const message = await waitFor('the error message', errorShown, 10000);
    assert.ok(message.length > 5, 'a message is shown: ' + message);
    assert.equal((await serverState()).version, before.version);
    assert.deepEqual(await stonesOnPage(), plain(before.moves));

    // So is an opening that does not fit the board: the game stays.
    await page.keyboard.press('End');
    assert.equal(await errorShown(), '', 'the message went at the next action');
    await newGame({ size: 5, turn: TURN_S, mode: 'black', opening: '0' });
    const why = await waitFor('the opening refused', errorShown, 10000);
    assert.ok(why.length > 5, why);
    const after = await serverState();
    assert.equal(after.version, before.version);
    assert.deepEqual(await stonesOnPage(), plain(before.moves));
  },
);

scenario(
  'messages',
  'messages show inside the window at common laptop sizes, and go at the next action',
  async ({ page }) => {
    const s = await personGame(page, 1);
    const bad = { name: 'not-a-game.psq', mimeType: 'text/plain', buffer: Buffer.from('no game here\n') };
    for (const [width, height] of [
      [1280, 900],
      [1366, 768],
      [1440, 900],
    ]) {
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
  },
);

scenario('turn-time', 'the time per move is checked, and spoken of, in seconds', async ({ page }) => {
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

scenario('load-back', 'a saved game loads back, steps through and continues', async ({ page }) => {
  const gameBeforeSave = await personGame(page, 3);
  const savedPsq = await download('#save-psq');
  const savedMoves = await download('#save-moves');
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
  assert.equal(
    await page.textContent('#step-label'),
    `move ${n - 1} of ${n}`,
    'the arrow key stepped back after the load',
  );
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
    name: 'tarvo-game.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from(savedMoves.text),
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
  t = await settle("the brain's reply in the continued game", (u) => u.moves.length === n + 2 && myTurn(u));
  assert.deepEqual(plain(t.moves.slice(0, n)), plain(gameBeforeSave.moves));

  // Continue from an earlier move: the game is cut there and goes on.
  await page.setInputFiles('#load-file', {
    name: 'tarvo-game.psq',
    mimeType: 'text/plain',
    buffer: Buffer.from(savedPsq.text),
  });
  await settle('the psq loaded again', (u) => u.paused && u.moves.length === n);
  await page.click('#step-first');
  for (let k = 0; k < 4; k++) await page.click('#step-next');
  assert.equal(await page.textContent('#continue'), 'Continue from move 4');
  await page.click('#continue');
  t = await settle('the game continued from move 4', (u) => !u.paused && u.moves.length === 4 && myTurn(u));
  assert.deepEqual(plain(t.moves), plain(gameBeforeSave.moves.slice(0, 4)));
  await clickCell(...freeCellNearCentre(t));
  await settle("the brain's reply after move 4", (u) => u.moves.length === 6 && myTurn(u));
});

scenario('swap', "swap sides: the person takes White and the brain plays Black's move", async ({ page }) => {
  const before = await personGame(page, 2);
  assert.ok(myTurn(before) && before.human === 1 && before.toMove === 1);
  await page.click('#swap');
  let s = await settle(
    "the brain's move for Black",
    (t) => t.human === 2 && t.moves.length === before.moves.length + 1 && myTurn(t),
  );
  assert.equal(s.moves[s.moves.length - 1].side, 1);
  assert.equal(s.mode, 'white');
  assert.match(await page.textContent('#status'), /^White to move \(you\)/);
  await namesFollowTheServer('pbrain-tarvo');
  assert.equal((await namesShown())[1], 'you');
  const [x, y] = freeCellNearCentre(s);
  await clickCell(x, y);
  s = await settle("the brain's reply after the swap", (t) => t.moves.length === before.moves.length + 3 && myTurn(t));
  assert.deepEqual(plain(s.moves.slice(-2, -1)), [{ x, y, side: 2 }]);
});
