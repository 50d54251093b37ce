// Tarvo board page: draws the game state the server sends (SVG board, engine
// panel, score graph) and turns clicks and buttons into API requests. The
// server is the authority on every rule; the page only refuses what is plainly
// wrong (an occupied cell) to save a round trip. Nothing here blocks: requests
// are async and updates arrive on /api/events, or by polling.
//
// The modules, each importing only those before it:
//   store.js     the shared state (ui), the server's last State, notation
//   requests.js  api() and act(), the error and notice boxes
//   updates.js   the event stream shared between tabs, polling
//   actions.js   cells, stepping, new game, continue, load, save, notation
//   analysis.js  set-up, hint, review
//   live.js      live analysis, variations
//   board.js     the SVG board
//   panel.js     status line, players, engine, graph, move list, buttons
//   app.js       (this) wiring: render, the controls' handlers, start-up
import { $, ui, on, applyState, refresh } from './store.js';
import { api, act, showError, showNotice, userAction } from './requests.js';
import { startUpdates } from './updates.js';
import * as actions from './actions.js';
import * as analysis from './analysis.js';
import { renderBoard } from './board.js';
import * as panel from './panel.js';
import * as live from './live.js';

function render() {
  const s = ui.state;
  renderBoard();
  panel.renderAnalysis();
  panel.renderStatus();
  panel.renderEngine();
  panel.renderGraph();
  panel.renderMoveList();
  panel.renderVariation();
  panel.renderButtons();
  panel.renderPlayers();
  // A new notice from the server shows until the next action.
  if (s.message !== ui.noticeShown) {
    ui.noticeShown = s.message;
    showNotice(s.message || '');
  }
  live.follow();
}

function init() {
  on('render', render);
  on('state', (s, previous) => {
    actions.syncForm(s, previous);
    // The server's notation follows this page's (posted once it is known to differ).
    if (!previous && s.notation && s.notation !== ui.notation) actions.postNotation();
  });
  on('connection', () => {
    if (ui.state) panel.renderStatus();
    else if (ui.serverDown) $('status').textContent = panel.serverDownText();
  });
  actions.fillSizes();
  actions.readNotation();
  // Every control is an action: the message of the one before goes.
  const handle = (id, type, fn) =>
    $(id).addEventListener(type, (ev) => {
      userAction();
      fn(ev);
    });
  live.stopOnLeave();
  $('analyse').checked = false; // a reload may restore the box; the switch starts off
  handle('new-game', 'click', actions.newGame);
  handle('edit', 'click', analysis.startEdit);
  handle('edit-clear', 'click', analysis.clearEdit);
  handle('edit-cancel', 'click', analysis.cancelEdit);
  handle('edit-done', 'click', analysis.finishEdit);
  handle('edit-to-move', 'change', refresh);
  handle('hint', 'click', analysis.askHint);
  handle('review', 'click', analysis.startReview);
  handle('analyse', 'change', (ev) => live.toggle(ev.target.checked));
  handle('analyse-limit', 'change', live.limitChanged);
  handle('variation-exit', 'click', live.leaveVariation);
  handle('review-cancel', 'click', () => act('POST', 'api/review/cancel'));
  handle('undo', 'click', () => act('POST', 'api/undo'));
  handle('swap', 'click', () => act('POST', 'api/swap'));
  handle('pause', 'click', () => act('POST', ui.state && ui.state.watchPaused ? 'api/resume' : 'api/pause'));
  handle('continue', 'click', actions.continueGame);
  handle('load-file', 'change', (ev) => {
    // Back to the page, so the arrow keys step through the loaded game.
    ev.target.blur();
    actions.loadFile(ev.target.files[0]);
  });
  handle('show-numbers', 'change', refresh);
  handle('notation', 'change', (ev) => actions.setNotation(ev.target.value));
  handle('step-first', 'click', () => actions.setView(0));
  handle('step-prev', 'click', () => actions.step(-1));
  handle('step-next', 'click', () => actions.step(1));
  handle('step-last', 'click', () => actions.setView(ui.state ? ui.state.moves.length : 0));
  $('save-psq').addEventListener('click', actions.save);
  $('save-moves').addEventListener('click', actions.save);
  document.addEventListener('keydown', (ev) => {
    // Keys that mean something in a field stay there.
    const s = ui.state;
    if (!s || ui.editing || ev.target.closest('select, textarea, input:not([type=checkbox]):not([type=file])')) return;
    if (ev.key === 'ArrowLeft') actions.step(-1);
    else if (ev.key === 'ArrowRight') actions.step(1);
    else if (ev.key === 'Home') actions.setView(0);
    else if (ev.key === 'End') actions.setView(s.moves.length);
    else return;
    userAction();
    ev.preventDefault();
  });
  window.addEventListener('storage', actions.followStoredNotation);
  window.addEventListener('resize', () => {
    if (!ui.state) return;
    renderBoard(); // its labels follow the size it is drawn at
    panel.renderGraph();
  });
  setInterval(panel.updateThinking, 100);
  actions.loadOpenings();
  startUpdates();
  // A first state at once, whether or not the stream comes up.
  api('GET', 'api/state')
    .then((s) => applyState(s, false))
    .catch((e) => showError(e.message));
}

init();
