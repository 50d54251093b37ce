#!/usr/bin/env bash
# Builds the brain and the stress driver (Release) and runs the driver for a
# bounded time: short games and command sequences on brain processes and on the
# in-process command loop with the state check.
# Usage: scripts/stress.sh [seconds] [more stress options]   (default 60 s)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${STRESS_SECONDS:-60}}"
shift || true
bash scripts/deps.sh gtest
# Warnings are errors here, as in CI (TARVO_WERROR=OFF turns that off).
werror="-DTARVO_WERROR=${TARVO_WERROR:-ON}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$werror" >/dev/null
cmake --build build --target pbrain-tarvo stress
# Two process jobs and the in-process one: enough to keep two cores busy.
./build/stress --seconds "$seconds" --games 1000000 --jobs "${STRESS_JOBS:-2}" --seed "${STRESS_SEED:-1}" "$@"
