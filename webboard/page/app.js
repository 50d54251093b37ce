// Tarvo board page: draws the game state the server sends (SVG board, engine
// panel, score graph) and turns clicks and buttons into API requests. The
// server is the authority on every rule; the page only refuses what is plainly
// wrong (an occupied cell) to save a round trip. Nothing here blocks: requests
// are async and updates arrive on /api/events (one stream per browser, shared
// between its tabs), or by polling when the event stream cannot be had.
'use strict';

const WIN_SCORE = 1000000;      // scores beyond this are proven wins or losses
const GRAPH_CLAMP = 5000;       // display range of the score graph, either side
const POLL_MS = 1000;
const STREAM_RETRY_MS = 3000;   // a refused event stream is asked for again after
const STREAM_RETRY_MAX_MS = 60000;  // ... doubling up to this
const TURN_MIN_S = 0.1, TURN_MAX_S = 60;   // the server's range for the time per move
const COLUMNS = 'abcdefghijklmnopqrst';
const NOTATION_KEY = 'tarvo-board.notation';

const $ = (id) => document.getElementById(id);
const SVG_NS = 'http://www.w3.org/2000/svg';

let state = null;               // last State from the server
let view = null;                // moves shown while stepping; null follows the game
let thinkingSince = null;       // performance.now() at which the brain began
let openings = [];
let eventSource = null;
let pollTimer = null;
let busy = false;               // a request is on its way: no double clicks
let serverDown = false;         // the last request found no server
let notation = 'letters';       // 'letters' (h8) or 'numbers' (7,7)
let noticeShown = null;         // the server notice last shown
let editing = null;             // setting up a position: {stones: Map "x,y" -> side}

// ---------------------------------------------------------------- requests

// A POST always carries a JSON body, {} when it has nothing to say.
async function api(method, path, body) {
  if (method === 'POST' && body === undefined) body = {};
  let response;
  try {
    response = await fetch(path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
    });
  } catch (e) {
    setServerDown(true);
    throw new Error('The board server cannot be reached (' + e.message + ').');
  }
  setServerDown(false);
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

// Messages show over the top of the board, where the eye is, and go at the
// next action (userAction).
function showError(text) {
  const box = $('error');
  box.textContent = text;
  box.hidden = false;
}

function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
}

function showNotice(text) {
  const box = $('notice');
  box.textContent = text;
  box.hidden = !text;
}

function userAction() {
  clearError();
  showNotice('');
}

// ---------------------------------------------------------------- updates

// A browser allows six connections to one server, and an event stream holds
// one for good: six tabs with a stream each would leave none for requests. So
// one tab per browser holds the stream, the one granted the Web Lock below (the
// browser grants it to one tab at a time and hands it on when that tab closes
// or crashes, with no heartbeat to miss), and passes each state to the other
// tabs over a BroadcastChannel. Any tab polls GET /api/state while no stream
// feeds it: the stream refused (503 beyond the server's cap) or broken, or no
// word yet from the tab that holds it.
const LEADER_LOCK = 'tarvo-board-events';
const channel = window.BroadcastChannel ? new BroadcastChannel('tarvo-board') : null;
let leading = false;            // this tab holds the stream
let streamLive = false;         // a stream feeds this tab (its own, or the leader's)
let streamRetryMs = STREAM_RETRY_MS;

function startUpdates() {
  if (!channel || !navigator.locks) { lead(); return; }
  channel.onmessage = (ev) => heard(ev.data || {});
  startPolling();               // until the leader says its stream is up
  channel.postMessage({ type: 'hello' });
  navigator.locks.request(LEADER_LOCK, () => {
    lead();
    return new Promise(() => {});   // held until the tab goes
  }).catch(() => lead());
  // The others poll until the next leader's stream is up.
  window.addEventListener('pagehide', () => share({ type: 'link', live: false }));
}

function share(message) {
  if (channel && leading) channel.postMessage(message);
}

function heard(m) {
  if (leading) {
    if (m.type === 'hello') {
      share({ type: 'link', live: streamLive });
      if (state) share({ type: 'state', state, force: false });
    }
    return;
  }
  if (m.type === 'state') { setServerDown(false); applyState(m.state, m.force); }
  else if (m.type === 'link') setLive(m.live);
}

function lead() {
  leading = true;
  openStream();
}

function openStream() {
  if (!window.EventSource) { setLive(false); return; }
  const source = new EventSource('api/events');
  eventSource = source;
  let fresh = true;
  source.onopen = () => { fresh = true; streamRetryMs = STREAM_RETRY_MS; setServerDown(false); setLive(true); };
  source.onmessage = (ev) => {
    let s;
    try { s = JSON.parse(ev.data); } catch (e) { return; }
    // The first state after (re)connecting is taken whatever its version: the
    // server may have been restarted and counted from the start again.
    setServerDown(false);
    applyState(s, fresh);
    share({ type: 'state', state: s, force: fresh });
    fresh = false;
  };
  source.onerror = () => {
    setLive(false);
    // A broken stream the browser retries by itself; a refused one it drops.
    if (source.readyState !== EventSource.CLOSED) return;
    eventSource = null;
    setTimeout(openStream, streamRetryMs);
    streamRetryMs = Math.min(2 * streamRetryMs, STREAM_RETRY_MAX_MS);
  };
}

function setLive(live) {
  streamLive = live;
  if (live) stopPolling(); else startPolling();
  share({ type: 'link', live });
  renderConnection();
}

function startPolling() {
  if (pollTimer) return;
  let force = false;
  const poll = async () => {
    try {
      applyState(await api('GET', 'api/state'), force);
      force = false;
    } catch (e) {
      force = true;             // the server that answers next may be a new one
    }
  };
  poll();
  pollTimer = setInterval(poll, POLL_MS);
  renderConnection();
}

function stopPolling() {
  if (pollTimer) clearInterval(pollTimer);
  pollTimer = null;
}

function setServerDown(down) {
  if (down === serverDown) return;
  serverDown = down;
  renderConnection();
  if (state) renderStatus(); else if (down) $('status').textContent = serverDownText();
}

function serverDownText() {
  return state ? 'The board server cannot be reached: this is the last position it sent. Save still works.'
    : 'The board server cannot be reached.';
}

function renderConnection() {
  const el = $('connection');
  let text = 'polling', cls = 'poll';
  if (serverDown) { text = 'server unreachable'; cls = 'down'; }
  else if (streamLive) { text = 'live'; cls = 'live'; }
  else if (!pollTimer) { text = 'connecting…'; cls = ''; }
  el.textContent = text;
  el.className = 'connection ' + cls;
  el.title = streamLive && !leading ? 'Live, through the event stream of another tab of this browser'
    : 'Connection to the board server';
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

// The number of moves of the position on the board.
function shownCount() {
  return view === null ? state.moves.length : view;
}

// The reviewed move k (1-based), or null.
function reviewed(k) {
  const r = state && state.review;
  if (!r || !Array.isArray(r.moves)) return null;
  return r.moves.find((m) => m.move === k) || null;
}

function isPersonsTurn() {
  return !!state && view === null && !state.over && !state.paused && state.human !== 0
    && state.human === state.toMove && !state.thinking;
}

function render() {
  if (!state) return;
  renderBoard();
  renderAnalysis();
  renderStatus();
  renderEngine();
  renderGraph();
  renderMoveList();
  renderButtons();
  renderPlayers();
  // A new notice from the server shows until the next action.
  if (state.message !== noticeShown) { noticeShown = state.message; showNotice(state.message || ''); }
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
  const labels = el('g', { class: 'coords', 'font-size': Math.round(15 + Math.max(0, n - 13) * 0.6) }, svg);
  const letters = notation === 'letters';
  for (let i = 0; i < n; i++) {
    const p = MARGIN + i * CELL;
    el('text', { x: p, y: letters ? full - 19 : 19 }, labels).textContent = letters ? COLUMNS[i] : String(i);
    el('text', { x: 19, y: p + 1 }, labels).textContent = letters ? String(n - i) : String(i);
  }

  const moves = editing ? editStones() : shownMoves();
  const stones = el('g', { class: 'stones', transform: `translate(${MARGIN},${MARGIN})` }, svg);
  const numbers = $('show-numbers').checked && !editing;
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
  if (!editing && state.over && view === null && state.result && Array.isArray(state.result.line) && state.result.line.length >= 2) {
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

// The hint as a marked ghost stone, when it is for the position shown; at a
// reviewed move, the move played and the brain's preferred one side by side.
function drawAnalysis(g) {
  const h = state.hint;
  if (h && Array.isArray(h.cell) && h.move === shownCount()) {
    const [x, y] = h.cell;
    const hint = el('g', { id: 'hint-stone', 'data-x': x, 'data-y': y }, g);
    el('circle', { cx: x * CELL, cy: y * CELL, r: CELL * 0.44, class: 'hint-ghost ' + (h.side === 1 ? 'black' : 'white') }, hint);
    el('circle', { cx: x * CELL, cy: y * CELL, r: CELL * 0.5, class: 'hint-ring' }, hint);
    el('text', { x: x * CELL, y: y * CELL + 1, class: 'hint-label ' + (h.side === 1 ? 'on-black' : 'on-white') }, hint).textContent = '?';
    el('title', {}, hint).textContent = hintText(h);
  }
  const k = shownCount();
  const m = view !== null ? reviewed(k) : null;
  if (!m || !Array.isArray(m.preferred)) return;
  const [px, py] = m.played, [bx, by] = m.preferred;
  if (px === bx && py === by) return;
  const pair = el('g', { id: 'review-pair' }, g);
  el('circle', { cx: px * CELL, cy: py * CELL, r: CELL * 0.5, class: 'played-ring' }, pair);
  el('circle', { cx: bx * CELL, cy: by * CELL, r: CELL * 0.44, class: 'hint-ghost ' + (m.side === 1 ? 'black' : 'white') }, pair);
  el('circle', { cx: bx * CELL, cy: by * CELL, r: CELL * 0.5, class: 'preferred-ring', id: 'preferred-stone' }, pair);
  el('text', { x: bx * CELL, y: by * CELL + 1, class: 'review-label preferred ' + (m.side === 1 ? 'on-black' : 'on-white') }, pair).textContent = '✓';
}

function starPoints(n) {
  if (n < 9) return n % 2 ? [[(n - 1) / 2, (n - 1) / 2]] : [];
  const a = n >= 13 ? 3 : 2, b = n - 1 - a, c = (n - 1) / 2;
  const pts = [[a, a], [a, b], [b, a], [b, b]];
  if (n % 2) pts.push([c, c]);
  return pts;
}

// A cell's name in the notation chosen: h8 (columns from the left, rows from
// the bottom, both from 1) or 7,7 (the protocol's, both from 0 at the top left).
function cellName(x, y, size = state.size) {
  return notation === 'letters' ? COLUMNS[x] + String(size - y) : `${x},${y}`;
}

function clickCell(x, y, free) {
  userAction();
  if (!state) return;
  if (editing) { cycleEdit(x, y); return; }
  if (view !== null) { showError('You are looking at an earlier position: press ⇥ to go back to the game.'); return; }
  if (state.over) { showError('The game is over: start a new game, or step back and continue from an earlier move.'); return; }
  if (state.paused) { showError('This is a loaded game: press Continue to play on from it.'); return; }
  if (state.human === 0) { showError('Brains are playing each other: choose Black or White and start a new game to play.'); return; }
  if (!free) { showError(`The cell ${cellName(x, y)} is taken.`); return; }
  if (state.thinking || state.toMove !== state.human) { showError('Wait for the brain to move.'); return; }
  act('POST', 'api/move', { x, y });
}

const SIDE = { 1: 'Black', 2: 'White' };
const PERSON = { kind: 'person', name: 'you' };

// Who plays which side, {1: player, 2: player} with a player {kind, name} or
// null: the state's "players" when the server sends them, else worked out from
// the person's side and the brain commands (the first plays Black when
// watching), a brain named by its command's file name. Nobody plays a loaded
// game until it is continued.
function players(s = state) {
  const named = (p) => (p && typeof p.name === 'string' ? p : null);
  if (s.players && typeof s.players === 'object') return { 1: named(s.players.black), 2: named(s.players.white) };
  if (s.paused) return { 1: null, 2: null };
  const brains = (Array.isArray(s.brains) ? s.brains : []).map((command) => ({ kind: 'brain', name: brainName(command) }));
  if (s.human === 1) return { 1: PERSON, 2: brains[0] || null };
  if (s.human === 2) return { 1: brains[0] || null, 2: PERSON };
  return { 1: brains[0] || null, 2: brains[1] || brains[0] || null };
}

function brainName(command) {
  const program = String(command).trim().split(/\s+/)[0];
  return program.split(/[\\/]/).pop() || program;
}

function renderPlayers() {
  const ps = players();
  $('players').hidden = !ps[1] && !ps[2];
  for (const span of $('players').querySelectorAll('.player')) {
    const p = ps[span.dataset.side];
    span.querySelector('.name').textContent = p ? p.name : '–';
    span.classList.toggle('person', !!p && p.kind === 'person');
    span.classList.toggle('to-move', !state.over && !state.paused && Number(span.dataset.side) === state.toMove);
  }
}

// "Black (you)", "White (pbrain-tarvo)", or the side alone.
function sideWithName(side) {
  const p = players()[side];
  return SIDE[side] + (p ? ` (${p.name})` : '');
}

function renderStatus() {
  const s = state;
  const box = $('status');
  box.className = 'status';
  if (serverDown) {
    box.textContent = serverDownText();
    box.classList.add('down');
    return;
  }
  if (editing) {
    const [b, w] = editCounts();
    box.textContent = `Setting up a position: ${b} black, ${w} white. Done keeps it as the start of the game.`;
    box.classList.add('editing');
    return;
  }
  if (view !== null) {
    const m = reviewed(view);
    let text = `Position after move ${view} of ${s.moves.length}.`;
    if (m && Array.isArray(m.preferred)) {
      const same = m.preferred[0] === m.played[0] && m.preferred[1] === m.played[1];
      text += ` ${SIDE[m.side]} played ${cellName(...m.played)}` + (m.mark ? ` (a ${m.mark})` : '')
        + (same ? ', the brain\'s move too.' : `; the brain preferred ${cellName(...m.preferred)}.`);
      if (m.before !== null || m.after !== null) text += ` Score ${formatScore(m.before)} → ${formatScore(m.after)}.`;
    }
    box.textContent = text;
    box.classList.add('stepping');
    return;
  }
  if (s.over && s.result) {
    box.textContent = 'Game over — ' + outcomeText(s);
    box.classList.add('over');
    return;
  }
  if (s.paused) {
    box.textContent = (s.setup && s.setup === s.moves.length ? `Position set up, ${SIDE[s.toMove]} to move`
      : `Loaded game, ${s.moves.length} moves, ${SIDE[s.toMove]} to move`) + ': Continue plays on.';
    box.classList.add('stepping');
    return;
  }
  if (s.watchPaused) {
    box.textContent = `Paused, ${SIDE[s.toMove]} to move: Resume lets the brains play on.`;
    box.classList.add('stepping');
    return;
  }
  if (s.thinking) {
    box.classList.add('waiting');
    updateThinking();
    return;
  }
  const p = players()[s.toMove];
  box.textContent = `${SIDE[s.toMove]} to move` + (p ? ` (${p.name}).` : '.') + (p && p.kind === 'person' ? ' Click a free cell.' : '');
}

// Against a person the winner is named first ("You win", "pbrain-tarvo wins"),
// then the server's account of the end.
function outcomeText(s) {
  const text = s.result.text || resultText(s.result);
  const ps = players(s);
  const winner = s.result.winner ? ps[s.result.winner] : null;
  if (!winner || ![ps[1], ps[2]].some((p) => p && p.kind === 'person')) return text;
  return (winner.kind === 'person' ? 'You win' : `${winner.name} wins`) + '. ' + text;
}

function resultText(r) {
  if (r.reason === 'full') return 'the board is full, a draw.';
  if (r.reason === 'five') return `${SIDE[r.winner]} wins with five.`;
  return (r.winner ? SIDE[r.winner] + ' wins' : 'the game ended') + ` (${r.reason}).`;
}

function formatScore(score) {
  if (typeof score !== 'number') return '–';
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
    box.textContent = `${SIDE[state.thinking.side]} thinking… ${secs.toFixed(1)} s`;
    box.hidden = false;
    const status = $('status');
    if (status.classList.contains('waiting')) status.textContent = `${sideWithName(state.thinking.side)} thinking… ${secs.toFixed(1)} s`;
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
  drawReviewGraph(ctx, xOf, h);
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

// The review's scores after each move, from Black's side, in blue, and its
// marks as rings: red for a blunder, orange for a mistake.
function drawReviewGraph(ctx, xOf, h) {
  const r = state && state.review;
  if (!r || !Array.isArray(r.moves)) return;
  const points = r.moves.filter((m) => typeof m.after === 'number')
    .map((m) => ({ move: m.move, mark: m.mark, y: graphY(m.side === 1 ? m.after : -m.after, h) }));
  ctx.font = '10px sans-serif';
  ctx.textBaseline = 'top';
  ctx.textAlign = 'left';
  ctx.fillStyle = '#1f6fd1';
  ctx.fillText('review', 44, 2);
  ctx.strokeStyle = '#1f6fd1';
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  points.forEach((p, i) => { if (i === 0) ctx.moveTo(xOf(p.move), p.y); else ctx.lineTo(xOf(p.move), p.y); });
  ctx.stroke();
  for (const p of points) {
    if (!p.mark) continue;
    ctx.beginPath();
    ctx.arc(xOf(p.move), p.y, 5, 0, 2 * Math.PI);
    ctx.strokeStyle = p.mark === 'blunder' ? '#b3261e' : '#d98a00';
    ctx.lineWidth = 2.5;
    ctx.stroke();
  }
  ctx.lineWidth = 1;
}

function renderMoveList() {
  const list = $('move-list');
  list.replaceChildren();
  const current = view === null ? state.moves.length : view;
  state.moves.forEach((m, i) => {
    const li = document.createElement('li');
    const setup = i < (state.setup || 0);
    li.textContent = `${i + 1}. ${cellName(m.x, m.y)}` + (setup ? ' set up' : m.ms ? ` ${(m.ms / 1000).toFixed(2)} s` : '');
    li.className = (m.side === 1 ? 'b' : 'w') + (i + 1 === current ? ' current' : '') + (setup ? ' setup' : '');
    li.title = `${SIDE[m.side]}: show the position after this move`;
    const r = reviewed(i + 1);
    if (r && r.mark) {
      li.classList.add(r.mark);
      li.dataset.mark = r.mark;
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.textContent = r.mark === 'blunder' ? '??' : '?';
      li.appendChild(mark);
      li.title = `${SIDE[m.side]}: a ${r.mark}; the brain preferred ${cellName(...r.preferred)}. Click to compare.`;
    }
    li.addEventListener('click', () => { userAction(); setView(i + 1); });
    list.appendChild(li);
  });
  // The move shown is scrolled into the list's view (the list only: the page stays).
  const cur = list.querySelector('.current');
  if (!cur || view === null) { list.scrollTop = list.scrollHeight; return; }
  const top = cur.offsetTop, bottom = top + cur.offsetHeight;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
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
  // Only a server that can pause a watched game says whether it is paused.
  $('pause').hidden = !('watchPaused' in state) || state.human !== 0 || state.over || !!state.paused;
  $('pause').textContent = state.watchPaused ? 'Resume' : 'Pause';
  document.querySelector('.stepper').hidden = !!editing;
  $('edit-bar').hidden = !editing;
}

// "Hint for Black: h9 — depth 4, score 120, 205 ms."
function hintText(h) {
  const st = h.status;
  return `Hint for ${SIDE[h.side]}: ${cellName(...h.cell)}`
    + (st ? ` — depth ${st.depth}, score ${formatScore(st.score)}, ${st.timeMs} ms.` : '.');
}

// The hint's words and the review's progress, summary and download.
function renderAnalysis() {
  const h = state.hint;
  const text = $('hint-text');
  text.replaceChildren();
  text.hidden = !h;
  if (h) {
    const where = h.move === shownCount() ? '' : ` It is for the position after move ${h.move}.`;
    if (h.running) {
      text.textContent = `Hint: the brain thinks for ${SIDE[h.side]}…${where}`;
    } else if (Array.isArray(h.cell)) {
      text.textContent = hintText(h) + where;
      if (h.verdict) {
        const v = document.createElement('span');
        v.className = 'verdict';
        v.textContent = ' ' + h.verdict + '.';
        text.appendChild(v);
      }
    } else {
      text.textContent = 'Hint: no move came' + (h.error ? ` (${h.error}).` : '.');
    }
  }
  const r = state.review;
  const running = !!(r && r.running);
  $('review-progress-box').hidden = !running;
  $('review-csv-row').hidden = !r || running;
  $('review').disabled = running || state.moves.length <= (state.setup || 0) || !!editing;
  $('hint').disabled = !!editing || (view === null && state.over);
  $('edit').disabled = !!editing;
  const summary = $('review-summary');
  summary.replaceChildren();
  summary.hidden = !r;
  if (!r) return;
  if (running) {
    $('review-progress').max = Math.max(1, r.total);
    $('review-progress').value = r.done;
    $('review-progress-text').textContent = `${r.done} of ${r.total} positions, about ${Math.ceil(r.etaMs / 1000)} s left`
      + ` (${r.processes} ${r.processes === 1 ? 'process' : 'processes'})`;
  }
  const marks = { blunder: 0, mistake: 0 };
  for (const m of r.moves) if (m.mark) marks[m.mark]++;
  const parts = [];
  const add = (t, cls) => { const span = document.createElement('span'); span.textContent = t; if (cls) span.className = cls; summary.appendChild(span); parts.push(t); };
  if (running) add('Reviewing… ');
  else add(`Review ${r.cancelled ? 'cancelled after' : 'of'} ${r.done} positions at ${r.turnMs / 1000} s, ${(r.elapsedMs / 1000).toFixed(1)} s: `);
  add(`${marks.blunder} ${marks.blunder === 1 ? 'blunder' : 'blunders'}`, marks.blunder ? 'blunder' : '');
  add(', ');
  add(`${marks.mistake} ${marks.mistake === 1 ? 'mistake' : 'mistakes'}`, marks.mistake ? 'mistake' : '');
  add(marks.blunder + marks.mistake ? ' (marked in the list: click one to compare).' : '.');
  if (r.scored === false) add(' This brain\'s status lines carry no score the board can read: the review shows its preferred moves only.');
  if (r.error && r.error !== 'cancelled') add(` A position got no answer: ${r.error}.`);
}

function setView(k) {
  if (!state) return;
  const n = state.moves.length;
  k = Math.max(0, Math.min(n, k));
  view = k === n ? null : k;
  // A hint belongs to its position: stepping away cancels it.
  if (state.hint && state.hint.move !== k) api('POST', 'api/hint/cancel').catch(() => {});
  render();
}

// ---------------------------------------------------------------- actions

// The time per move in ms, or null (and a message) when the field is no number
// of seconds in the server's range.
function turnMs() {
  const field = $('turn').value.trim();
  const secs = field === '' ? NaN : Number(field);
  if (!(secs >= TURN_MIN_S && secs <= TURN_MAX_S)) {
    showError(`The time per move is in seconds: give a number from ${TURN_MIN_S} to ${TURN_MAX_S}.`);
    return null;
  }
  return Math.round(secs * 1000);
}

function newGame() {
  const ms = turnMs();
  if (ms === null) return;
  let opening = null;
  const choice = $('opening').value;
  if (choice === 'random') {
    if (!openings.length) { showError('The server has no openings.'); return; }
    opening = Math.floor(Math.random() * openings.length);
  } else if (choice !== 'none') {
    opening = Number(choice);
  }
  act('POST', 'api/new', {
    size: Number($('size').value), rule: Number($('rule').value), turnMs: ms,
    mode: $('mode').value, opening,
  });
}

async function continueGame() {
  if (busy || !state) return;
  const body = { mode: $('mode').value, turnMs: turnMs() };
  if (body.turnMs === null) return;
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

// The game as the server saves it (WritePsq and WriteMoveList in record.cpp),
// for a Save when the server is gone.
function recordText(format, s) {
  if (format === 'psq') {
    return [`Piskvorky ${s.size}x${s.size}, 11:11, 0`, ...s.moves.map((m) => `${m.x + 1},${m.y + 1},${m.ms || 0}`)]
      .map((line) => line + '\r\n').join('');
  }
  return s.moves.map((m) => `${m.x},${m.y}\n`).join('');
}

// Save links download the server's record; with the server gone, the page's
// own copy of the last state it sent.
function save(ev) {
  userAction();
  if (!serverDown || !state) return;
  ev.preventDefault();
  const link = ev.currentTarget;
  const url = URL.createObjectURL(new Blob([recordText(link.dataset.format, state)], { type: 'text/plain' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = link.getAttribute('download');
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  showNotice(`The server cannot be reached: saved this page's copy of the game (${state.moves.length} moves).`);
}

// ---------------------------------------------------------------- analysis

function editStones() {
  return [...editing.stones].map(([key, side]) => {
    const [x, y] = key.split(',').map(Number);
    return { x, y, side };
  });
}

function editCounts() {
  let b = 0, w = 0;
  for (const side of editing.stones.values()) if (side === 1) b++; else w++;
  return [b, w];
}

// The edit starts from the position shown.
function startEdit() {
  if (!state) return;
  editing = { stones: new Map(shownMoves().map((m) => [m.x + ',' + m.y, m.side])) };
  view = null;
  followCounts();
  render();
}

// Black, then White, then empty; the side to move follows the counts.
function cycleEdit(x, y) {
  const key = x + ',' + y;
  const side = editing.stones.get(key);
  if (side === undefined) editing.stones.set(key, 1);
  else if (side === 1) editing.stones.set(key, 2);
  else editing.stones.delete(key);
  followCounts();
  render();
}

function followCounts() {
  const [b, w] = editCounts();
  $('edit-to-move').value = b > w ? '2' : '1';
}

async function finishEdit() {
  const stones = editStones().map((m) => [m.x, m.y, m.side]);
  const body = { size: state.size, rule: Number($('rule').value), toMove: Number($('edit-to-move').value), stones };
  // A refused position keeps the edit open, with the server's reason.
  const keep = editing;
  editing = null;
  if (await act('POST', 'api/setup', body)) { view = null; render(); return; }
  editing = keep;
  render();
}

function askHint() {
  const ms = turnMs();
  if (ms === null || !state) return;
  act('POST', 'api/hint', { move: shownCount(), turnMs: ms });
}

function startReview() {
  const secs = Number($('review-time').value);
  if (!(secs >= TURN_MIN_S && secs <= TURN_MAX_S)) {
    showError(`The time per position is in seconds: give a number from ${TURN_MIN_S} to ${TURN_MAX_S}.`);
    return;
  }
  const body = { turnMs: Math.round(secs * 1000) };
  const field = $('review-processes').value.trim();
  if (field !== '') {
    const n = Number(field);
    if (!Number.isInteger(n) || n < 1 || n > 64) { showError('Processes: a whole number from 1 to 64, or empty for one fewer than the cores.'); return; }
    body.processes = n;
  }
  act('POST', 'api/review', body);
}

function readNotation() {
  try {
    const stored = localStorage.getItem(NOTATION_KEY);
    if (stored === 'letters' || stored === 'numbers') notation = stored;
  } catch (e) { /* no storage: the default */ }
  $('notation').value = notation;
}

function setNotation(value) {
  notation = value === 'numbers' ? 'numbers' : 'letters';
  try { localStorage.setItem(NOTATION_KEY, notation); } catch (e) { /* kept for this page only */ }
  if (state) render();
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
  readNotation();
  // Every control is an action: the message of the one before goes.
  const on = (id, type, fn) => $(id).addEventListener(type, (ev) => { userAction(); fn(ev); });
  on('new-game', 'click', () => { editing = null; newGame(); });
  on('edit', 'click', startEdit);
  on('edit-clear', 'click', () => { editing.stones.clear(); followCounts(); render(); });
  on('edit-cancel', 'click', () => { editing = null; render(); });
  on('edit-done', 'click', finishEdit);
  on('edit-to-move', 'change', () => render());
  on('hint', 'click', askHint);
  on('review', 'click', startReview);
  on('review-cancel', 'click', () => act('POST', 'api/review/cancel'));
  on('undo', 'click', () => act('POST', 'api/undo'));
  on('swap', 'click', () => act('POST', 'api/swap'));
  on('pause', 'click', () => act('POST', state && state.watchPaused ? 'api/resume' : 'api/pause', {}));
  on('continue', 'click', continueGame);
  on('load-file', 'change', (ev) => {
    // Back to the page, so the arrow keys step through the loaded game.
    ev.target.blur();
    loadFile(ev.target.files[0]);
  });
  on('show-numbers', 'change', () => render());
  on('notation', 'change', (ev) => setNotation(ev.target.value));
  on('step-first', 'click', () => setView(0));
  on('step-prev', 'click', () => setView((view === null ? state.moves.length : view) - 1));
  on('step-next', 'click', () => setView((view === null ? state.moves.length : view) + 1));
  on('step-last', 'click', () => setView(state ? state.moves.length : 0));
  $('save-psq').addEventListener('click', save);
  $('save-moves').addEventListener('click', save);
  document.addEventListener('keydown', (ev) => {
    // Keys that mean something in a field stay there.
    if (!state || editing || ev.target.closest('select, textarea, input:not([type=checkbox]):not([type=file])')) return;
    if (ev.key === 'ArrowLeft') setView((view === null ? state.moves.length : view) - 1);
    else if (ev.key === 'ArrowRight') setView((view === null ? state.moves.length : view) + 1);
    else if (ev.key === 'Home') setView(0);
    else if (ev.key === 'End') setView(state.moves.length);
    else return;
    userAction();
    ev.preventDefault();
  });
  // The notation chosen in another tab.
  window.addEventListener('storage', (ev) => {
    if (ev.key !== NOTATION_KEY) return;
    readNotation();
    if (state) render();
  });
  window.addEventListener('resize', () => { if (state) renderGraph(); });
  setInterval(updateThinking, 100);
  loadOpenings();
  startUpdates();
  // A first state at once, whether or not the stream comes up.
  api('GET', 'api/state').then((s) => applyState(s, false)).catch((e) => showError(e.message));
}

init();
