// What the person does to the game: a click on a cell, stepping through the
// moves, a new game, continue, load and save, the notation, and the form that
// follows the game.
import { $, ui, refresh, cellName, TURN_MIN_S, TURN_MAX_S } from './store.js';
import { api, act, showError, showNotice, userAction } from './requests.js';

const NOTATION_KEY = 'tarvo-board.notation';

// The form follows the game shown, so "New game" repeats it by default: at
// load, and whenever the game's size, rule, time or mode change (a new game,
// a load, another tab's); choices not yet acted on stay otherwise.
export function syncForm(s, previous) {
  const same = (a, b) => a.size === b.size && a.rule === b.rule && a.turnMs === b.turnMs && a.mode === b.mode;
  if (ui.formSynced && previous && same(s, previous)) return;
  ui.formSynced = true;
  if ([...$('size').options].some((o) => Number(o.value) === s.size)) $('size').value = String(s.size);
  $('rule').value = String(s.rule);
  if (s.turnMs) $('turn').value = String(s.turnMs / 1000);
  if (['black', 'white', 'watch'].includes(s.mode)) $('mode').value = s.mode;
}

export function clickCell(x, y, free) {
  userAction();
  const s = ui.state;
  if (!s) return;
  if (ui.view !== null) {
    showError('You are looking at an earlier position: press ⇥ to go back to the game.');
    return;
  }
  if (s.over) {
    showError('The game is over: start a new game, or step back and continue from an earlier move.');
    return;
  }
  if (s.paused) {
    showError('This is a loaded game: press Continue to play on from it.');
    return;
  }
  if (s.human === 0) {
    showError('Brains are playing each other: choose Black or White and start a new game to play.');
    return;
  }
  if (!free) {
    showError(`The cell ${cellName(x, y)} is taken.`);
    return;
  }
  if (s.thinking || s.toMove !== s.human) {
    showError('Wait for the brain to move.');
    return;
  }
  act('POST', 'api/move', { x, y });
}

// Shows the position after move k of the game (clamped to it).
export function setView(k) {
  const s = ui.state;
  if (!s) return;
  const n = s.moves.length;
  k = Math.max(0, Math.min(n, k));
  ui.view = k === n ? null : k;
  ui.variation = null;
  // A hint belongs to its position: stepping away cancels it.
  if (s.hint && s.hint.move !== k) api('POST', 'api/hint/cancel').catch(() => {});
  refresh();
}

// A step from the position shown; in a variation, back takes its last stone back.
export function step(delta) {
  const v = ui.variation;
  if (v && delta < 0) {
    v.moves.pop();
    if (!v.moves.length) ui.variation = null;
    refresh();
  } else if (v) {
    setView(v.from + delta);
  } else if (ui.state) {
    setView((ui.view === null ? ui.state.moves.length : ui.view) + delta);
  }
}

// The time per move in ms, or null (and a message) when the field is no number
// of seconds in the server's range.
export function turnMs() {
  const field = $('turn').value.trim();
  const secs = field === '' ? NaN : Number(field);
  if (!(secs >= TURN_MIN_S && secs <= TURN_MAX_S)) {
    showError(`The time per move is in seconds: give a number from ${TURN_MIN_S} to ${TURN_MAX_S}.`);
    return null;
  }
  return Math.round(secs * 1000);
}

export function newGame() {
  const ms = turnMs();
  if (ms === null) return;
  let opening = null;
  const choice = $('opening').value;
  if (choice === 'random') {
    if (!ui.openings.length) {
      showError('The server has no openings.');
      return;
    }
    opening = Math.floor(Math.random() * ui.openings.length);
  } else if (choice !== 'none') {
    opening = Number(choice);
  }
  act('POST', 'api/new', {
    size: Number($('size').value),
    rule: Number($('rule').value),
    turnMs: ms,
    mode: $('mode').value,
    opening,
  });
}

export async function continueGame() {
  if (ui.busy || !ui.state) return;
  const body = { mode: $('mode').value, turnMs: turnMs() };
  if (body.turnMs === null) return;
  // From the move shown: the game is cut there and goes on.
  if (ui.view !== null) body.fromMove = ui.view;
  if (await act('POST', 'api/continue', body)) {
    ui.view = null;
    refresh();
  }
}

export async function loadFile(file) {
  if (!file) return;
  let text;
  try {
    text = await file.text();
  } catch (e) {
    showError('The file cannot be read: ' + e.message);
    return;
  }
  let format = $('load-format').value;
  if (format === 'auto') {
    const first = text.split(/\r?\n/, 1)[0] || '';
    format = /\.psq$/i.test(file.name) || /^\s*piskvork/i.test(first) ? 'psq' : 'moves';
  }
  // A loaded game is shown at its last move.
  if (await act('POST', 'api/load', { format, text, size: Number($('size').value) })) {
    ui.view = null;
    refresh();
  }
  $('load-file').value = '';
}

// The game as the server saves it (WritePsq and WriteMoveList in record.cpp),
// for a Save when the server is gone.
function recordText(format, s) {
  if (format === 'psq') {
    return [`Piskvorky ${s.size}x${s.size}, 11:11, 0`, ...s.moves.map((m) => `${m.x + 1},${m.y + 1},${m.ms || 0}`)]
      .map((line) => line + '\r\n')
      .join('');
  }
  return s.moves.map((m) => `${m.x},${m.y}\n`).join('');
}

// Save links download the server's record; with the server gone, the page's
// own copy of the last state it sent.
export function save(ev) {
  userAction();
  const s = ui.state;
  if (!ui.serverDown || !s) return;
  ev.preventDefault();
  const link = ev.currentTarget;
  const url = URL.createObjectURL(new Blob([recordText(link.dataset.format, s)], { type: 'text/plain' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = link.getAttribute('download');
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  showNotice(`The server cannot be reached: saved this page's copy of the game (${s.moves.length} moves).`);
}

export function readNotation() {
  try {
    const stored = localStorage.getItem(NOTATION_KEY);
    if (stored === 'letters' || stored === 'numbers') ui.notation = stored;
  } catch {
    /* no storage: the default */
  }
  $('notation').value = ui.notation;
}

export function setNotation(value) {
  ui.notation = value === 'numbers' ? 'numbers' : 'letters';
  try {
    localStorage.setItem(NOTATION_KEY, ui.notation);
  } catch {
    /* kept for this page only */
  }
  postNotation();
  refresh();
}

// The server names cells in its messages as the page does.
export function postNotation() {
  if (ui.state && ui.state.notation === ui.notation) return;
  api('POST', 'api/notation', { notation: ui.notation }).catch(() => {});
}

// The notation chosen in another tab.
export function followStoredNotation(ev) {
  if (ev.key !== NOTATION_KEY) return;
  readNotation();
  postNotation();
  refresh();
}

export async function loadOpenings() {
  try {
    const data = await api('GET', 'api/openings');
    ui.openings = Array.isArray(data.openings) ? data.openings : [];
  } catch {
    ui.openings = [];
    return;
  }
  const select = $('opening');
  ui.openings.forEach((stones, i) => {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = `#${i + 1}: ` + stones.map(([dx, dy]) => `${dx},${dy}`).join('  ');
    select.appendChild(o);
  });
}

export function fillSizes() {
  const select = $('size');
  const add = (n, parent) => {
    const o = document.createElement('option');
    o.value = String(n);
    o.textContent = `${n} × ${n}`;
    parent.appendChild(o);
  };
  add(15, select);
  add(20, select);
  const group = document.createElement('optgroup');
  group.label = 'other sizes';
  for (let n = 5; n <= 20; n++) if (n !== 15 && n !== 20) add(n, group);
  select.appendChild(group);
  select.value = '15';
}
