#!/usr/bin/env bash
# Builds everything (Release) and runs every test through CTest, then checks
# the engine benchmark's signature (scripts/check.sh signature).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh gtest board browser
# Warnings are errors here, as in CI (TARVO_WERROR=OFF turns that off).
werror="-DTARVO_WERROR=${TARVO_WERROR:-ON}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$werror"
cmake --build build
ctest --test-dir build --output-on-failure --no-tests=error -j "${TARVO_JOBS:-$(nproc)}"
bash scripts/check.sh signature
