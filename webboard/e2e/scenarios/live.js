// Scenarios of live analysis and variations, against the real brain.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const H = require('../harness.js');
const { h, outDir, SIZES, serverState, waitFor, stonesOnPage, plain, settle, clickCell, errorShown } = H;
const { freeCellNearCentre, letterName, docShot, scenario } = H;

// White's 2,2 (move 10) lets Black's four-three at 10,7 (k8) through.
const BLUNDER_GAME = '15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n10,8\n7,8\n10,9\n2,2\n10,7\n';

// The state once its analysis is of move k with the variation given and fn holds.
function analysisOf(k, variation, fn = () => true, timeoutMs = 15000) {
  return waitFor(
    `the analysis of move ${k} + ${JSON.stringify(variation)}`,
    async () => {
      const s = await serverState();
      const a = s.analysis;
      return a && a.move === k && JSON.stringify(a.variation) === JSON.stringify(variation) && fn(a) ? s : null;
    },
    timeoutMs,
  );
}

// The analysis's ghost stone on the page, [x, y] in cells, or null.
function analysisStone(page) {
  return page.$eval('#board', (b) => {
    const g = b.querySelector('#analysis-stone');
    return g ? [Number(g.dataset.x), Number(g.dataset.y)] : null;
  });
}

scenario(
  'live-analysis',
  'live analysis follows the position shown, deepens, stops at its limit, when switched off and when the tab goes; variations keep the game',
  async ({ page }) => {
    await page.setInputFiles('#load-file', {
      name: 'blunder.txt',
      mimeType: 'text/plain',
      buffer: Buffer.from(BLUNDER_GAME),
    });
    const game = await settle('the blunder game', (t) => t.paused && t.moves.length === 11);
    await page.fill('#analyse-limit', '2');
    await page.check('#analyse');

    // The game's last position: Black's four-three, White lost by force.
    let s = await analysisOf(11, [], (a) => Array.isArray(a.cell));
    assert.equal(s.analysis.side, 2);
    assert.equal(s.analysis.limitMs, 2000);
    await page.waitForSelector(`#analysis-stone[data-x="${s.analysis.cell[0]}"][data-y="${s.analysis.cell[1]}"]`);

    // A step back: the analysis starts over at once for move 4, and deepens
    // step by step (0.5 s, 1 s, 2 s), the page following each step.
    await page.click('#step-first');
    for (let k = 0; k < 4; k++) await page.click('#step-next');
    const asked = Date.now();
    await analysisOf(4, []);
    assert.ok(Date.now() - asked < 1500, 'the new position was asked for at once');
    const steps = new Set();
    for (;;) {
      s = await analysisOf(4, [], (a) => Array.isArray(a.cell) && !steps.has(a.stepMs));
      const a = s.analysis;
      steps.add(a.stepMs);
      const shown = await waitFor('the page to show the step', async () => {
        const text = await page.textContent('#analysis-text');
        return text.includes(`${a.stepMs / 1000} s of up to 2 s`) ? text : null;
      });
      const name = letterName(a.cell[0], a.cell[1], 15);
      assert.match(
        shown,
        new RegExp(`^Analysis for Black: ${name} — depth ${a.status.depth}, score (-?\\d+|win|loss); `),
      );
      assert.deepEqual(await analysisStone(page), a.cell);
      if (!a.running) break;
    }
    assert.ok(steps.size >= 2, `it deepened in steps: ${[...steps]}`);
    // It stops after the limit's step.
    assert.equal(s.analysis.stepMs, 2000);
    assert.match(await page.textContent('#analysis-text'), /2 s of up to 2 s, done\.$/);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(outDir, `e2e-analysis-${width}x${height}.png`), fullPage: true });
      const text = await H.boxOf('#analysis-text');
      assert.ok(text.right <= text.width, `${width}x${height}: the analysis line fits the width`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });

    // A click on the loaded game tries a move: a variation, apart from the game.
    const shown = plain(game.moves.slice(0, 4));
    const [x1, y1] = freeCellNearCentre({ size: 15, moves: shown });
    await clickCell(x1, y1);
    assert.equal(await errorShown(), '');
    assert.deepEqual(await stonesOnPage(), [...shown, { x: x1, y: y1, side: 1 }]);
    assert.match(
      (await page.innerText('#variation')).trim(),
      new RegExp(`^Variation after move 4:\\s*5\\. ${letterName(x1, y1, 15)}`),
    );
    await analysisOf(4, [[x1, y1]], (a) => Array.isArray(a.cell));
    const [x2, y2] = freeCellNearCentre({ size: 15, moves: [...shown, { x: x1, y: y1 }] });
    await clickCell(x2, y2);
    s = await analysisOf(
      4,
      [
        [x1, y1],
        [x2, y2],
      ],
      (a) => Array.isArray(a.cell),
    );
    assert.equal(s.analysis.side, 1);
    assert.deepEqual(await page.$$eval('#variation-moves li', (ls) => ls.map((l) => l.textContent)), [
      `5. ${letterName(x1, y1, 15)}`,
      `6. ${letterName(x2, y2, 15)}`,
    ]);
    assert.equal(await page.$$eval('#board circle.stone.tried', (cs) => cs.length), 2);
    assert.match(await page.textContent('#status'), /^Variation after move 4: 2 moves tried, Black to move/);
    assert.deepEqual(plain(s.moves), plain(game.moves), "the server's game is untouched");
    // The move list still shows the game, at move 4.
    assert.equal(await page.$$eval('#move-list li', (ls) => ls.length), 11);
    assert.match(await page.textContent('#move-list li.current'), /^4\. /);
    await page.waitForSelector('#analysis-stone');
    await page.screenshot({ path: path.join(outDir, 'e2e-variation.png') });
    await docShot('board-analysis', 1366, 768);
    // Back takes the last stone back; one click returns to the game.
    await page.keyboard.press('ArrowLeft');
    assert.equal((await stonesOnPage()).length, 5);
    await analysisOf(4, [[x1, y1]]);
    await page.click('#variation-exit');
    assert.deepEqual(await stonesOnPage(), shown);
    assert.ok(await page.isHidden('#variation'));
    assert.equal(await page.textContent('#step-label'), 'move 4 of 11');
    await analysisOf(4, []);
    // At each window size: a move tried, analysed, its stone and ghost in the
    // window, and back to the game.
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await page.evaluate(() => window.scrollTo(0, 0));
      await clickCell(x2, y2);
      const t = await analysisOf(4, [[x2, y2]], (a) => Array.isArray(a.cell));
      await page.waitForSelector(`#analysis-stone[data-x="${t.analysis.cell[0]}"][data-y="${t.analysis.cell[1]}"]`);
      for (const part of ['#board circle.stone.tried', '#analysis-stone', '#analysis-text']) {
        const b = await H.boxOf(part);
        assert.ok(
          b.top >= 0 && b.bottom <= b.height && b.right <= b.width,
          `${width}x${height}: ${part} in the window`,
        );
      }
      await page.screenshot({ path: path.join(outDir, `e2e-variation-${width}x${height}.png`) });
      await page.click('#variation-exit');
      assert.deepEqual(await stonesOnPage(), shown);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    // Stones of the variation never reached the game.
    assert.deepEqual(plain((await serverState()).moves), plain(game.moves));
    // A stone on a taken cell is refused on the page.
    await clickCell(shown[0].x, shown[0].y);
    assert.match(await errorShown(), /is taken/);

    // Switched off: it stops, its line goes.
    await page.fill('#analyse-limit', '30');
    await page.dispatchEvent('#analyse-limit', 'change');
    await analysisOf(4, [], (a) => a.running && a.limitMs === 30000);
    await page.uncheck('#analyse');
    await waitFor('the analysis stopped', async () => {
      const a = (await serverState()).analysis;
      return !a || !a.running;
    });
    await page.waitForSelector('#analysis-text', { state: 'hidden' });
    // Without analysis a click on the loaded game is refused as before.
    await clickCell(x1, y1);
    assert.match(await errorShown(), /earlier position|Continue/);

    // On again, then the tab goes: it stops.
    await page.check('#analyse');
    await analysisOf(4, [], (a) => a.running && a.limitMs === 30000);
    const other = await h.browser.newPage();
    await page.close();
    h.page = other;
    await waitFor('the analysis stopped with its tab', async () => !(await serverState()).analysis.running, 5000);
  },
);

scenario('live-new-game', 'live analysis starts over for a new game and follows its moves', async ({ page }) => {
  await page.fill('#analyse-limit', '1');
  await page.check('#analyse');
  await H.newGame({ size: 15, turn: H.TURN_S, mode: 'black' });
  await settle('a new game', (t) => t.moves.length === 0 && H.myTurn(t));
  await analysisOf(0, [], (a) => Array.isArray(a.cell));
  await clickCell(7, 7);
  // The person's move and the brain's reply: the analysis follows the game.
  const s = await settle('the reply', (t) => t.moves.length === 2 && H.myTurn(t));
  await analysisOf(2, [], (a) => Array.isArray(a.cell));
  await page.waitForSelector('#analysis-stone');
  assert.equal(s.moves.length, 2);
  // In a game being played a click plays, it tries no move.
  const [x, y] = freeCellNearCentre(s);
  await clickCell(x, y);
  await settle('the next reply', (t) => t.moves.length === 4 && H.myTurn(t));
  assert.equal(await page.$$eval('#board circle.stone.tried', (cs) => cs.length), 0);
});
