// Scenarios of many tabs and of the event stream: tabs of one browser share
// one stream; a refused stream falls back to polling.
'use strict';

const assert = require('node:assert/strict');
const H = require('../harness.js');
const { h, TURN_S, serverState, waitFor, settle, myTurn, clickCell, freeCellNearCentre, errorShown } = H;
const { newGame, watchErrors, scenario } = H;

// Whether the page holds an open event stream of its own.
function holdsStream(p) {
  return p.$eval('#connection', (c) => c.dataset.stream === 'own');
}

scenario(
  'ten-tabs',
  'ten tabs of one browser all follow the game and can act; one of them holds the event stream',
  async ({ page }) => {
    await newGame({ size: 15, turn: TURN_S, mode: 'black' });
    await settle('a new game for ten tabs', (t) => t.size === 15 && t.moves.length === 0 && t.human === 1);
    const tabs = [page];
    for (let i = 1; i < 10; i++) {
      const tab = await page.context().newPage();
      watchErrors(tab, ` (tab ${i})`);
      await tab.goto(h.base, { timeout: 15000 });
      tabs.push(tab);
    }
    for (const tab of tabs) await tab.waitForSelector('#connection.live', { timeout: 10000 });
    const streams = await Promise.all(tabs.map(holdsStream));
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
  },
);

scenario(
  'refused-stream',
  'a refused event stream falls back to polling and is asked for again; the stream passes on when its tab closes',
  async () => {
    await newGame({ size: 15, turn: TURN_S, mode: 'black' });
    await settle('a new game', (t) => t.moves.length === 0 && myTurn(t));
    // A browser of its own, whose first two streams the server refuses (as it
    // does beyond its cap).
    const context = await h.browser.newContext({ viewport: { width: 1280, height: 800 } });
    let refused = 0;
    await context.route('**/api/events', (route) => {
      if (refused === 2) return route.fallback();
      refused++;
      return route.fulfill({
        status: 503,
        contentType: 'application/json',
        body: '{"error":"too many event streams"}',
      });
    });
    const a = await context.newPage();
    watchErrors(a, ' (a)');
    await a.goto(h.base);
    await a.waitForSelector('#connection.poll', { timeout: 10000 });
    // It follows the game by polling meanwhile.
    let s = await serverState();
    assert.ok(myTurn(s));
    await clickCell(...freeCellNearCentre(s));
    const n = s.moves.length;
    s = await settle('the move, on the polling tab', (t) => t.moves.length === n + 2 && myTurn(t), 10000, a);
    assert.equal(await holdsStream(a), false, 'no stream open while refused');
    // Asked for again a few seconds later, the stream comes.
    await a.waitForSelector('#connection.live', { timeout: 20000 });
    assert.equal(refused, 2);

    // A second tab follows through the first; when the first closes, it takes the stream.
    const b = await context.newPage();
    watchErrors(b, ' (b)');
    await b.goto(h.base);
    await b.waitForSelector('#connection.live', { timeout: 10000 });
    assert.equal(await holdsStream(b), false);
    await a.close();
    await waitFor('the second tab to hold the stream', () => holdsStream(b), 10000);
    await clickCell(...freeCellNearCentre(s));
    await settle('the move, on the tab that took the stream', (t) => t.moves.length === n + 4 && myTurn(t), 10000, b);
    await context.close();
  },
);
