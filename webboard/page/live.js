// Live analysis and variations. With the Analyse switch on, the server's
// analysis brain searches the position shown with growing time per step, up
// to the limit chosen; the page asks again at once whenever the position shown
// changes (a step, a move, an undo, a load, a variation's stone), and stops it
// when switched off, when the tab goes, or while a position is set up. A click
// on the board of a finished or paused game while analysing tries a move: a
// variation of the page's own, the game's moves kept under it.
import { $, ui, refresh, shownMoves, shownCount, variationCells, cellName, formatScore, SIDE } from './store.js';
import { api, showError } from './requests.js';

const LIMIT_MIN_S = 0.5;
const LIMIT_MAX_S = 60; // the server's range for the longest step

let asked = null; // the position this tab last asked to analyse, as a key
let askedAt = 0; // the version of the state it was asked in

// The position shown, as the analysis names it: {move, variation}.
function shownPosition() {
  return { move: shownCount(), variation: variationCells() };
}

function keyOf(s, position) {
  const game = s.moves.slice(0, position.move).map((m) => m.x + ',' + m.y);
  return `${s.size}|${game.join(' ')}|${JSON.stringify(position.variation)}`;
}

// The state's analysis when it is of the position shown, else null; once
// stopped, only while this tab's switch is on.
export function shownAnalysis() {
  const a = ui.state && ui.state.analysis;
  if (!a || !(a.running || ui.analysing)) return null;
  const p = shownPosition();
  return a.move === p.move && JSON.stringify(a.variation || []) === JSON.stringify(p.variation) ? a : null;
}

// The longest step in ms, or null (and a message) out of range.
function limitMs() {
  const secs = Number($('analyse-limit').value);
  if (!(secs >= LIMIT_MIN_S && secs <= LIMIT_MAX_S)) {
    showError(`The analysis limit is in seconds: give a number from ${LIMIT_MIN_S} to ${LIMIT_MAX_S}.`);
    return null;
  }
  return Math.round(secs * 1000);
}

// After each render: asks for the position shown when it is not the one asked.
export function follow() {
  const s = ui.state;
  if (!ui.analysing || !s) return;
  if (ui.editing) {
    if (asked !== null) stop();
    return;
  }
  const position = shownPosition();
  const key = keyOf(s, position) + '|' + $('analyse-limit').value;
  // Asked already, unless the server dropped it since (a new game under it).
  if (key === asked && !(s.analysis === null && s.version > askedAt)) return;
  const ms = limitMs();
  if (ms === null) {
    switchOff();
    return;
  }
  asked = key;
  askedAt = s.version;
  api('POST', 'api/analyse', { ...position, limitMs: ms }).catch((e) => showError(e.message));
}

function stop() {
  asked = null;
  api('POST', 'api/analyse/stop').catch(() => {});
}

function switchOff() {
  ui.analysing = false;
  $('analyse').checked = false;
  stop();
  refresh();
}

export function toggle(on) {
  if (!on) {
    switchOff();
    return;
  }
  ui.analysing = true;
  asked = null;
  refresh();
}

// The limit changed: a new search with it, when analysing.
export function limitChanged() {
  if (ui.analysing) refresh();
}

// A tab that goes takes its analysis with it.
export function stopOnLeave() {
  window.addEventListener('pagehide', () => {
    if (!ui.analysing) return;
    fetch('api/analyse/stop', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
      keepalive: true,
    }).catch(() => {});
  });
}

// Whether a click on the board tries a move: analysing a game that is over,
// loaded or paused, whatever move is shown.
export function tries() {
  const s = ui.state;
  return ui.analysing && !!s && (s.over || s.paused || !!s.watchPaused);
}

// The side to move in the position shown.
function sideToMove() {
  const moves = shownMoves();
  if (moves.length) return 3 - moves[moves.length - 1].side;
  return ui.state.toMove || 1;
}

// A move tried on a free cell of the position shown.
export function tryMove(x, y, free) {
  if (!free) {
    showError(`The cell ${cellName(x, y)} is taken.`);
    return;
  }
  if (!ui.variation) ui.variation = { from: shownCount(), moves: [] };
  ui.variation.moves.push({ x, y, side: sideToMove() });
  refresh();
}

// Back to the game's move the variation grew from.
export function leaveVariation() {
  ui.variation = null;
  refresh();
}

// "Analysis for Black: h9 — depth 12, score 120; 2 s of up to 8 s, deepening…"
export function analysisText(a) {
  const who = `Analysis for ${SIDE[a.side]}`;
  if (a.error) return `${who}: ${a.error}`;
  if (!Array.isArray(a.cell)) return `${who}: the brain thinks…`;
  const st = a.status;
  const figures = st ? ` — depth ${st.depth}, score ${formatScore(st.score)}` : '';
  const step = `${a.stepMs / 1000} s of up to ${a.limitMs / 1000} s`;
  return `${who}: ${cellName(...a.cell)}${figures}; ${step}` + (a.running ? ', deepening…' : ', done.');
}
