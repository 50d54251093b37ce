#!/usr/bin/env bash
# Builds the brain (Release) and starts it on this terminal: type protocol
# commands, END to quit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh brain
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target pbrain-tarvo >/dev/null
exec ./build/pbrain-tarvo
