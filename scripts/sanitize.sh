#!/usr/bin/env bash
# Builds the whole test suite under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer, each in its own build folder, and runs it with CTest.
# Usage: scripts/sanitize.sh [address|thread]...   (default: both)
# The process tests start the brain built in the same folder, so the brain runs
# under the same sanitizer. A report makes the process fail at once. Each build
# then runs the stress driver for a short while (SANITIZE_STRESS_SECONDS, 20).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh gtest board browser
# Warnings are errors here, as in CI (TARVO_WERROR=OFF turns that off).
werror="-DTARVO_WERROR=${TARVO_WERROR:-ON}"

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(address thread)
jobs="${TARVO_JOBS:-$(nproc)}"

# Sanitized code runs several times slower; the pipe tests scale their read and
# exit timeouts by this.
export TARVO_TIMEOUT_SCALE="${TARVO_TIMEOUT_SCALE:-4}"
export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    address|thread) ;;
    *) echo "unknown sanitizer: $kind (address or thread)" >&2; exit 2 ;;
  esac
  dir="build-$kind"
  echo "== $kind: building in $dir"
  # RelWithDebInfo: optimised like the brain, with line numbers in the reports.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE="$kind" "$werror" >/dev/null
  cmake --build "$dir"
  echo "== $kind: running the tests"
  start=$(date +%s)
  if ! ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"; then
    status=1
  fi
  # A short stress run on the sanitized brain and on the in-process loop: the
  # worker handshake, END and commands while thinking, INFO during a turn.
  # Answer times mean little here; the tolerance only catches a hang.
  echo "== $kind: stress"
  if ! "$dir/stress" --seconds "${SANITIZE_STRESS_SECONDS:-20}" --jobs 2 --tolerance 5000 --seed 7; then
    status=1
  fi
  echo "== $kind: $(( $(date +%s) - start )) s"
done
exit $status
