// Analysis on the page: setting up a position stone by stone, the hint and
// the review. The server runs the brains; the page asks and shows.
import {
  $,
  ui,
  refresh,
  shownMoves,
  shownCount,
  cellName,
  formatScore,
  SIDE,
  TURN_MIN_S,
  TURN_MAX_S,
} from './store.js';
import { act, showError } from './requests.js';
import { turnMs } from './actions.js';

export function editStones() {
  return [...ui.editing.stones].map(([key, side]) => {
    const [x, y] = key.split(',').map(Number);
    return { x, y, side };
  });
}

export function editCounts() {
  let b = 0,
    w = 0;
  for (const side of ui.editing.stones.values()) {
    if (side === 1) b++;
    else w++;
  }
  return [b, w];
}

// The edit starts from the position shown, on the board size chosen in the
// form: an empty board when that is not the size shown.
export function startEdit() {
  if (!ui.state) return;
  const size = Number($('size').value) || ui.state.size;
  const stones = size === ui.state.size ? shownMoves().map((m) => [m.x + ',' + m.y, m.side]) : [];
  ui.editing = { size, stones: new Map(stones) };
  ui.view = null;
  followCounts();
  refresh();
}

// Black, then White, then empty; the side to move follows the counts.
export function cycleEdit(x, y) {
  const key = x + ',' + y;
  const stones = ui.editing.stones;
  const side = stones.get(key);
  if (side === undefined) stones.set(key, 1);
  else if (side === 1) stones.set(key, 2);
  else stones.delete(key);
  followCounts();
  refresh();
}

export function clearEdit() {
  ui.editing.stones.clear();
  followCounts();
  refresh();
}

export function cancelEdit() {
  ui.editing = null;
  refresh();
}

function followCounts() {
  const [b, w] = editCounts();
  $('edit-to-move').value = b > w ? '2' : '1';
}

export async function finishEdit() {
  const stones = editStones().map((m) => [m.x, m.y, m.side]);
  const body = {
    size: ui.editing.size,
    rule: Number($('rule').value),
    toMove: Number($('edit-to-move').value),
    stones,
  };
  // A refused position keeps the edit open, with the server's reason.
  const keep = ui.editing;
  ui.editing = null;
  if (await act('POST', 'api/setup', body)) {
    ui.view = null;
    refresh();
    return;
  }
  ui.editing = keep;
  refresh();
}

// "Hint for Black: h9 — depth 4, score 120, 205 ms."
export function hintText(h) {
  const st = h.status;
  return (
    `Hint for ${SIDE[h.side]}: ${cellName(...h.cell)}` +
    (st ? ` — depth ${st.depth}, score ${formatScore(st.score)}, ${st.timeMs} ms.` : '.')
  );
}

// Brings an element into the window when it is not wholly in it (on a
// phone, the board lies above the buttons and the progress below them).
export function bringIntoView(el) {
  const r = el.getBoundingClientRect();
  if (r.top < 0 || r.bottom > window.innerHeight) el.scrollIntoView({ block: 'nearest' });
}

export async function askHint() {
  const ms = turnMs();
  if (ms === null || !ui.state) return;
  if (!(await act('POST', 'api/hint', { move: shownCount(), turnMs: ms }))) return;
  // The status line, the board and the hint's line, from the top.
  const board = $('board-wrap').getBoundingClientRect();
  if (board.top < 0 || board.bottom > window.innerHeight) $('status').scrollIntoView({ block: 'start' });
}

export async function startReview() {
  const secs = Number($('review-time').value);
  if (!(secs >= TURN_MIN_S && secs <= TURN_MAX_S)) {
    showError(`The time per position is in seconds: give a number from ${TURN_MIN_S} to ${TURN_MAX_S}.`);
    return;
  }
  const body = { turnMs: Math.round(secs * 1000) };
  const field = $('review-processes').value.trim();
  if (field !== '') {
    const n = Number(field);
    const limits = ui.state.reviewLimits || { maxProcesses: 64 };
    if (!Number.isInteger(n) || n < 1 || n > limits.maxProcesses) {
      showError(`Processes: a whole number from 1 to ${limits.maxProcesses}, or empty for the default.`);
      return;
    }
    body.processes = n;
  }
  if (!(await act('POST', 'api/review', body))) return;
  // The event stream may show the progress before this answer or after it.
  const box = $('review-progress-box');
  if (box.hidden) ui.revealReview = true;
  else bringIntoView(box);
}
