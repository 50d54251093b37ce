// The page's shared state, in one object every module imports, and the one
// way a change reaches the screen: modules change `ui` and call refresh();
// app.js registers the renderer. The server is the authority on every rule:
// `ui.state` is the last State it sent.

export const WIN_SCORE = 1000000; // scores beyond this are proven wins or losses
export const TURN_MIN_S = 0.1;
export const TURN_MAX_S = 60; // the server's range for the time per move
export const COLUMNS = 'abcdefghijklmnopqrst';
export const SIDE = { 1: 'Black', 2: 'White' };

export const $ = (id) => document.getElementById(id);

export const ui = {
  state: null, // last State from the server
  view: null, // moves shown while stepping; null follows the game
  thinkingSince: null, // performance.now() at which the brain began
  openings: [],
  busy: false, // a request is on its way: no double clicks
  serverDown: false, // the last request found no server
  notation: 'letters', // 'letters' (h8) or 'numbers' (7,7)
  noticeShown: null, // the server notice last shown
  editing: null, // setting up a position: {stones: Map "x,y" -> side}
  // Moves tried from the position shown, apart from the game's:
  // {from: K, moves: [{x, y, side}]}, the game's first K moves under them.
  variation: null,
  analysing: false, // the Analyse switch is on in this tab
  formSynced: false, // the form was set from the game once
  revealReview: false, // bring the review's progress into view once it shows
};

// Listeners by event: 'render' (draw everything), 'connection' (the link to
// the server changed), 'state' (a new State arrived: (state, previous)).
const listeners = { render: [], connection: [], state: [] };

export function on(event, fn) {
  listeners[event].push(fn);
}

function emit(event, ...args) {
  for (const fn of listeners[event]) fn(...args);
}

export function refresh() {
  if (ui.state) emit('render');
}

export function setServerDown(down) {
  if (down === ui.serverDown) return;
  ui.serverDown = down;
  emit('connection');
}

export function samePrefix(a, b, n) {
  if (a.length < n || b.length < n) return false;
  for (let i = 0; i < n; i++) if (a[i].x !== b[i].x || a[i].y !== b[i].y) return false;
  return true;
}

// Takes a State from the server unless an as new one is shown already (force:
// whatever its version, as after a reconnection to a restarted server).
export function applyState(s, force) {
  if (!s || typeof s.version !== 'number') return;
  const previous = ui.state;
  if (previous && !force && s.version <= previous.version) return;
  ui.state = s;
  // Stepping back stays put while the same game goes on (a watched game
  // keeps playing); a new game, a load or a take-back ends it.
  const view = ui.view;
  if (
    view !== null &&
    !(previous && previous.size === s.size && s.moves.length >= view && samePrefix(previous.moves, s.moves, view))
  ) {
    ui.view = null;
  }
  if (ui.view !== null && ui.view >= s.moves.length) ui.view = null;
  // A variation stays while the game keeps the moves it grew from.
  const v = ui.variation;
  if (v && !(previous && previous.size === s.size && samePrefix(previous.moves, s.moves, v.from))) ui.variation = null;
  if (s.thinking) {
    const since = performance.now() - (s.thinking.elapsedMs || 0);
    // Keep the running timer when the same brain is still on the same move.
    if (!(
      previous &&
      previous.thinking &&
      previous.thinking.side === s.thinking.side &&
      previous.moves.length === s.moves.length &&
      ui.thinkingSince !== null
    )) {
      ui.thinkingSince = since;
    }
  } else {
    ui.thinkingSince = null;
  }
  emit('state', s, previous);
  refresh();
}

// The moves of the position shown: the game's up to the move shown, then
// the variation's.
export function shownMoves() {
  if (!ui.state) return [];
  const v = ui.variation;
  if (v) return ui.state.moves.slice(0, v.from).concat(v.moves);
  return ui.view === null ? ui.state.moves : ui.state.moves.slice(0, ui.view);
}

// The number of the game's moves in the position shown (under a variation:
// those it grew from).
export function shownCount() {
  if (ui.variation) return ui.variation.from;
  return ui.view === null ? ui.state.moves.length : ui.view;
}

// The variation's cells, [[x, y], ...] ([] when none).
export function variationCells() {
  return ui.variation ? ui.variation.moves.map((m) => [m.x, m.y]) : [];
}

// The review whose marks show: the last finished one while a new one runs.
export function shownReview() {
  const s = ui.state;
  if (!s) return null;
  if (s.review && s.review.running && s.lastReview) return s.lastReview;
  return s.review || null;
}

// The reviewed move k (1-based), or null.
export function reviewed(k) {
  const r = shownReview();
  if (!r || !Array.isArray(r.moves)) return null;
  return r.moves.find((m) => m.move === k) || null;
}

// A cell's name in the notation chosen: h8 (columns from the left, rows from
// the bottom, both from 1) or 7,7 (the protocol's, both from 0 at the top left).
export function cellName(x, y, size = ui.state.size) {
  return ui.notation === 'letters' ? COLUMNS[x] + String(size - y) : `${x},${y}`;
}

export function formatScore(score) {
  if (typeof score !== 'number') return '–';
  if (score >= WIN_SCORE) return 'win';
  if (score <= -WIN_SCORE) return 'loss';
  return String(score);
}
