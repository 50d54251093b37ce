#!/usr/bin/env bash
# Starts the Windows brain under wine as a manager would start the .exe:
# standard input and output are the brain's, and nothing else reaches them.
# Usage: scripts/wine-brain.sh [EXE]   (default build-windows/pbrain-tarvo.exe)
#        scripts/wine-brain.sh --prepare   (only make the prefix, then exit)
# It sets the quiet, headless wine environment the brain needs (no debug
# output, no installer dialogs) and its own prefix, WINEPREFIX or
# build-windows/wine-prefix, which it creates first when missing, silently:
# a manager would otherwise read wine's first-start messages or time out while
# the prefix is made. Making one takes about ten seconds, longer than a
# manager waits for the answer to START, so prepare it once beforehand
# (scripts/windows.sh does). Example:
#   TARVO_BRAIN="$PWD/scripts/wine-brain.sh" build/selfplay --games 2
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prepare=0
[ "${1:-}" = --prepare ] && { prepare=1; shift; }
exe="${1:-$root/build-windows/pbrain-tarvo.exe}"
[ "$prepare" = 1 ] || [ -f "$exe" ] || { echo "wine-brain: no $exe (build it with scripts/windows.sh)" >&2; exit 1; }
command -v wine >/dev/null 2>&1 || { echo "wine-brain: wine is not installed (scripts/windows.sh installs it)" >&2; exit 1; }

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wine-prefix}"
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$WINEPREFIX"
# Two brains of one match start together: one makes the prefix, the other
# waits for it. No child keeps the lock's descriptor (9>&-): wine's daemons
# would hold the lock for as long as they live.
exec 9>"$WINEPREFIX/.wine-brain.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 wineboot -i </dev/null >/dev/null 2>&1 9>&- || { echo "wine-brain: wineboot failed" >&2; exit 1; }
  timeout 30 wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
fi
# A server that outlives each brain by a minute: one that wine starts on
# demand ends with its last process, and a brain started in that moment fails
# to connect. Wine's background services are started with it, away from the
# manager's pipes: started by the brain they would inherit its output and
# keep the manager's pipes open after the brain has gone. A server already
# running (it answers non-zero) has them.
if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
fi
exec 9>&-
[ "$prepare" = 1 ] && exit 0
exec wine "$exe"
