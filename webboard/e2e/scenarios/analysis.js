// Scenarios of analysis: a position set up, the hint, reviews.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const H = require('../harness.js');
const { h, outDir, TURN_S, SIZES, serverState, waitFor, stonesOnPage, plain, settle, clickCell, errorShown } = H;
const { boxOf, letterName, newGame, download, longGame, longPsq, watchErrors, docShot, scenario } = H;

const BLUNDER_GAME = '15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n10,8\n7,8\n10,9\n2,2\n10,7\n';

// Screenshots at each size; the panel (which scrolls on its own) scrolled to
// the part named, as a person who just used it sees it.
async function shotAtSizes(name, part) {
  const page = h.page;
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => window.scrollTo(0, 0));
    if (part) await page.locator(part).scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(outDir, `e2e-${name}-${width}x${height}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

scenario(
  'setup-hint',
  'a position set up on the page: an impossible one refused with the reason, a hint for it, play from it',
  async ({ page }) => {
    await newGame({ size: 15, turn: TURN_S, mode: 'black' });
    await settle('a new game', (t) => t.moves.length === 0 && t.human === 1);
    await page.click('#edit');
    assert.ok(await page.isVisible('#edit-bar'));
    assert.ok(!(await page.isVisible('#step-label')), 'the stepper gives way to the edit bar');
    // One click black, two white, three empty.
    await clickCell(7, 7);
    await clickCell(8, 8);
    await clickCell(8, 8);
    await clickCell(6, 6);
    await clickCell(6, 6);
    await clickCell(6, 6);
    assert.deepEqual(await stonesOnPage(), [
      { x: 7, y: 7, side: 1 },
      { x: 8, y: 8, side: 2 },
    ]);
    assert.equal(await page.inputValue('#edit-to-move'), '1', 'as many black as white: Black to move');
    // Two white stones to one black: refused, the edit stays open.
    await clickCell(9, 9);
    await clickCell(9, 9);
    await page.click('#edit-done');
    assert.match(
      await waitFor('the position refused', errorShown, 10000),
      /White has more stones than Black \(1 black, 2 white\)/,
    );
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
    for (const [x, y] of [
      [5, 7],
      [6, 7],
      [7, 7],
    ])
      await clickCell(x, y);
    for (const [x, y] of [
      [0, 0],
      [14, 0],
      [0, 14],
    ]) {
      await clickCell(x, y);
      await clickCell(x, y);
    }
    await docShot('board-edit', 1366, 768);
    await page.click('#edit-done');
    let s = await settle('the position set up', (t) => t.setup === 6 && t.paused);
    assert.ok(!(await page.isVisible('#edit-bar')));
    assert.match(await page.textContent('#status'), /^Position set up, Black to move/);
    assert.deepEqual(
      plain(s.moves).map((m) => m.side),
      [1, 2, 1, 2, 1, 2],
      'Black and White in turn',
    );

    // The hint: a marked ghost stone where the brain would play, its figures, its verdict.
    await page.click('#hint');
    s = await waitFor('the hint', async () => {
      const t = await serverState();
      return t.hint && !t.hint.running && t;
    });
    assert.deepEqual(s.moves.length, 6, 'the hint did not change the game');
    const [hx, hy] = s.hint.cell;
    assert.ok(
      [
        [4, 7],
        [8, 7],
      ].some(([x, y]) => x === hx && y === hy),
      `the open four: ${s.hint.cell}`,
    );
    await page.waitForSelector(`#hint-stone[data-x="${hx}"][data-y="${hy}"]`);
    const text = await page.textContent('#hint-text');
    assert.match(
      text,
      new RegExp(
        `^Hint for Black: ${letterName(hx, hy, 15)} — depth \\d+, score win, \\d+ ms\\. Black wins by force\\.$`,
      ),
    );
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
    s = await settle("the brain's move from the set-up position", (t) => t.moves.length === 7 && !t.thinking);
    assert.equal(s.moves[6].side, 1);
    assert.match(await page.textContent('#move-list li:first-child'), /^1\. f8 set up$/);
  },
);

scenario('review-cancel', 'a long review shows its progress at every size and stops on Cancel', async ({ page }) => {
  await page.setInputFiles('#load-file', { name: 'long.psq', mimeType: 'text/plain', buffer: Buffer.from(longPsq) });
  await settle('the long game', (t) => t.paused && t.moves.length === longGame.length);
  await page.fill('#review-time', '0.5');
  await page.fill('#review-processes', '1');
  await page.click('#review');
  await page.waitForSelector('#review-progress-box:not([hidden])', { timeout: 5000 });
  assert.match(
    await page.textContent('#review-progress-text'),
    /^\d+ of 41 positions, about \d+ s left \(1 process\)$/,
  );
  await shotAtSizes('review-progress', '#review-progress-box');
  await page.click('#review-cancel');
  const s = await waitFor('the review stopped', async () => {
    const t = await serverState();
    return t.review && !t.review.running && t;
  });
  assert.ok(s.review.cancelled && s.review.done < 41, `stopped early: ${s.review.done} of 41`);
  await page.waitForFunction(() =>
    /^Review cancelled after \d+ positions/.test(document.getElementById('review-summary').textContent),
  );
  assert.ok(await page.isHidden('#review-progress-box'));
});

scenario(
  'review',
  'a review: seen in every tab, the blunder marked in the list and on the graph, played and preferred side by side, CSV and saved comments',
  async ({ page }) => {
    await page.setInputFiles('#load-file', {
      name: 'blunder.txt',
      mimeType: 'text/plain',
      buffer: Buffer.from(BLUNDER_GAME),
    });
    await settle('the blunder game', (t) => t.paused && t.moves.length === 11);
    const other = await page.context().newPage();
    watchErrors(other, ' (other)');
    await other.goto(h.base);
    await page.fill('#review-time', '0.5');
    await page.fill('#review-processes', '1');
    await page.click('#review');
    // The progress bar while it runs, in this tab and the other.
    await page.waitForSelector('#review-progress-box:not([hidden])', { timeout: 5000 });
    const s = await waitFor('the review', async () => {
      const t = await serverState();
      return t.review && !t.review.running && t;
    });
    assert.equal(s.review.total, 12);
    assert.equal(s.review.processes, 1);
    for (const p of [other, page])
      await p.waitForFunction(() =>
        /^Review of .*White 1 blunder/.test(document.getElementById('review-summary').textContent),
      );
    await other.close();
    assert.ok(await page.isHidden('#review-progress-box'));
    assert.match(
      await page.textContent('#review-summary'),
      /^Review of 12 positions, 0\.5 s a position, \d+\.\d s in all: Black 0 blunders, 0 mistakes; White 1 blunder, 0 mistakes \(marked in the list/,
    );
    assert.deepEqual(s.review.summary, { black: { blunders: 0, mistakes: 0 }, white: { blunders: 1, mistakes: 0 } });
    // Each reviewed move's depth in the list, as the server has it.
    const depths = await page.$$eval('#move-list li', (ls) => ls.map((l) => Number(l.dataset.depth)));
    assert.deepEqual(
      depths,
      s.review.moves.map((m) => m.depth),
    );
    // The empty board and a won position are answered at once; the others are searched.
    assert.ok(
      depths.slice(1, -1).every((d) => d > 1),
      `searched deeper than one level: ${depths}`,
    );
    assert.match(await page.textContent('#move-list li:nth-child(3)'), new RegExp(`d${depths[2]}$`));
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
    const CELL = 40; // the page's SVG units between lines
    assert.deepEqual(await at('#preferred-stone'), [bx * CELL, by * CELL]);
    assert.deepEqual(await at('.played-ring'), [2 * CELL, 2 * CELL]);
    assert.match(
      await page.textContent('#status'),
      new RegExp(`White played c13 \\(a blunder\\); the brain preferred ${name}\\. Score -?\\d+ → loss\\.`),
    );
    await shotAtSizes('review', '#review-summary');
    await docShot('board-review', 1366, 768);
    // On a phone too, the blunder's ring stays clear of the graph's labels (its top 14 px).
    await page.setViewportSize({ width: 390, height: 844 });
    const ringInLabels = await page.$eval('#graph', (c) => {
      const rows = Math.round(14 * (window.devicePixelRatio || 1));
      const d = c.getContext('2d').getImageData(0, 0, c.width, rows).data;
      for (let i = 0; i < d.length; i += 4) if (d[i] === 0xb3 && d[i + 1] === 0x26 && d[i + 2] === 0x1e) return true;
      return false;
    });
    assert.ok(!ringInLabels, "the blunder's ring is clear of the graph's labels");
    await page.setViewportSize({ width: 1280, height: 800 });
    // Downloads: the CSV, and the move list with its comment column.
    const csv = await download('#review-csv');
    assert.equal(csv.name, 'tarvo-review.csv');
    assert.match(csv.text.split('\n')[10], new RegExp(`^10,White,c13,${name},-?\\d+,loss,blunder,${depths[9]}$`));
    const list = await download('#save-moves');
    assert.match(list.text.split('\n')[9], new RegExp(`^2,2 # blunder, brain: ${name}, score -?\\d+ -> loss$`));
    await page.click('#step-last');

    // A new review: the last one stays shown while it runs, and when it is cancelled.
    await page.fill('#review-time', '2');
    await page.click('#review');
    await page.waitForSelector('#review-progress-box:not([hidden])', { timeout: 5000 });
    assert.match(
      await page.textContent('#review-summary'),
      /a new one runs\): Black 0 blunders, 0 mistakes; White 1 blunder/,
    );
    assert.equal(await page.getAttribute('#move-list li:nth-child(10)', 'data-mark'), 'blunder');
    await page.click('#review-cancel');
    await waitFor('the new review stopped', async () => {
      const t = await serverState();
      return t.review && !t.review.running && t;
    });
    await page.waitForSelector('#review-progress-box', { state: 'hidden' });
    assert.match(await page.textContent('#review-summary'), /^Review of 12 positions, 0\.5 s a position/);
    assert.equal(await page.getAttribute('#move-list li:nth-child(10)', 'data-mark'), 'blunder');
  },
);
