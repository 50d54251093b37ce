#!/usr/bin/env bash
# Runs the commands the README gives a user, as a user would, and checks what
# they promise: scripts/brain.sh answers the protocol on its terminal, and
# scripts/board.sh starts the board, which serves its page and state at the
# address it prints and ends on SIGTERM. (scripts/test.sh is CI's own step.)
set -euo pipefail
cd "$(dirname "$0")/.."
problems=()
say() { echo "readme.sh: $*"; }
bash scripts/deps.sh curl >/dev/null

# The brain: START, BEGIN, END typed in, OK and a move back.
out=$(printf 'START 15\nBEGIN\nEND\n' | timeout 120 bash scripts/brain.sh 2>&1) || true
if printf '%s\n' "$out" | grep -qx 'OK' && printf '%s\n' "$out" | grep -Eqx '[0-9]+,[0-9]+'; then
  say "scripts/brain.sh answers START with OK and BEGIN with a move"
else
  printf '%s\n' "$out" >&2
  problems+=("scripts/brain.sh did not answer START 15 / BEGIN as the README says")
fi

# The board, on a port of its own choosing (the README's 8080 may be taken).
log=$(mktemp)
bash scripts/board.sh --port 0 >"$log" 2>&1 &
board=$!
url=""
for _ in $(seq 1 600); do
  url=$(sed -n 's|^tarvo-board: listening on \(http://[^ ]*/\)$|\1|p' "$log")
  [ -n "$url" ] && break
  kill -0 "$board" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$url" ]; then
  cat "$log" >&2
  problems+=("scripts/board.sh printed no address to open")
else
  page=$(curl -fsS --max-time 10 "$url" || true)
  state=$(curl -fsS --max-time 10 "${url}api/state" || true)
  if printf '%s' "$page" | grep -q '<title>' && printf '%s' "$state" | grep -q '"moves"'; then
    say "scripts/board.sh serves the page and the state at $url"
  else
    problems+=("scripts/board.sh at $url did not serve its page and state")
  fi
fi
kill -TERM "$board" 2>/dev/null || true
for _ in $(seq 1 50); do
  kill -0 "$board" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$board" 2>/dev/null; then
  kill -KILL "$board" 2>/dev/null || true
  problems+=("scripts/board.sh's board did not end on SIGTERM")
fi
wait "$board" 2>/dev/null || true
rm -f "$log"

if [ ${#problems[@]} -gt 0 ]; then
  printf 'readme.sh: FAILED: %s\n' "${problems[@]}" >&2
  exit 1
fi
say "the README's commands do what it says"
