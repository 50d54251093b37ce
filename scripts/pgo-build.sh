#!/usr/bin/env bash
# Builds the Linux release brain with profile-guided optimisation in
# build-release/ (TARVO_RELEASE_DIR for another folder): an instrumented build
# of the benchmark is trained on the search benchmark's positions (not the
# engine benchmark's, which measures the result), then the brain and the
# benchmark are built again from that profile. Same moves, same node counts as
# the plain build; about 5% faster on the engine benchmark (measure it with
# scripts/bench-compare.sh --release BASE). scripts/release.sh ships the brain
# built this way. The default build (build/, the README's two commands) does
# not use any of this.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${TARVO_RELEASE_DIR:-build-release}"
bash scripts/deps.sh

echo "== pgo-build: instrumented build in $dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_PGO=generate >/dev/null
cmake --build "$dir" --target tarvo_bench
# A profile of an earlier training would be added to the new one.
find "$dir" -name '*.gcda' -delete
echo "== pgo-build: training on the search benchmark"
"$dir/tarvo_bench" search >/dev/null

echo "== pgo-build: build from the profile"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_PGO=use >/dev/null
cmake --build "$dir" --target pbrain-tarvo tarvo_bench
echo "== pgo-build: $dir/pbrain-tarvo"
