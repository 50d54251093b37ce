#!/usr/bin/env bash
# Runs the board's browser test: run.sh TARVO_BOARD FAKE_BRAIN OUT_DIR [OPTION]...
# (the options of board.e2e.js, e.g. --scenario ID). Fails (never skips) when
# node, chromium or playwright-core is missing: scripts/deps.sh installs them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
board=$1
fake=$2
out=$3
shift 3
fail() { echo "board browser test: $*" >&2; exit 1; }
command -v node >/dev/null 2>&1 || fail "node is not installed (Node.js 18 or later is needed)"
chromium=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chromium" ] || fail "chromium is not installed: run bash scripts/deps.sh"
[ -d "$here/node_modules/playwright-core" ] || fail "playwright-core is missing in $here/node_modules: run bash scripts/deps.sh"
mkdir -p "$out"
exec node "$here/board.e2e.js" --board "$board" --fake-brain "$fake" --out "$out" --chromium "$chromium" "$@"
