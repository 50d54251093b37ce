// Tarvo board page: draws the game state the server sends (SVG board, engine
// panel, score graph) and turns clicks and buttons into API requests. The
// server is the authority on every rule; the page only refuses what is plainly
// wrong (an occupied cell) to save a round trip. Nothing here blocks: requests
// are async and updates arrive on /api/events, or by polling when the event
// stream cannot be had.
'use strict';

const WIN_SCORE = 1000000;      // scores beyond this are proven wins or losses
const GRAPH_CLAMP = 5000;       // display range of the score graph, either side
const POLL_MS = 1000;

const $ = (id) => document.getElementById(id);
const SVG_NS = 'http://www.w3.org/2000/svg';

let state = null;               // last State from the server
let view = null;                // moves shown while stepping; null follows the game
let thinkingSince = null;       // performance.now() at which the brain began
let openings = [];
let eventSource = null;
let pollTimer = null;
let busy = false;               // a request is on its way: no double clicks

// ---------------------------------------------------------------- requests

async function api(method, path, body) {
  let response;
  try {
    response = await fetch(path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
    });
  } catch (e) {
    throw new Error('The board server cannot be reached (' + e.message + ').');
  }
  const text = await response.text();
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch (e) { data = null; }
  if (!response.ok) {
    const why = data && typeof data.error === 'string' ? data.error
      : 'The server answered ' + response.status + ' ' + response.statusText + '.';
    throw new Error(why);
  }
  return data;
}

// Runs one action; on success the returned State is shown, on failure the
// server's message is, and the board stays as it was.
async function act(method, path, body) {
  if (busy) return false;
  busy = true;
  document.body.classList.add('busy');
  try {
    const s = await api(method, path, body);
    clearError();
    // Not forced: the event stream may already have brought a later state.
    if (s && typeof s.version === 'number') applyState(s, false);
    return true;
  } catch (e) {
    showError(e.message);
    return false;
  } finally {
    busy = false;
    document.body.classList.remove('busy');
  }
}

function showError(text) {
  const box = $('error');
  box.textContent = text;
  box.hidden = false;
}

function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
}

// ---------------------------------------------------------------- updates

function connectEvents() {
  if (!window.EventSource) { startPolling(); return; }
  eventSource = new EventSource('api/events');
  let fresh = true;
  eventSource.onopen = () => { fresh = true; setConnection('live', 'live'); stopPolling(); };
  eventSource.onmessage = (ev) => {
    let s;
    try { s = JSON.parse(ev.data); } catch (e) { return; }
    // The first state after (re)connecting is taken whatever its version: the
    // server may have been restarted and counted from the start again.
    applyState(s, fresh);
    fresh = false;
  };
  eventSource.onerror = () => {
    if (!pollTimer) setConnection('reconnecting…', 'down');
    // The browser retries the stream by itself; poll meanwhile so the page
    // keeps up if the stream stays away.
    startPolling();
  };
}

function startPolling() {
  if (pollTimer) return;
  const poll = async () => {
    try {
      const s = await api('GET', 'api/state');
      applyState(s, false);
      if (!eventSource || eventSource.readyState !== EventSource.OPEN) setConnection('polling', 'poll');
    } catch (e) {
      setConnection('server unreachable', 'down');
    }
  };
  poll();
  pollTimer = setInterval(poll, POLL_MS);
}

function stopPolling() {
  if (pollTimer) clearInterval(pollTimer);
  pollTimer = null;
}

function setConnection(text, cls) {
  const el = $('connection');
  el.textContent = text;
  el.className = 'connection ' + cls;
}

function applyState(s, force) {
  if (!s || typeof s.version !== 'number') return;
  if (state && !force && s.version < state.version) return;
  if (state && !force && s.version === state.version) return;
  const previous = state;
  state = s;
  // Stepping back stays put while the same game goes on (a watched game
  // keeps playing); a new game, a load or a take-back ends it.
  if (view !== null && !(previous && previous.size === s.size && s.moves.length >= view
        && samePrefix(previous.moves, s.moves, view))) {
    view = null;
  }
  if (view !== null && view >= s.moves.length) view = null;
  if (s.thinking) {
    const since = performance.now() - (s.thinking.elapsedMs || 0);
    // Keep the running timer when the same brain is still on the same move.
    if (!(previous && previous.thinking && previous.thinking.side === s.thinking.side
          && previous.moves.length === s.moves.length && thinkingSince !== null)) {
      thinkingSince = since;
    }
  } else {
    thinkingSince = null;
  }
  syncForm();
  render();
}

function samePrefix(a, b, n) {
  if (a.length < n || b.length < n) return false;
  for (let i = 0; i < n; i++) if (a[i].x !== b[i].x || a[i].y !== b[i].y) return false;
  return true;
}

// The form follows the game in progress, so "New game" repeats it by default.
let formSynced = false;
function syncForm() {
  if (formSynced || !state) return;
  formSynced = true;
  if ([...$('size').options].some((o) => Number(o.value) === state.size)) $('size').value = String(state.size);
  $('rule').value = String(state.rule);
  if (state.turnMs) $('turn').value = String(state.turnMs / 1000);
  if (['black', 'white', 'watch'].includes(state.mode)) $('mode').value = state.mode;
}

// ---------------------------------------------------------------- drawing

const CELL = 40;        // SVG units between lines
const MARGIN = 52;      // room for the coordinates, clear of edge stones

function shownMoves() {
  if (!state) return [];
  return view === null ? state.moves : state.moves.slice(0, view);
}

function isPersonsTurn() {
  return !!state && view === null && !state.over && !state.paused && state.human !== 0
    && state.human === state.toMove && !state.thinking;
}

function render() {
  if (!state) return;
  renderBoard();
  renderStatus();
  renderEngine();
  renderGraph();
  renderMoveList();
  renderButtons();
  const notice = $('notice');
  notice.textContent = state.message || '';
  notice.hidden = !state.message;
}

function el(name, attrs, parent) {
  const node = document.createElementNS(SVG_NS, name);
  for (const k in attrs) node.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(node);
  return node;
}

function renderBoard() {
  const n = state.size;
  const svg = $('board');
  const span = (n - 1) * CELL;
  const full = span + 2 * MARGIN;
  svg.setAttribute('viewBox', `0 0 ${full} ${full}`);
  // Small boards are not blown up beyond a comfortable stone size.
  svg.style.maxWidth = Math.round(full * 1.25) + 'px';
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
  const labels = el('g', { class: 'coords', 'font-size': Math.round(13 + Math.max(0, n - 13) * 0.6) }, svg);
  for (let i = 0; i < n; i++) {
    const p = MARGIN + i * CELL;
    el('text', { x: p, y: 19 }, labels).textContent = String(i);
    el('text', { x: 19, y: p + 1 }, labels).textContent = String(i);
  }

  const moves = shownMoves();
  const stones = el('g', { class: 'stones', transform: `translate(${MARGIN},${MARGIN})` }, svg);
  const numbers = $('show-numbers').checked;
  for (const m of moves) {
    el('circle', {
      cx: m.x * CELL, cy: m.y * CELL, r: CELL * 0.46,
      class: 'stone ' + (m.side === 1 ? 'black' : 'white'),
      fill: m.side === 1 ? 'url(#stone-black)' : 'url(#stone-white)',
      'data-x': m.x, 'data-y': m.y, 'data-side': m.side,
    }, stones);
  }

  // The winning line, once the game is over and shown at its end; under the
  // move numbers so they stay legible.
  if (state.over && view === null && state.result && Array.isArray(state.result.line) && state.result.line.length >= 2) {
    const line = state.result.line;
    const win = el('g', { class: 'win-line', id: 'win-line' }, stones);
    const [ax, ay] = line[0], [bx, by] = line[line.length - 1];
    el('line', { x1: ax * CELL, y1: ay * CELL, x2: bx * CELL, y2: by * CELL }, win);
    for (const [x, y] of line) el('circle', { cx: x * CELL, cy: y * CELL, r: CELL * 0.5, class: 'win-cell' }, win);
  }

  if (numbers) {
    moves.forEach((m, i) => {
      const t = el('text', { x: m.x * CELL, y: m.y * CELL + 1, class: 'number ' + (m.side === 1 ? 'on-black' : 'on-white') }, stones);
      t.textContent = String(i + 1);
      if (i + 1 >= 100) t.classList.add('small');
    });
  }
  if (moves.length > 0) {
    const last = moves[moves.length - 1];
    const mark = numbers
      ? el('circle', { cx: last.x * CELL, cy: last.y * CELL, r: CELL * 0.46, class: 'last-ring' }, stones)
      : el('circle', { cx: last.x * CELL, cy: last.y * CELL, r: CELL * 0.13, class: 'last-dot' }, stones);
    mark.id = 'last-move';
  }

  // Hover stone and click targets, one per intersection.
  const ghost = el('circle', { r: CELL * 0.44, class: 'ghost', visibility: 'hidden' }, stones);
  const occupied = new Set(moves.map((m) => m.x + ',' + m.y));
  const playable = isPersonsTurn();
  svg.classList.toggle('playable', playable);
  const hits = el('g', { class: 'hits' }, stones);
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const r = el('rect', {
        x: x * CELL - CELL / 2, y: y * CELL - CELL / 2, width: CELL, height: CELL,
        class: 'hit', 'data-x': x, 'data-y': y,
      }, hits);
      const free = !occupied.has(x + ',' + y);
      if (free) r.classList.add('free');
      r.addEventListener('mouseenter', () => {
        if (!playable || !free) { ghost.setAttribute('visibility', 'hidden'); return; }
        ghost.setAttribute('cx', x * CELL);
        ghost.setAttribute('cy', y * CELL);
        ghost.setAttribute('class', 'ghost ' + (state.toMove === 1 ? 'black' : 'white'));
        ghost.setAttribute('visibility', 'visible');
      });
      r.addEventListener('mouseleave', () => ghost.setAttribute('visibility', 'hidden'));
      r.addEventListener('click', () => clickCell(x, y, free));
    }
  }
}

function starPoints(n) {
  if (n < 9) return n % 2 ? [[(n - 1) / 2, (n - 1) / 2]] : [];
  const a = n >= 13 ? 3 : 2, b = n - 1 - a, c = (n - 1) / 2;
  const pts = [[a, a], [a, b], [b, a], [b, b]];
  if (n % 2) pts.push([c, c]);
  return pts;
}

function clickCell(x, y, free) {
  if (!state) return;
  if (view !== null) { showError('You are looking at an earlier position: press ⇥ to go back to the game.'); return; }
  if (state.over) { showError('The game is over: start a new game, or step back and continue from an earlier move.'); return; }
  if (state.paused) { showError('This is a loaded game: press Continue to play on from it.'); return; }
  if (state.human === 0) { showError('Brains are playing each other: choose Black or White and start a new game to play.'); return; }
  if (!free) { showError(`The cell ${x},${y} is taken.`); return; }
  if (state.thinking || state.toMove !== state.human) { showError('Wait for the brain to move.'); return; }
  act('POST', 'api/move', { x, y });
}

const SIDE = { 1: 'Black', 2: 'White' };

function renderStatus() {
  const s = state;
  const box = $('status');
  box.className = 'status';
  if (view !== null) {
    box.textContent = `Position after move ${view} of ${s.moves.length}.`;
    box.classList.add('stepping');
    return;
  }
  if (s.over && s.result) {
    box.textContent = 'Game over — ' + (s.result.text || resultText(s.result));
    box.classList.add('over');
    return;
  }
  if (s.paused) {
    box.textContent = `Loaded game, ${s.moves.length} moves, ${SIDE[s.toMove]} to move: step through it, or Continue to play on.`;
    box.classList.add('stepping');
    return;
  }
  if (s.thinking) {
    box.classList.add('waiting');
    updateThinking();
    return;
  }
  const who = s.human === 0 ? 'brain' : (s.human === s.toMove ? 'you' : 'brain');
  box.textContent = `${SIDE[s.toMove]} to move (${who}).` + (who === 'you' ? ' Click a free cell.' : '');
}

function resultText(r) {
  if (r.reason === 'full') return 'the board is full, a draw.';
  if (r.reason === 'five') return `${SIDE[r.winner]} wins with five.`;
  return (r.winner ? SIDE[r.winner] + ' wins' : 'the game ended') + ` (${r.reason}).`;
}

function formatScore(score) {
  if (typeof score !== 'number') return '';
  if (score >= WIN_SCORE) return 'win';
  if (score <= -WIN_SCORE) return 'loss';
  return String(score);
}

function renderEngine() {
  const entries = engineEntriesShown();
  const latest = { 1: null, 2: null };
  for (const e of entries) latest[e.side] = e;
  for (const td of $('engine').querySelectorAll('td')) {
    const e = latest[td.dataset.s];
    const f = td.dataset.f;
    if (!e) { td.textContent = '–'; continue; }
    let v = e[f];
    if (f === 'timeMs') v = v + ' ms';
    else if (f === 'score') v = formatScore(v);
    td.textContent = v === undefined || v === null ? '–' : String(v);
  }
  const last = entries.length ? entries[entries.length - 1] : null;
  $('engine-text').textContent = last ? `${SIDE[last.side]}, move ${last.move}: ${last.text}` : '';
  updateThinking();
}

function engineEntriesShown() {
  if (!state || !Array.isArray(state.engine)) return [];
  if (view === null) return state.engine;
  return state.engine.filter((e) => e.move <= view);
}

function updateThinking() {
  const box = $('thinking');
  if (state && state.thinking && thinkingSince !== null && view === null) {
    const secs = Math.max(0, performance.now() - thinkingSince) / 1000;
    const text = `${SIDE[state.thinking.side]} thinking… ${secs.toFixed(1)} s`;
    box.textContent = text;
    box.hidden = false;
    const status = $('status');
    if (status.classList.contains('waiting')) status.textContent = text;
  } else {
    box.hidden = true;
  }
}

// Symmetric log scale: small scores stay readable next to wins, which sit at
// the edge of the graph.
function graphY(score, h) {
  const c = Math.max(-GRAPH_CLAMP, Math.min(GRAPH_CLAMP, score));
  const f = Math.sign(c) * Math.log1p(Math.abs(c) / 100) / Math.log1p(GRAPH_CLAMP / 100);
  return h / 2 - f * (h / 2 - 8);
}

function renderGraph() {
  const canvas = $('graph');
  const ratio = window.devicePixelRatio || 1;
  const cssW = canvas.clientWidth || 360, cssH = canvas.clientHeight || 110;
  if (canvas.width !== Math.round(cssW * ratio) || canvas.height !== Math.round(cssH * ratio)) {
    canvas.width = Math.round(cssW * ratio);
    canvas.height = Math.round(cssH * ratio);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  const w = cssW, h = cssH, left = 40;
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = '#fbfaf7';
  ctx.fillRect(0, 0, w, h);

  ctx.font = '10px sans-serif';
  ctx.textBaseline = 'top';
  ctx.textAlign = 'right';
  ctx.fillStyle = '#9a9184';
  ctx.fillText("score for Black", w - 6, 2);
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'right';
  for (const [v, label] of [[GRAPH_CLAMP, 'B win'], [1000, '1000'], [100, ''], [0, '0'], [-100, ''], [-1000, '−1000'], [-GRAPH_CLAMP, 'W win']]) {
    const y = graphY(v, h);
    ctx.strokeStyle = v === 0 ? '#9a9184' : '#e4ded3';
    ctx.beginPath(); ctx.moveTo(left, y); ctx.lineTo(w - 4, y); ctx.stroke();
    ctx.fillStyle = '#7a7267';
    ctx.fillText(label, left - 4, y);
  }

  const entries = (state && Array.isArray(state.engine) ? state.engine : [])
    .filter((e) => typeof e.blackScore === 'number');
  const total = Math.max(state ? state.moves.length : 0, 10);
  const xOf = (move) => left + 4 + (move / total) * (w - left - 12);
  if (view !== null) {
    ctx.strokeStyle = '#c9a227';
    ctx.beginPath(); ctx.moveTo(xOf(view), 2); ctx.lineTo(xOf(view), h - 2); ctx.stroke();
  }
  if (!entries.length) return;
  ctx.strokeStyle = '#8b3a1e';
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  entries.forEach((e, i) => {
    const x = xOf(e.move), y = graphY(e.blackScore, h);
    if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
  });
  ctx.stroke();
  ctx.lineWidth = 1;
  const dot = entries.length > 40 ? 1.8 : 2.6;
  for (const e of entries) {
    ctx.beginPath();
    ctx.arc(xOf(e.move), graphY(e.blackScore, h), dot, 0, 2 * Math.PI);
    ctx.fillStyle = e.side === 1 ? '#111' : '#fff';
    ctx.strokeStyle = '#333';
    ctx.fill(); ctx.stroke();
  }
}

function renderMoveList() {
  const list = $('move-list');
  list.replaceChildren();
  const current = view === null ? state.moves.length : view;
  state.moves.forEach((m, i) => {
    const li = document.createElement('li');
    li.textContent = `${SIDE[m.side][0]} ${m.x},${m.y}` + (m.ms ? ` · ${m.ms} ms` : '');
    li.className = (m.side === 1 ? 'b' : 'w') + (i + 1 === current ? ' current' : '');
    li.title = 'Show the position after this move';
    li.addEventListener('click', () => setView(i + 1));
    list.appendChild(li);
  });
  const cur = list.querySelector('.current');
  if (cur && view !== null) cur.scrollIntoView({ block: 'nearest' });
  else list.scrollTop = list.scrollHeight;
}

function renderButtons() {
  const n = state.moves.length;
  const at = view === null ? n : view;
  $('step-label').textContent = `move ${at} of ${n}`;
  $('step-first').disabled = at === 0;
  $('step-prev').disabled = at === 0;
  $('step-next').disabled = at >= n;
  $('step-last').disabled = at >= n;
  $('undo').disabled = state.human === 0 || n === 0 || !!state.paused;
  $('swap').disabled = state.over || state.human === 0;
  $('continue').disabled = view === null && (!!state.thinking || state.over);
  $('continue').textContent = view === null ? 'Continue this game' : `Continue from move ${view}`;
}

function setView(k) {
  if (!state) return;
  const n = state.moves.length;
  k = Math.max(0, Math.min(n, k));
  view = k === n ? null : k;
  render();
}

// ---------------------------------------------------------------- actions

function turnMs() {
  const secs = Number($('turn').value);
  if (!Number.isFinite(secs)) return 1000;
  return Math.round(secs * 1000);
}

function newGame() {
  let opening = null;
  const choice = $('opening').value;
  if (choice === 'random') {
    if (!openings.length) { showError('The server has no openings.'); return; }
    opening = Math.floor(Math.random() * openings.length);
  } else if (choice !== 'none') {
    opening = Number(choice);
  }
  act('POST', 'api/new', {
    size: Number($('size').value), rule: Number($('rule').value), turnMs: turnMs(),
    mode: $('mode').value, opening,
  });
}

async function continueGame() {
  if (busy || !state) return;
  const body = { mode: $('mode').value, turnMs: turnMs() };
  // From the move shown: the game is cut there and goes on.
  if (view !== null) body.fromMove = view;
  if (await act('POST', 'api/continue', body)) { view = null; render(); }
}

async function loadFile(file) {
  if (!file) return;
  let text;
  try { text = await file.text(); } catch (e) { showError('The file cannot be read: ' + e.message); return; }
  let format = $('load-format').value;
  if (format === 'auto') {
    const first = text.split(/\r?\n/, 1)[0] || '';
    format = /\.psq$/i.test(file.name) || /^\s*piskvork/i.test(first) ? 'psq' : 'moves';
  }
  // A loaded game is shown at its last move.
  if (await act('POST', 'api/load', { format, text, size: Number($('size').value) })) { view = null; render(); }
  $('load-file').value = '';
}

async function loadOpenings() {
  try {
    const data = await api('GET', 'api/openings');
    openings = Array.isArray(data.openings) ? data.openings : [];
  } catch (e) {
    openings = [];
    return;
  }
  const select = $('opening');
  openings.forEach((stones, i) => {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = `#${i + 1}: ` + stones.map(([dx, dy]) => `${dx},${dy}`).join('  ');
    select.appendChild(o);
  });
}

function fillSizes() {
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

function init() {
  fillSizes();
  $('new-game').addEventListener('click', newGame);
  $('undo').addEventListener('click', () => act('POST', 'api/undo'));
  $('swap').addEventListener('click', () => act('POST', 'api/swap'));
  $('continue').addEventListener('click', continueGame);
  $('load-file').addEventListener('change', (ev) => loadFile(ev.target.files[0]));
  $('show-numbers').addEventListener('change', () => render());
  $('step-first').addEventListener('click', () => setView(0));
  $('step-prev').addEventListener('click', () => setView((view === null ? state.moves.length : view) - 1));
  $('step-next').addEventListener('click', () => setView((view === null ? state.moves.length : view) + 1));
  $('step-last').addEventListener('click', () => setView(state ? state.moves.length : 0));
  document.addEventListener('keydown', (ev) => {
    if (!state || ev.target.closest('input, select, textarea')) return;
    if (ev.key === 'ArrowLeft') setView((view === null ? state.moves.length : view) - 1);
    else if (ev.key === 'ArrowRight') setView((view === null ? state.moves.length : view) + 1);
    else if (ev.key === 'Home') setView(0);
    else if (ev.key === 'End') setView(state.moves.length);
    else return;
    ev.preventDefault();
  });
  window.addEventListener('resize', () => { if (state) renderGraph(); });
  setInterval(updateThinking, 100);
  loadOpenings();
  connectEvents();
  // A first state at once, whether or not the stream comes up.
  api('GET', 'api/state').then((s) => applyState(s, false)).catch((e) => showError(e.message));
}

init();
