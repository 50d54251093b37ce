#!/usr/bin/env bash
# Starts the Windows brain under wine as a manager would start the .exe:
# standard input and output are the brain's, and nothing else reaches them.
# Usage: scripts/wine-brain.sh [EXE]   (default build-windows/pbrain-tarvo.exe)
# It sets the quiet, headless wine environment the brain needs (no debug
# output, no installer dialogs) and its own prefix, WINEPREFIX or
# build-windows/wine-prefix, which it creates first when missing, silently:
# a manager would otherwise read wine's first-start messages or time out while
# the prefix is made. Example:
#   TARVO_BRAIN="$PWD/scripts/wine-brain.sh" build/selfplay --games 2
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build-windows/pbrain-tarvo.exe}"
[ -f "$exe" ] || { echo "wine-brain: no $exe (build it with scripts/windows.sh)" >&2; exit 1; }
command -v wine >/dev/null 2>&1 || { echo "wine-brain: wine is not installed (scripts/windows.sh installs it)" >&2; exit 1; }

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wine-prefix}"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  timeout 180 wineboot -i </dev/null >/dev/null 2>&1 || { echo "wine-brain: wineboot failed" >&2; exit 1; }
  timeout 30 wineserver -w 2>/dev/null || true
fi
exec wine "$exe"
