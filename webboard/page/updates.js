// How States reach the page: the server's event stream, or polling.
//
// A browser allows six connections to one server, and an event stream holds
// one for good: six tabs with a stream each would leave none for requests. So
// one tab per browser holds the stream, the one granted the Web Lock below (the
// browser grants it to one tab at a time and hands it on when that tab closes
// or crashes, with no heartbeat to miss), and passes each state to the other
// tabs over a BroadcastChannel. Any tab polls GET /api/state while no stream
// feeds it: the stream refused (503 beyond the server's cap) or broken, or no
// word yet from the tab that holds it.
import { $, ui, on, applyState, setServerDown } from './store.js';
import { api } from './requests.js';

const POLL_MS = 1000;
const STREAM_RETRY_MS = 3000; // a refused event stream is asked for again after
const STREAM_RETRY_MAX_MS = 60000; // ... doubling up to this
const LEADER_LOCK = 'tarvo-board-events';

const link = {
  channel: window.BroadcastChannel ? new BroadcastChannel('tarvo-board') : null,
  eventSource: null, // this tab's stream, when it holds one
  pollTimer: null,
  leading: false, // this tab holds the stream
  streamLive: false, // a stream feeds this tab (its own, or the leader's)
  streamRetryMs: STREAM_RETRY_MS,
};

export function startUpdates() {
  on('connection', renderConnection);
  const { channel } = link;
  if (!channel || !navigator.locks) {
    lead();
    return;
  }
  channel.onmessage = (ev) => heard(ev.data || {});
  startPolling(); // until the leader says its stream is up
  channel.postMessage({ type: 'hello' });
  navigator.locks
    .request(LEADER_LOCK, () => {
      lead();
      return new Promise(() => {}); // held until the tab goes
    })
    .catch(() => lead());
  // The others poll until the next leader's stream is up.
  window.addEventListener('pagehide', () => share({ type: 'link', live: false }));
}

function share(message) {
  if (link.channel && link.leading) link.channel.postMessage(message);
}

function heard(m) {
  if (link.leading) {
    if (m.type === 'hello') {
      share({ type: 'link', live: link.streamLive });
      if (ui.state) share({ type: 'state', state: ui.state, force: false });
    }
    return;
  }
  if (m.type === 'state') {
    setServerDown(false);
    applyState(m.state, m.force);
  } else if (m.type === 'link') setLive(m.live);
}

function lead() {
  link.leading = true;
  openStream();
}

function openStream() {
  if (!window.EventSource) {
    setLive(false);
    return;
  }
  const source = new EventSource('api/events');
  link.eventSource = source;
  let fresh = true;
  source.onopen = () => {
    fresh = true;
    link.streamRetryMs = STREAM_RETRY_MS;
    setServerDown(false);
    setLive(true);
  };
  source.onmessage = (ev) => {
    let s;
    try {
      s = JSON.parse(ev.data);
    } catch {
      return;
    }
    // The first state after (re)connecting is taken whatever its version: the
    // server may have been restarted and counted from the start again.
    setServerDown(false);
    applyState(s, fresh);
    share({ type: 'state', state: s, force: fresh });
    fresh = false;
  };
  source.onerror = () => {
    // A broken stream the browser retries by itself; a refused one it drops.
    const dropped = source.readyState === EventSource.CLOSED;
    if (dropped) link.eventSource = null;
    setLive(false);
    if (!dropped) return;
    setTimeout(openStream, link.streamRetryMs);
    link.streamRetryMs = Math.min(2 * link.streamRetryMs, STREAM_RETRY_MAX_MS);
  };
}

function setLive(live) {
  link.streamLive = live;
  if (live) stopPolling();
  else startPolling();
  share({ type: 'link', live });
  renderConnection();
}

function startPolling() {
  if (link.pollTimer) return;
  let force = false;
  const poll = async () => {
    try {
      applyState(await api('GET', 'api/state'), force);
      force = false;
    } catch {
      force = true; // the server that answers next may be a new one
    }
  };
  poll();
  link.pollTimer = setInterval(poll, POLL_MS);
  renderConnection();
}

function stopPolling() {
  if (link.pollTimer) clearInterval(link.pollTimer);
  link.pollTimer = null;
}

// The header's word for the link, and in data-stream whether this tab holds
// the open event stream itself ("own") or not ("none").
function renderConnection() {
  const el = $('connection');
  let text = 'polling',
    cls = 'poll';
  if (ui.serverDown) {
    text = 'server unreachable';
    cls = 'down';
  } else if (link.streamLive) {
    text = 'live';
    cls = 'live';
  } else if (!link.pollTimer) {
    text = 'connecting…';
    cls = '';
  }
  el.textContent = text;
  el.className = 'connection ' + cls;
  const own = link.eventSource;
  el.dataset.stream = own && own.readyState === EventSource.OPEN ? 'own' : 'none';
  el.title =
    link.streamLive && !link.leading
      ? 'Live, through the event stream of another tab of this browser'
      : 'Connection to the board server';
}
