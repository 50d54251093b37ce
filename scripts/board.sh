#!/usr/bin/env bash
# Builds the brain and the web board (Release) and starts the board; it prints
# the address to open (http://127.0.0.1:8080/ unless --port or --host say
# otherwise). Every argument goes to tarvo-board: --port N, --host ADDR,
# --brain CMD (twice for brain against brain), --page DIR, --openings FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh board
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target pbrain-tarvo tarvo-board >/dev/null
exec ./build/tarvo-board "$@"
