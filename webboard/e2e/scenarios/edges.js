// Scenarios of the page's rough edges: what acts while editing, the board
// size of an edit, loaded games' results, the form following the game, a
// hint for an earlier position, feedback in view on a phone, a board that
// keeps its size, readable coordinates, messages clear of the rows.
'use strict';

const assert = require('node:assert/strict');
const H = require('../harness.js');
const { h, SIZES, TURN_S, serverState, waitFor, stonesOnPage, settle, myTurn, clickCell, freeCellNearCentre } = H;
const { boxOf, newGame, watchErrors, errorShown, scenario } = H;

// A new 15x15 game, the person Black, `pairs` moves of each side played.
async function personGame(page, pairs, turn = TURN_S) {
  await newGame({ size: 15, turn, mode: 'black' }, page);
  let s = await settle('a new game', (t) => t.size === 15 && t.moves.length === 0 && myTurn(t), 20000, page);
  for (let k = 1; k <= pairs; k++) {
    await clickCell(...freeCellNearCentre(s), page);
    s = await settle(`the reply to move ${k}`, (t) => t.moves.length === 2 * k && myTurn(t), 20000, page);
  }
  return s;
}

function hintDone() {
  return waitFor('the hint', async () => {
    const t = await serverState();
    return t.hint && !t.hint.running && Array.isArray(t.hint.cell) && t;
  });
}

// Whether an element lies wholly in the window as it is scrolled.
async function inView(page, selector) {
  const b = await boxOf(selector, page);
  return b.top >= 0 && b.bottom <= b.height && b.left >= 0 && b.right <= b.width;
}

scenario(
  'edit-mode',
  "while editing only the edit's controls act, the hint goes, and the board has the size chosen",
  async ({ page }) => {
    const before = await personGame(page, 2);
    await page.click('#hint');
    await hintDone();
    await page.waitForSelector('#hint-stone');
    await page.click('#edit');
    for (const id of ['undo', 'swap', 'continue', 'new-game', 'load-file', 'hint', 'review', 'edit', 'analyse']) {
      assert.ok(await page.isDisabled('#' + id), `#${id} is disabled while editing`);
    }
    assert.ok(await page.isHidden('#hint-text'), "the hint's line goes under the edit board");
    assert.equal(await page.$('#hint-stone'), null);
    // A click on a move of the list does nothing either.
    await page.click('#move-list li:first-child');
    assert.ok(await page.isVisible('#edit-bar'));
    await page.click('#edit-cancel');
    const s = await serverState();
    assert.deepEqual(H.plain(s.moves), H.plain(before.moves), 'the game behind the edit is as it was');

    // The size chosen in the form: 20x20, from an empty board.
    await page.selectOption('#size', '20');
    await page.click('#edit');
    assert.equal(await page.$$eval('#board .grid line', (ls) => ls.length), 2 * 20);
    assert.match(await page.textContent('#status'), /^Setting up a 20×20 position: 0 black, 0 white/);
    await clickCell(10, 10);
    await page.click('#edit-done');
    const t = await settle('the 20x20 position', (u) => u.size === 20 && u.setup === 1);
    assert.deepEqual(H.plain(t.moves), [{ x: 10, y: 10, side: 1 }]);
  },
);

// Black's five on row 7 (h8 to l8), White on the top row.
const FIVE = '15x15\n7,7\n0,0\n8,7\n0,2\n9,7\n0,4\n10,7\n0,6\n11,7\n';

scenario(
  'loaded-result',
  'a loaded finished game names the winning side, never "You win", and Undo is off on a finished game',
  async ({ page }) => {
    await page.setInputFiles('#load-file', { name: 'five.txt', mimeType: 'text/plain', buffer: Buffer.from(FIVE) });
    const s = await settle('the loaded five', (t) => t.moves.length === 9 && t.over);
    const status = await page.textContent('#status');
    assert.match(status, /^Game over — Black wins/);
    assert.doesNotMatch(status, /You win/);
    assert.ok(status.includes(s.result.text), status);
    assert.ok(await page.isDisabled('#undo'), 'no undo on a finished game');
  },
);

scenario('form-follows', 'the form follows the game shown, also when another tab changes it', async ({ page }) => {
  const other = await page.context().newPage();
  watchErrors(other, ' (other)');
  await other.goto(h.base);
  await other.waitForSelector('#connection.live');
  await newGame({ size: 20, turn: '0.5', mode: 'white' });
  await settle('the 20x20 game', (t) => t.size === 20 && t.mode === 'white');
  await waitFor(
    "the other tab's form",
    async () =>
      (await other.inputValue('#size')) === '20' &&
      (await other.inputValue('#mode')) === 'white' &&
      (await other.inputValue('#turn')) === '0.5',
  );
  // A loaded 15x15 game: the form says 15 again.
  await page.setInputFiles('#load-file', { name: 'five.txt', mimeType: 'text/plain', buffer: Buffer.from(FIVE) });
  await settle('the loaded game', (t) => t.size === 15);
  await waitFor('the form at 15', async () => (await page.inputValue('#size')) === '15');
  await other.close();
});

scenario(
  'hint-earlier',
  'a hint asked while the brain thinks says it is for the earlier move, and shows it on a click; the board keeps its size',
  async ({ page }) => {
    // Three seconds a move, so that a slow page (a sanitizer build's brain on
    // two cores) still asks while the brain thinks.
    await newGame({ size: 15, turn: '3', mode: 'black' });
    await settle('a new game', (t) => t.moves.length === 0 && myTurn(t));
    const sizes = {};
    for (const [width, height] of SIZES.slice(0, 2)) {
      await page.setViewportSize({ width, height });
      sizes[width] = await boxOf('#board');
    }
    await clickCell(7, 7);
    await waitFor('the brain thinking', async () => {
      const t = await serverState();
      return t.moves.length === 1 && t.thinking;
    });
    await page.click('#hint');
    const s = await waitFor('the hint and the reply', async () => {
      const t = await serverState();
      return t.moves.length === 2 && t.hint && !t.hint.running && !t.thinking && t;
    });
    assert.equal(s.hint.move, 1, 'the hint was for the position after move 1');
    await page.waitForSelector('#hint-show');
    assert.match(await page.textContent('#hint-text'), /It is for the position after move 1\.\s*Show move 1$/);
    assert.equal(await page.$('#hint-stone'), null, 'no ghost stone on the position after move 2');
    // The hint's line and a status line of two lines leave the board as it was.
    for (const [width] of SIZES.slice(0, 2)) {
      await page.setViewportSize({ width, height: SIZES.find((z) => z[0] === width)[1] });
      assert.deepEqual(await boxOf('#board'), sizes[width], `${width}: the board kept its size`);
    }
    await page.click('#hint-show');
    assert.equal(await page.textContent('#step-label'), 'move 1 of 2');
    await page.waitForSelector(`#hint-stone[data-x="${s.hint.cell[0]}"][data-y="${s.hint.cell[1]}"]`);
  },
);

scenario(
  'phone',
  'on a phone the feedback of Hint and Review comes into view; the coordinates are readable',
  async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await personGame(page, 2);
    // The coordinates: letters of at least 12 px on the screen.
    const label = await page.$eval('#board .coords text', (t) => {
      const scale = t.getScreenCTM().a;
      return parseFloat(getComputedStyle(t).fontSize) * scale;
    });
    assert.ok(label >= 12, `coordinates of ${label.toFixed(1)} px`);
    // The Hint button lies below the board: after it, the board is in view.
    await page.locator('#hint').scrollIntoViewIfNeeded();
    await page.click('#hint');
    await hintDone();
    await page.waitForSelector('#hint-stone');
    assert.ok(await inView(page, '#hint-stone'), 'the hint stone is in view');
    assert.ok(await inView(page, '#hint-text'), "the hint's line is in view");
    // Review at the bottom of the window: its progress comes into view.
    await page.fill('#review-time', '1');
    await page.fill('#review-processes', '1');
    await page.evaluate(() => {
      const b = document.getElementById('review').getBoundingClientRect();
      window.scrollBy(0, b.bottom - innerHeight + 2);
    });
    await page.click('#review');
    await page.waitForSelector('#review-progress-box:not([hidden])', { timeout: 5000 });
    // The page scrolls once the box shows, which may be a moment after.
    const shown = await page
      .waitForFunction(
        () => {
          const r = document.getElementById('review-progress-box').getBoundingClientRect();
          return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
        },
        null,
        { timeout: 2000 },
      )
      .then(() => true)
      .catch(() => false);
    assert.ok(shown && (await inView(page, '#review-progress-box')), 'the progress is in view');
    await page.click('#review-cancel');
  },
);

scenario('messages-clear', "messages lie clear of the board's rows at every size", async ({ page }) => {
  await personGame(page, 1);
  const bad = { name: 'not-a-game.psq', mimeType: 'text/plain', buffer: Buffer.from('no game here\n') };
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.setInputFiles('#load-file', bad);
    await waitFor('the message', () => errorShown(), 10000);
    const box = await boxOf('#error');
    const firstRow = await page.$eval('#board .grid line', (l) => l.getBoundingClientRect().top);
    assert.ok(
      box.bottom <= firstRow,
      `${width}x${height}: the message (bottom ${box.bottom}) ends above the top row (${firstRow})`,
    );
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('End');
  }
  assert.equal((await stonesOnPage()).length, 2);
});
