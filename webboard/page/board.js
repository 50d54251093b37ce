// The board in SVG: grid, coordinates, stones, the last move, the winning
// line, the hint's and the review's marks, and one click target per cell.
import { $, ui, COLUMNS, shownMoves, shownCount, reviewed } from './store.js';
import { clickCell } from './actions.js';
import { cycleEdit, editStones, hintText } from './analysis.js';
import { userAction } from './requests.js';
import { analysisText, shownAnalysis, tries, tryMove } from './live.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
export const CELL = 40; // SVG units between lines
const MARGIN = 52; // room for the coordinates, clear of edge stones

function el(name, attrs, parent) {
  const node = document.createElementNS(SVG_NS, name);
  for (const k in attrs) node.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(node);
  return node;
}

function isPersonsTurn() {
  const s = ui.state;
  return !!s && ui.view === null && !s.over && !s.paused && s.human !== 0 && s.human === s.toMove && !s.thinking;
}

function starPoints(n) {
  if (n < 9) return n % 2 ? [[(n - 1) / 2, (n - 1) / 2]] : [];
  const a = n >= 13 ? 3 : 2,
    b = n - 1 - a,
    c = (n - 1) / 2;
  const pts = [
    [a, a],
    [a, b],
    [b, a],
    [b, b],
  ];
  if (n % 2) pts.push([c, c]);
  return pts;
}

export function renderBoard() {
  const { state, editing, view } = ui;
  const n = editing ? editing.size : state.size;
  const svg = $('board');
  const span = (n - 1) * CELL;
  const full = span + 2 * MARGIN;
  svg.setAttribute('viewBox', `0 0 ${full} ${full}`);
  // Small boards are not blown up beyond a comfortable stone size.
  svg.style.maxWidth = svg.style.maxHeight = Math.round(full * 1.25) + 'px';
  svg.dataset.size = String(n);
  svg.replaceChildren();

  const defs = el('defs', {}, svg);
  const gradient = (id, c0, c1) => {
    const g = el('radialGradient', { id, cx: '35%', cy: '35%', r: '65%' }, defs);
    el('stop', { offset: '0%', 'stop-color': c0 }, g);
    el('stop', { offset: '100%', 'stop-color': c1 }, g);
  };
  gradient('stone-black', '#6b6b6b', '#0b0b0b');
  gradient('stone-white', '#ffffff', '#cfcac0');

  el('rect', { x: 0, y: 0, width: full, height: full, rx: 10, class: 'wood' }, svg);
  const grid = el('g', { class: 'grid', transform: `translate(${MARGIN},${MARGIN})` }, svg);
  for (let i = 0; i < n; i++) {
    const p = i * CELL;
    el('line', { x1: 0, y1: p, x2: span, y2: p }, grid);
    el('line', { x1: p, y1: 0, x2: p, y2: span }, grid);
  }
  el('rect', { x: 0, y: 0, width: span, height: span, class: 'edge' }, grid);
  for (const [x, y] of starPoints(n)) el('circle', { cx: x * CELL, cy: y * CELL, r: 4, class: 'star' }, grid);

  // Larger boards are drawn smaller: their labels grow to stay legible.
  // Letters name the columns below the board and rows count from the bottom;
  // numbers from 0 run along the top and the left.
  // A board drawn small (a phone, a low window) gets labels of at least 12 px.
  const scale = (svg.clientWidth || full) / full;
  const fontSize = Math.min(26, Math.max(15 + Math.max(0, n - 13) * 0.6, 12 / scale));
  const labels = el('g', { class: 'coords', 'font-size': Math.ceil(fontSize) }, svg);
  const letters = ui.notation === 'letters';
  for (let i = 0; i < n; i++) {
    const p = MARGIN + i * CELL;
    el('text', { x: p, y: letters ? full - 19 : 19 }, labels).textContent = letters ? COLUMNS[i] : String(i);
    el('text', { x: 19, y: p + 1 }, labels).textContent = letters ? String(n - i) : String(i);
  }

  const moves = editing ? editStones() : shownMoves();
  const stones = el('g', { class: 'stones', transform: `translate(${MARGIN},${MARGIN})` }, svg);
  const numbers = $('show-numbers').checked && !editing;
  const tried = ui.variation ? ui.variation.from : Infinity; // moves from here on are a variation's
  moves.forEach((m, i) => {
    el(
      'circle',
      {
        cx: m.x * CELL,
        cy: m.y * CELL,
        r: CELL * 0.46,
        class: 'stone ' + (m.side === 1 ? 'black' : 'white') + (i >= tried ? ' tried' : ''),
        fill: m.side === 1 ? 'url(#stone-black)' : 'url(#stone-white)',
        'data-x': m.x,
        'data-y': m.y,
        'data-side': m.side,
      },
      stones,
    );
  });

  // The winning line, once the game is over and shown at its end; under the
  // move numbers so they stay legible.
  const line = state.result && state.result.line;
  if (!editing && !ui.variation && state.over && view === null && Array.isArray(line) && line.length >= 2) {
    const win = el('g', { class: 'win-line', id: 'win-line' }, stones);
    const [ax, ay] = line[0],
      [bx, by] = line[line.length - 1];
    el('line', { x1: ax * CELL, y1: ay * CELL, x2: bx * CELL, y2: by * CELL }, win);
    for (const [x, y] of line) el('circle', { cx: x * CELL, cy: y * CELL, r: CELL * 0.5, class: 'win-cell' }, win);
  }

  if (numbers) {
    moves.forEach((m, i) => {
      const t = el(
        'text',
        { x: m.x * CELL, y: m.y * CELL + 1, class: 'number ' + (m.side === 1 ? 'on-black' : 'on-white') },
        stones,
      );
      t.textContent = String(i + 1);
      if (i + 1 >= 100) t.classList.add('small');
    });
  }
  if (moves.length > 0 && !editing && moves.length > (state.setup || 0)) {
    const last = moves[moves.length - 1];
    const mark = numbers
      ? el('circle', { cx: last.x * CELL, cy: last.y * CELL, r: CELL * 0.46, class: 'last-ring' }, stones)
      : el('circle', { cx: last.x * CELL, cy: last.y * CELL, r: CELL * 0.13, class: 'last-dot' }, stones);
    mark.id = 'last-move';
  }

  if (!editing) drawAnalysis(stones);

  // Hover stone and click targets, one per intersection.
  const ghost = el('circle', { r: CELL * 0.44, class: 'ghost', visibility: 'hidden' }, stones);
  const occupied = new Set(moves.map((m) => m.x + ',' + m.y));
  const playable = isPersonsTurn();
  svg.classList.toggle('playable', playable);
  svg.classList.toggle('editing', !!editing);
  const hits = el('g', { class: 'hits' }, stones);
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const r = el(
        'rect',
        {
          x: x * CELL - CELL / 2,
          y: y * CELL - CELL / 2,
          width: CELL,
          height: CELL,
          class: 'hit',
          'data-x': x,
          'data-y': y,
        },
        hits,
      );
      const free = !occupied.has(x + ',' + y);
      if (free) r.classList.add('free');
      r.addEventListener('mouseenter', () => {
        if (!playable || !free) {
          ghost.setAttribute('visibility', 'hidden');
          return;
        }
        ghost.setAttribute('cx', x * CELL);
        ghost.setAttribute('cy', y * CELL);
        ghost.setAttribute('class', 'ghost ' + (state.toMove === 1 ? 'black' : 'white'));
        ghost.setAttribute('visibility', 'visible');
      });
      r.addEventListener('mouseleave', () => ghost.setAttribute('visibility', 'hidden'));
      r.addEventListener('click', () => {
        if (!ui.editing && !tries()) return clickCell(x, y, free);
        userAction();
        if (ui.editing) cycleEdit(x, y);
        else tryMove(x, y, free);
      });
    }
  }
}

// The hint as a marked ghost stone, when it is for the position shown; at a
// reviewed move, the move played and the brain's preferred one side by side.
function drawAnalysis(g) {
  const a = shownAnalysis();
  if (a && Array.isArray(a.cell)) {
    const [x, y] = a.cell;
    const mark = el('g', { id: 'analysis-stone', 'data-x': x, 'data-y': y }, g);
    const colour = a.side === 1 ? 'black' : 'white';
    el('circle', { cx: x * CELL, cy: y * CELL, r: CELL * 0.44, class: 'hint-ghost ' + colour }, mark);
    el(
      'circle',
      { cx: x * CELL, cy: y * CELL, r: CELL * 0.5, class: 'analysis-ring' + (a.running ? ' running' : '') },
      mark,
    );
    const label = a.status ? String(a.status.depth) : '';
    el('text', { x: x * CELL, y: y * CELL + 1, class: 'hint-label on-' + colour }, mark).textContent = label;
    el('title', {}, mark).textContent = analysisText(a);
  }
  const h = ui.state.hint;
  if (h && Array.isArray(h.cell) && h.move === shownCount() && !ui.variation) {
    const [x, y] = h.cell;
    const hint = el('g', { id: 'hint-stone', 'data-x': x, 'data-y': y }, g);
    el(
      'circle',
      { cx: x * CELL, cy: y * CELL, r: CELL * 0.44, class: 'hint-ghost ' + (h.side === 1 ? 'black' : 'white') },
      hint,
    );
    el('circle', { cx: x * CELL, cy: y * CELL, r: CELL * 0.5, class: 'hint-ring' }, hint);
    el(
      'text',
      { x: x * CELL, y: y * CELL + 1, class: 'hint-label ' + (h.side === 1 ? 'on-black' : 'on-white') },
      hint,
    ).textContent = '?';
    el('title', {}, hint).textContent = hintText(h);
  }
  const k = shownCount();
  const m = ui.view !== null && !ui.variation ? reviewed(k) : null;
  if (!m || !Array.isArray(m.preferred)) return;
  const [px, py] = m.played,
    [bx, by] = m.preferred;
  if (px === bx && py === by) return;
  const pair = el('g', { id: 'review-pair' }, g);
  const side = m.side === 1 ? 'on-black' : 'on-white';
  el('circle', { cx: px * CELL, cy: py * CELL, r: CELL * 0.5, class: 'played-ring' }, pair);
  el(
    'circle',
    { cx: bx * CELL, cy: by * CELL, r: CELL * 0.44, class: 'hint-ghost ' + (m.side === 1 ? 'black' : 'white') },
    pair,
  );
  el('circle', { cx: bx * CELL, cy: by * CELL, r: CELL * 0.5, class: 'preferred-ring', id: 'preferred-stone' }, pair);
  el('text', { x: bx * CELL, y: by * CELL + 1, class: 'review-label preferred ' + side }, pair).textContent = '✓';
}
