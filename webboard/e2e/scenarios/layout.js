// Scenarios of the page's layout: a long game at the three window sizes,
// the notation of cells.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const H = require('../harness.js');
const { outDir, settle, serverState, waitFor, boxOf, letterName, longGame, longPsq, scenario } = H;

// Whether the move list's entry k (from 1) shows wholly inside the list's box,
// and whether the list and its entries hold their text without cutting it.
function moveListView(p, k) {
  return p.$eval(
    '#move-list',
    (list, k) => {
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
    },
    k,
  );
}

scenario(
  'long-game',
  'a long game: the move list scrolls to its newest move, and the board fits the window at 1366x768, 800x600 and a phone',
  async ({ page }) => {
    await page.setInputFiles('#load-file', { name: 'long.psq', mimeType: 'text/plain', buffer: Buffer.from(longPsq) });
    const s = await settle('the long game', (t) => t.paused && t.moves.length === longGame.length);
    assert.deepEqual(
      s.moves.map((m) => [m.x, m.y]),
      longGame.map((m) => [m.x, m.y]),
    );
    const n = longGame.length;
    for (const [width, height] of [
      [1366, 768],
      [800, 600],
      [390, 844],
    ]) {
      const where = `${width}x${height}`;
      await page.setViewportSize({ width, height });
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(outDir, `e2e-${where}.png`) });
      // The board, the status line above it and the stepper below lie in the window.
      const board = await boxOf('#board');
      assert.ok(
        board.left >= 0 && board.right <= board.width,
        `${where}: the board fits the window's width (${JSON.stringify(board)})`,
      );
      assert.ok(board.bottom - board.top > 0.9 * Math.min(board.right - board.left, 300), `${where}: a square board`);
      assert.ok(
        await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth),
        `${where}: no sideways scrolling`,
      );
      for (const part of ['#status', '#board', '#step-label']) {
        const b = await boxOf(part);
        assert.ok(
          b.top >= 0 && b.bottom <= b.height,
          `${where}: ${part} fits the window's height (${JSON.stringify(b)})`,
        );
      }
      // The latest move is in the list's view, the list scrolls, and nothing spills or is cut.
      await page.locator('#move-list').scrollIntoViewIfNeeded();
      const list = await moveListView(page, n);
      assert.equal(list.count, n);
      assert.ok(list.shown, `${where}: move ${n} shows in the list`);
      assert.ok(
        list.scrolls && !list.wide && !list.cut,
        `${where}: the list scrolls down, not sideways, and cuts no entry (${JSON.stringify(list)})`,
      );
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
  },
);

scenario(
  'notation',
  'cells are named h8 or 7,7 as chosen, on the board, in the move list and in messages, and the choice is kept',
  async ({ page }) => {
    await page.setInputFiles('#load-file', { name: 'long.psq', mimeType: 'text/plain', buffer: Buffer.from(longPsq) });
    const s = await settle('the long game', (t) => t.paused && t.moves.length === longGame.length);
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
    const at = (text) =>
      page.$eval(
        '#board .coords',
        (g, text) => {
          const t = Array.from(g.children).find((c) => c.textContent === text);
          return [Number(t.getAttribute('x')), Number(t.getAttribute('y'))];
        },
        text,
      );
    assert.ok((await at('1'))[1] > (await at('15'))[1], 'row 1 lies below row 15');
    assert.ok((await at('a'))[0] < (await at('o'))[0], 'column a lies left of column o');

    // The protocol's numbers from 0.
    await page.selectOption('#notation', 'numbers');
    // The server names cells in its messages as the page does.
    await waitFor('the server told the notation', async () => (await serverState()).notation === 'numbers');
    shown = await labels();
    for (const name of ['0', '7', '14']) assert.ok(shown.includes(name), `label ${name} in ${shown}`);
    assert.ok(!shown.includes('a') && !shown.includes('15'));
    assert.match(await entry(centre), new RegExp(`^${centre}\\. 7,7 `));
    // Kept over a reload.
    await page.reload();
    await page.waitForSelector('#connection.live', { timeout: 10000 });
    await settle('the page back after the reload', (t) => t.moves.length === s.moves.length);
    assert.equal(await page.inputValue('#notation'), 'numbers');
    assert.match(await entry(centre), new RegExp(`^${centre}\\. 7,7 `));
    await page.selectOption('#notation', 'letters');
    await waitFor('the server told the notation', async () => (await serverState()).notation === 'letters');
    assert.match(await entry(centre), new RegExp(`^${centre}\\. h8 `));
  },
);
