// The panels around the board: the status line, the players, the engine's
// figures, the score graph, the move list, the buttons' states, the hint's
// words and the review's progress and summary.
import { $, ui, SIDE, shownCount, shownReview, reviewed, cellName, formatScore } from './store.js';
import { setView } from './actions.js';
import { bringIntoView, editCounts, hintText } from './analysis.js';
import { userAction } from './requests.js';
import { analysisText, shownAnalysis } from './live.js';

const GRAPH_CLAMP = 5000; // display range of the score graph, either side
const PERSON = { kind: 'person', name: 'you' };

// Who plays which side, {1: player, 2: player} with a player {kind, name} or
// null: the state's "players" when the server sends them, else worked out from
// the person's side and the brain commands (the first plays Black when
// watching), a brain named by its command's file name. Nobody plays a loaded
// game until it is continued.
export function players(s = ui.state) {
  const named = (p) => (p && typeof p.name === 'string' ? p : null);
  if (s.players && typeof s.players === 'object') return { 1: named(s.players.black), 2: named(s.players.white) };
  if (s.paused) return { 1: null, 2: null };
  const brains = (Array.isArray(s.brains) ? s.brains : []).map((command) => ({
    kind: 'brain',
    name: brainName(command),
  }));
  if (s.human === 1) return { 1: PERSON, 2: brains[0] || null };
  if (s.human === 2) return { 1: brains[0] || null, 2: PERSON };
  return { 1: brains[0] || null, 2: brains[1] || brains[0] || null };
}

function brainName(command) {
  const program = String(command).trim().split(/\s+/)[0];
  return program.split(/[\\/]/).pop() || program;
}

export function renderPlayers() {
  const ps = players();
  $('players').hidden = !ps[1] && !ps[2];
  for (const span of $('players').querySelectorAll('.player')) {
    const p = ps[span.dataset.side];
    span.querySelector('.name').textContent = p ? p.name : '–';
    span.classList.toggle('person', !!p && p.kind === 'person');
    span.classList.toggle(
      'to-move',
      !ui.state.over && !ui.state.paused && Number(span.dataset.side) === ui.state.toMove,
    );
  }
}

// "Black (you)", "White (pbrain-tarvo)", or the side alone.
function sideWithName(side) {
  const p = players()[side];
  return SIDE[side] + (p ? ` (${p.name})` : '');
}

export function serverDownText() {
  return ui.state
    ? 'The board server cannot be reached: this is the last position it sent. Save still works.'
    : 'The board server cannot be reached.';
}

export function renderStatus() {
  const s = ui.state;
  const box = $('status');
  box.className = 'status';
  if (ui.serverDown) {
    box.textContent = serverDownText();
    box.classList.add('down');
    return;
  }
  if (ui.editing) {
    const [b, w] = editCounts();
    const n = ui.editing.size;
    box.textContent = `Setting up a ${n}×${n} position: ${b} black, ${w} white. Done keeps it as the start of the game.`;
    box.classList.add('editing');
    return;
  }
  if (ui.variation) {
    const v = ui.variation;
    const n = v.moves.length;
    box.textContent =
      `Variation after move ${v.from}: ${n} ${n === 1 ? 'move' : 'moves'} tried, ` +
      `${SIDE[3 - v.moves[n - 1].side]} to move. ◀ takes one back; the game is kept.`;
    box.classList.add('in-variation');
    return;
  }
  if (ui.view !== null) {
    const m = reviewed(ui.view);
    let text = `Position after move ${ui.view} of ${s.moves.length}.`;
    if (m && Array.isArray(m.preferred)) {
      const same = m.preferred[0] === m.played[0] && m.preferred[1] === m.played[1];
      text +=
        ` ${SIDE[m.side]} played ${cellName(...m.played)}` +
        (m.mark ? ` (a ${m.mark})` : '') +
        (same ? ", the brain's move too." : `; the brain preferred ${cellName(...m.preferred)}.`);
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
    box.textContent =
      (s.setup && s.setup === s.moves.length
        ? `Position set up, ${SIDE[s.toMove]} to move`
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
  box.textContent =
    `${SIDE[s.toMove]} to move` + (p ? ` (${p.name}).` : '.') + (p && p.kind === 'person' ? ' Click a free cell.' : '');
}

// Against a person the winner is named first ("You win", "pbrain-tarvo wins"),
// then the server's account of the end. A loaded record nobody here played
// names the side, or the player the record names ("Black wins", "Alice wins").
function outcomeText(s) {
  const text = s.result.text || resultText(s.result);
  const ps = players(s);
  const w = s.result.winner;
  const winner = w ? ps[w] : null;
  if (w && (s.paused || (winner && winner.kind === 'record'))) {
    if (winner && winner.kind === 'record' && winner.name !== SIDE[w]) return `${winner.name} wins. ${text}`;
    return text.startsWith(SIDE[w]) ? text : `${SIDE[w]} wins. ${text}`;
  }
  if (!winner || ![ps[1], ps[2]].some((p) => p && p.kind === 'person')) return text;
  return (winner.kind === 'person' ? 'You win' : `${winner.name} wins`) + '. ' + text;
}

function resultText(r) {
  if (r.reason === 'full') return 'the board is full, a draw.';
  if (r.reason === 'five') return `${SIDE[r.winner]} wins with five.`;
  return (r.winner ? SIDE[r.winner] + ' wins' : 'the game ended') + ` (${r.reason}).`;
}

export function renderEngine() {
  const entries = engineEntriesShown();
  const latest = { 1: null, 2: null };
  for (const e of entries) latest[e.side] = e;
  for (const td of $('engine').querySelectorAll('td')) {
    const e = latest[td.dataset.s];
    const f = td.dataset.f;
    if (!e) {
      td.textContent = '–';
      continue;
    }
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
  if (!ui.state || !Array.isArray(ui.state.engine)) return [];
  if (ui.view === null) return ui.state.engine;
  return ui.state.engine.filter((e) => e.move <= ui.view);
}

export function updateThinking() {
  const box = $('thinking');
  if (ui.state && ui.state.thinking && ui.thinkingSince !== null && ui.view === null) {
    const secs = Math.max(0, performance.now() - ui.thinkingSince) / 1000;
    box.textContent = `${SIDE[ui.state.thinking.side]} thinking… ${secs.toFixed(1)} s`;
    box.hidden = false;
    const status = $('status');
    if (status.classList.contains('waiting'))
      status.textContent = `${sideWithName(ui.state.thinking.side)} thinking… ${secs.toFixed(1)} s`;
  } else {
    box.hidden = true;
  }
}

// Symmetric log scale: small scores stay readable next to wins, which sit at
// the edge of the plot; the plot starts below the labels' row (GRAPH_TOP), so
// that no mark covers them.
const GRAPH_TOP = 20;
const GRAPH_BOTTOM = 7;
function graphY(score, h) {
  const c = Math.max(-GRAPH_CLAMP, Math.min(GRAPH_CLAMP, score));
  const f = (Math.sign(c) * Math.log1p(Math.abs(c) / 100)) / Math.log1p(GRAPH_CLAMP / 100);
  const mid = (GRAPH_TOP + h - GRAPH_BOTTOM) / 2;
  return mid - f * (mid - GRAPH_TOP);
}

export function renderGraph() {
  const canvas = $('graph');
  const ratio = window.devicePixelRatio || 1;
  const cssW = canvas.clientWidth || 360,
    cssH = canvas.clientHeight || 110;
  if (canvas.width !== Math.round(cssW * ratio) || canvas.height !== Math.round(cssH * ratio)) {
    canvas.width = Math.round(cssW * ratio);
    canvas.height = Math.round(cssH * ratio);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  const w = cssW,
    h = cssH,
    left = 40;
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = '#fbfaf7';
  ctx.fillRect(0, 0, w, h);

  ctx.font = '10px sans-serif';
  ctx.textBaseline = 'top';
  ctx.textAlign = 'right';
  ctx.fillStyle = '#9a9184';
  ctx.fillText('score for Black', w - 6, 2);
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'right';
  for (const [v, label] of [
    [GRAPH_CLAMP, 'B win'],
    [1000, '1000'],
    [100, ''],
    [0, '0'],
    [-100, ''],
    [-1000, '−1000'],
    [-GRAPH_CLAMP, 'W win'],
  ]) {
    const y = graphY(v, h);
    ctx.strokeStyle = v === 0 ? '#9a9184' : '#e4ded3';
    ctx.beginPath();
    ctx.moveTo(left, y);
    ctx.lineTo(w - 4, y);
    ctx.stroke();
    ctx.fillStyle = '#7a7267';
    ctx.fillText(label, left - 4, y);
  }

  const entries = (ui.state && Array.isArray(ui.state.engine) ? ui.state.engine : []).filter(
    (e) => typeof e.blackScore === 'number',
  );
  const total = Math.max(ui.state ? ui.state.moves.length : 0, 10);
  const xOf = (move) => left + 4 + (move / total) * (w - left - 12);
  if (ui.view !== null) {
    ctx.strokeStyle = '#c9a227';
    ctx.beginPath();
    ctx.moveTo(xOf(ui.view), 2);
    ctx.lineTo(xOf(ui.view), h - 2);
    ctx.stroke();
  }
  drawReviewGraph(ctx, xOf, h);
  if (!entries.length) return;
  ctx.strokeStyle = '#8b3a1e';
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  entries.forEach((e, i) => {
    const x = xOf(e.move),
      y = graphY(e.blackScore, h);
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  });
  ctx.stroke();
  ctx.lineWidth = 1;
  const dot = entries.length > 40 ? 1.8 : 2.6;
  for (const e of entries) {
    ctx.beginPath();
    ctx.arc(xOf(e.move), graphY(e.blackScore, h), dot, 0, 2 * Math.PI);
    ctx.fillStyle = e.side === 1 ? '#111' : '#fff';
    ctx.strokeStyle = '#333';
    ctx.fill();
    ctx.stroke();
  }
}

// The review's scores after each move, from Black's side, in blue, and its
// marks as rings: red for a blunder, orange for a mistake.
function drawReviewGraph(ctx, xOf, h) {
  const r = shownReview();
  if (!r || !Array.isArray(r.moves)) return;
  const points = r.moves
    .filter((m) => typeof m.after === 'number')
    .map((m) => ({ move: m.move, mark: m.mark, y: graphY(m.side === 1 ? m.after : -m.after, h) }));
  ctx.font = '10px sans-serif';
  ctx.textBaseline = 'top';
  ctx.textAlign = 'left';
  ctx.fillStyle = '#1f6fd1';
  ctx.fillText('review', 44, 2);
  ctx.strokeStyle = '#1f6fd1';
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  points.forEach((p, i) => {
    if (i === 0) ctx.moveTo(xOf(p.move), p.y);
    else ctx.lineTo(xOf(p.move), p.y);
  });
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

export function renderMoveList() {
  const list = $('move-list');
  list.replaceChildren();
  const current = ui.view === null ? ui.state.moves.length : ui.view;
  ui.state.moves.forEach((m, i) => {
    const li = document.createElement('li');
    const setup = i < (ui.state.setup || 0);
    li.textContent =
      `${i + 1}. ${cellName(m.x, m.y)}` + (setup ? ' set up' : m.ms ? ` ${(m.ms / 1000).toFixed(2)} s` : '');
    li.className = (m.side === 1 ? 'b' : 'w') + (i + 1 === current ? ' current' : '') + (setup ? ' setup' : '');
    li.title = `${SIDE[m.side]}: show the position after this move`;
    const r = reviewed(i + 1);
    if (r && typeof r.depth === 'number') {
      const depth = document.createElement('span');
      depth.className = 'depth';
      depth.textContent = `d${r.depth}`;
      depth.title = `The review's search of the position before it reached depth ${r.depth}`;
      li.appendChild(depth);
      li.dataset.depth = String(r.depth);
    }
    if (r && r.mark) {
      li.classList.add(r.mark);
      li.dataset.mark = r.mark;
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.textContent = r.mark === 'blunder' ? '??' : '?';
      li.appendChild(mark);
      li.title = `${SIDE[m.side]}: a ${r.mark}; the brain preferred ${cellName(...r.preferred)}. Click to compare.`;
    }
    li.addEventListener('click', () => {
      if (ui.editing) return;
      userAction();
      setView(i + 1);
    });
    list.appendChild(li);
  });
  // The move shown is scrolled into the list's view (the list only: the page stays).
  const cur = list.querySelector('.current');
  if (!cur || ui.view === null) {
    list.scrollTop = list.scrollHeight;
    return;
  }
  const top = cur.offsetTop,
    bottom = top + cur.offsetHeight;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
}

// The variation tried, apart from the game's moves, with the way back.
export function renderVariation() {
  const v = ui.variation;
  const box = $('variation');
  box.hidden = !v;
  const list = $('variation-moves');
  list.replaceChildren();
  if (!v) return;
  $('variation-from').textContent = `Variation after move ${v.from}:`;
  v.moves.forEach((m, i) => {
    const li = document.createElement('li');
    li.className = m.side === 1 ? 'b' : 'w';
    li.textContent = `${v.from + i + 1}. ${cellName(m.x, m.y)}`;
    list.appendChild(li);
  });
}

export function renderButtons() {
  const n = ui.state.moves.length;
  const at = ui.view === null ? n : ui.view;
  $('step-label').textContent = `move ${at} of ${n}`;
  $('step-first').disabled = at === 0;
  $('step-prev').disabled = at === 0;
  $('step-next').disabled = at >= n;
  $('step-last').disabled = at >= n;
  const s = ui.state;
  const editing = !!ui.editing; // only the edit's controls act
  $('undo').disabled = editing || s.human === 0 || n === 0 || !!s.paused || s.over;
  $('swap').disabled = editing || s.over || s.human === 0;
  $('continue').disabled = editing || !!ui.variation || (ui.view === null && (!!s.thinking || s.over));
  $('new-game').disabled = editing;
  $('pause').disabled = editing;
  $('load-file').disabled = editing;
  document.querySelector('label[for=load-file]').classList.toggle('disabled', editing);
  $('analyse').disabled = editing;
  $('review-cancel').disabled = editing;
  $('move-list').classList.toggle('inert', editing);
  $('continue').textContent = ui.view === null ? 'Continue this game' : `Continue from move ${ui.view}`;
  // Only a server that can pause a watched game says whether it is paused.
  $('pause').hidden = !('watchPaused' in ui.state) || ui.state.human !== 0 || ui.state.over || !!ui.state.paused;
  $('pause').textContent = ui.state.watchPaused ? 'Resume' : 'Pause';
  document.querySelector('.stepper').hidden = !!ui.editing;
  $('edit-bar').hidden = !ui.editing;
}

// The live analysis's words, when it is of the position shown.
function renderLive() {
  const box = $('analysis-text');
  const a = ui.editing ? null : shownAnalysis();
  box.hidden = ui.editing || (!ui.analysing && !a);
  box.classList.toggle('running', !!(a && a.running));
  box.textContent = a ? analysisText(a) : ui.analysing ? 'Analysis: starting…' : '';
}

// The hint's words and the review's progress, summary and download.
export function renderAnalysis() {
  renderLive();
  const h = ui.editing ? null : ui.state.hint;
  const text = $('hint-text');
  text.replaceChildren();
  text.hidden = !h;
  if (h) {
    const earlier = h.move !== shownCount();
    const where = earlier ? ` It is for the position after move ${h.move}.` : '';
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
    if (earlier) {
      const see = document.createElement('button');
      see.id = 'hint-show';
      see.className = 'link';
      see.textContent = `Show move ${h.move}`;
      see.addEventListener('click', () => {
        userAction();
        setView(h.move);
      });
      text.appendChild(see);
    }
  }
  const s = ui.state;
  const run = s.review;
  const running = !!(run && run.running);
  const r = shownReview();
  $('review-progress-box').hidden = !running;
  if (running && ui.revealReview) {
    ui.revealReview = false;
    bringIntoView($('review-progress-box'));
  }
  $('review-csv-row').hidden = !r || r.running;
  $('review').disabled = running || s.moves.length <= (s.setup || 0) || !!ui.editing;
  $('hint').disabled = !!ui.editing || !!ui.variation || (ui.view === null && s.over);
  $('edit').disabled = !!ui.editing;
  const limits = s.reviewLimits;
  if (limits) {
    $('review-processes').max = String(limits.maxProcesses);
    $('review-processes').placeholder = `auto (${limits.defaultProcesses})`;
  }
  if (running) {
    $('review-progress').max = Math.max(1, run.total);
    $('review-progress').value = run.done;
    $('review-progress-text').textContent =
      `${run.done} of ${run.total} positions, about ${Math.ceil(run.etaMs / 1000)} s left` +
      ` (${run.processes} ${run.processes === 1 ? 'process' : 'processes'})`;
  }
  const summary = $('review-summary');
  summary.replaceChildren();
  summary.hidden = !r;
  if (!r) return;
  const add = (t, cls) => {
    const span = document.createElement('span');
    span.textContent = t;
    if (cls) span.className = cls;
    summary.appendChild(span);
  };
  const count = (n, one) => add(`${n} ${n === 1 ? one : one + 's'}`, n ? one : '');
  if (r.running) add('Reviewing… ');
  else {
    const secs = (r.elapsedMs / 1000).toFixed(1);
    add(`Review ${r.cancelled ? 'cancelled after' : 'of'} ${r.done} positions, ${r.turnMs / 1000} s a position, `);
    add(`${secs} s in all${running ? ' (the last one; a new one runs)' : ''}: `);
  }
  const sides = r.summary;
  [
    ['Black', sides.black],
    ['White', sides.white],
  ].forEach(([name, t], i) => {
    add(`${i ? '; ' : ''}${name} `);
    count(t.blunders, 'blunder');
    add(', ');
    count(t.mistakes, 'mistake');
  });
  const marked = sides.black.blunders + sides.black.mistakes + sides.white.blunders + sides.white.mistakes;
  add(marked ? ' (marked in the list: click one to compare).' : '.');
  if (r.scored === false)
    add(" This brain's status lines carry no score the board can read: the review shows its preferred moves only.");
  if (r.error && r.error !== 'cancelled') add(` A position got no answer: ${r.error}.`);
}
