#!/usr/bin/env bash
# Builds the protocol fuzzer (fuzz/, clang's libFuzzer with ASan+UBSan) and runs
# it for a bounded time, starting from the seed sessions in fuzz/corpus.
# Usage: scripts/fuzz.sh [seconds]   (default 120, or FUZZ_SECONDS)
# Inputs found to be new are kept in build-fuzz/corpus between runs; a failing
# input is written to build-fuzz/crash-* (replay it with
# build-fuzz/command_fuzzer FILE) and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${FUZZ_SECONDS:-120}}"

# clang and the package with its libclang_rt.fuzzer.
bash scripts/deps.sh brain clang
version="$(clang++ -dumpversion | cut -d. -f1)"
bash scripts/deps.sh "libclang-rt-$version-dev"
# Warnings are errors here, as in CI (TARVO_WERROR=OFF turns that off).
werror="-DTARVO_WERROR=${TARVO_WERROR:-ON}"

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release "$werror" >/dev/null
cmake --build build-fuzz

mkdir -p build-fuzz/corpus
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
echo "== fuzzing the command loop for $seconds s"
# -timeout: one input running this long is a hang (every turn is capped at a few ms).
status=0
./build-fuzz/command_fuzzer -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=4096 -dict=fuzz/protocol.dict -print_final_stats=1 -artifact_prefix=build-fuzz/ \
  build-fuzz/corpus fuzz/corpus > build-fuzz/fuzz.log 2>&1 || status=$?
grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)" build-fuzz/fuzz.log || true
grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" build-fuzz/fuzz.log || true
if [ $status -ne 0 ]; then
  grep -E -A3 "FUZZ FAILURE|ERROR: (AddressSanitizer|libFuzzer)|runtime error" build-fuzz/fuzz.log | head -40
  ls build-fuzz/crash-* build-fuzz/timeout-* build-fuzz/oom-* 2>/dev/null || true
  echo "fuzz: FAILED (log in build-fuzz/fuzz.log)"
  exit 1
fi
echo "fuzz: clean"
