// Requests to the board server, and the messages that answer them. Nothing
// blocks: every request is async.
import { $, ui, applyState, setServerDown } from './store.js';

// A POST always carries a JSON body, {} when it has nothing to say.
export async function api(method, path, body) {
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
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = null;
  }
  if (!response.ok) {
    const why =
      data && typeof data.error === 'string'
        ? data.error
        : 'The server answered ' + response.status + ' ' + response.statusText + '.';
    throw new Error(why);
  }
  return data;
}

// Runs one action; on success the returned State is shown, on failure the
// server's message is, and the board stays as it was.
export async function act(method, path, body) {
  if (ui.busy) return false;
  ui.busy = true;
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
    ui.busy = false;
    document.body.classList.remove('busy');
  }
}

// Messages show over the top of the board, where the eye is, and go at the
// next action (userAction).
export function showError(text) {
  const box = $('error');
  box.textContent = text;
  box.hidden = false;
}

export function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
}

export function showNotice(text) {
  const box = $('notice');
  box.textContent = text;
  box.hidden = !text;
}

export function userAction() {
  clearError();
  showNotice('');
}
