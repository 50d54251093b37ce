// Scenarios of brains at play: brain against brain to the end, and brains
// that misbehave (garbage, slow) and a server that goes.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const H = require('../harness.js');
const { h, outDir, fakeBrain, TURN_S, WATCH_TURN_S, SEEN_TURN_S, serverState, waitFor, stonesOnPage, plain } = H;
const { settle, myTurn, clickCell, freeCellNearCentre, errorShown, assertMessageInView, expectedName } = H;
const { namesFollowTheServer, newGame, download, startBoard, stopBoard, watchErrors, scenario } = H;

// Waits for the end of the brain against brain game on the page; checks what
// the page shows of the result. Returns the final state.
async function watchToEnd(size, midShot) {
  const page = h.page;
  if (midShot) {
    await waitFor(
      'the game to get going',
      async () => {
        const t = await serverState();
        return t.moves.length >= 9 || t.over;
      },
      30000,
    );
    await page.screenshot({ path: path.join(outDir, midShot), fullPage: true });
    assert.equal(
      await page.$eval('#board', (b) => b.classList.contains('playable')),
      false,
      'no clicks while brains play',
    );
    // A step back stays where it is while the brains play on.
    await page.click('#step-prev');
    const k = (await stonesOnPage()).length;
    const n0 = (await serverState()).moves.length;
    await waitFor(
      'the page to follow the game while stepped back',
      async () => {
        const t = await serverState();
        if (t.moves.length <= n0 && !t.over) return false;
        return (await page.textContent('#step-label')) === `move ${k} of ${t.moves.length}`;
      },
      30000,
    );
    assert.deepEqual(await stonesOnPage(), plain((await serverState()).moves.slice(0, k)));
    await page.click('#step-last');
  }
  const s = await settle(`the end of the ${size}x${size} brain game`, (t) => t.over, 120000);
  assert.ok(s.result, 'an over game has a result');
  const status = await waitFor('the result on the page', async () => {
    const text = await page.textContent('#status');
    return /^Game over — /.test(text) ? text : null;
  });
  assert.ok(status.includes(s.result.text), `status "${status}" shows "${s.result.text}"`);
  const cells = await page.$$eval('#win-line circle.win-cell', (cs) =>
    cs.map((c) => c.getAttribute('cx') + ',' + c.getAttribute('cy')),
  );
  if (s.result.reason === 'five') {
    assert.ok(cells.length >= 5 && cells.length === s.result.line.length, 'the winning line is drawn');
  } else {
    assert.ok(['full', 'forfeit'].includes(s.result.reason), s.result.reason);
    if (s.result.reason === 'full') assert.equal(s.moves.length, size * size);
    assert.equal(cells.length, 0, 'no winning line without a five');
  }
  return s;
}

scenario(
  'watch',
  'a brain against brain game from an opening plays to its end, seen alike in two tabs',
  async ({ page }) => {
    // Opening 0 on 11x11: short games that mostly end in a five. The brains
    // answer well inside their time, so at 100 ms a move the whole game would be
    // over before a screenshot of it mid-way is taken.
    await newGame({ size: 11, turn: SEEN_TURN_S, mode: 'watch', opening: '0' });
    const s0 = await settle('the opening on 11x11', (t) => t.size === 11 && t.human === 0 && t.moves.length >= 3);
    // The opening's stones lie at their offsets from the centre, Black first.
    const opening = (await (await fetch(h.base + 'api/openings')).json()).openings[0];
    assert.deepEqual(
      s0.moves.slice(0, opening.length).map((m) => [m.x - 5, m.y - 5]),
      opening,
    );
    assert.deepEqual(
      s0.moves.slice(0, 3).map((m) => m.side),
      [1, 2, 1],
    );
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
    const otherContext = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const other = await otherContext.newPage();
    watchErrors(other, ' (other)');
    await other.route('**/api/events', (route) => route.abort());
    await other.goto(h.base);
    await other.waitForSelector('#connection.poll', { timeout: 10000 });

    const s = await watchToEnd(11, 'e2e-mid-game.png');
    // The engine panel has both brains' figures.
    assert.ok(s.engine.some((e) => e.side === 1) && s.engine.some((e) => e.side === 2), 'status lines of both brains');
    assert.notEqual(await page.textContent('#engine td[data-f="depth"][data-s="1"]'), '–');
    assert.notEqual(await page.textContent('#engine td[data-f="depth"][data-s="2"]'), '–');
    await page.screenshot({ path: path.join(outDir, 'e2e-final.png'), fullPage: true });

    // The other tab sees the same finished game.
    await waitFor(
      'the second tab to show the end',
      async () =>
        /^Game over — /.test(await other.textContent('#status')) &&
        (await stonesOnPage(other)).length === s.moves.length,
      10000,
    );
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
  },
);

scenario(
  'watch-7x7',
  'a brain against brain game on 7x7 under exact five plays to its end (a full board or a five)',
  async ({ page }) => {
    await newGame({ size: 7, rule: '1', turn: WATCH_TURN_S, mode: 'watch', opening: 'none' });
    await settle('the start of the 7x7 game', (t) => t.size === 7 && t.rule === 1 && t.human === 0);
    await watchToEnd(7, null);
    await page.screenshot({ path: path.join(outDir, 'e2e-final-7x7.png'), fullPage: true });
  },
);

scenario(
  'garbage',
  'a brain that answers garbage forfeits: the page shows why, the record saves, a new game has a fresh brain',
  async ({ page }) => {
    // Its second move request gets "bogus reply" instead of a move.
    const b2 = await startBoard(['--brain', `${fakeBrain} --garbage 2`]);
    const p2 = await page.context().newPage();
    watchErrors(p2, ' (p2)');
    await p2.goto(b2);
    await p2.waitForSelector('#connection.live', { timeout: 10000 });
    await newGame({ size: 15, turn: TURN_S, mode: 'black' }, p2);
    let s = await settle('the fake brain game', (t) => t.moves.length === 0 && t.human === 1, 20000, p2, b2);
    await clickCell(7, 7, p2);
    s = await settle("the fake brain's first move", (t) => t.moves.length === 2 && myTurn(t), 20000, p2, b2);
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
    await settle("the fresh brain's move", (t) => t.moves.length === 2 && myTurn(t), 20000, p2, b2);
    await p2.close();
  },
);

scenario(
  'slow',
  'a slow brain: "wait" shows in the window; its five names it the winner; a dead server shows in the status line and Save still works',
  async ({ page }) => {
    // Its first move comes after 2 s; then it fills row 0 from the left.
    const b3 = await startBoard(['--brain', `${fakeBrain} --slow 1 2000`]);
    const proc = h.servers[h.servers.length - 1];
    const p3 = await page.context().newPage();
    watchErrors(p3, ' (p3)');
    await p3.setViewportSize({ width: 1366, height: 768 });
    await p3.goto(b3);
    await p3.waitForSelector('#connection.live', { timeout: 10000 });
    await newGame({ size: 15, turn: '10', mode: 'black' }, p3);
    let s = await settle("the slow brain's game", (t) => t.moves.length === 0 && t.human === 1, 20000, p3, b3);
    await namesFollowTheServer('tarvo_fake_brain', p3, b3);
    const mine = [
      [7, 7],
      [7, 9],
      [9, 7],
      [9, 9],
      [11, 11],
    ];
    await clickCell(7, 7, p3);
    await waitFor('the stone drawn', async () => (await stonesOnPage(p3)).length === 1);
    await clickCell(8, 8, p3);
    await assertMessageInView(/Wait for the brain/, p3);
    for (let k = 1; k <= mine.length; k++) {
      if (k > 1) await clickCell(...mine[k - 1], p3);
      s = await settle(`the slow brain's move ${k}`, (t) => t.moves.length === 2 * k && !t.thinking, 20000, p3, b3);
    }
    assert.ok(s.over && s.result.winner === 2 && s.result.reason === 'five', JSON.stringify(s.result));
    await p3.waitForFunction(() => document.getElementById('undo').disabled);
    const status = await waitFor('the end on the page', async () => {
      const text = await p3.textContent('#status');
      return /^Game over/.test(text) ? text : null;
    });
    assert.equal(status, `Game over — ${expectedName(s, 2, 'tarvo_fake_brain')} wins. ${s.result.text}`);

    // The server's records, then the server goes.
    const fromServer = {
      psq: await download('#save-psq', p3, 'e2e-server-'),
      moves: await download('#save-moves', p3, 'e2e-server-'),
    };
    await stopBoard(proc);
    await waitFor(
      'the status line to say the server is gone',
      async () => /cannot be reached/.test(await p3.textContent('#status')),
      10000,
    );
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
  },
);
