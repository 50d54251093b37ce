#!/usr/bin/env bash
# Cross-builds the Windows programs in build-windows/ with Debian's mingw-w64
# (posix threads, static runtime): the brain pbrain-tarvo.exe, the board
# tarvo-board.exe (cpp-httplib's single header from Debian's source package,
# nlohmann-json's headers, its page and openings copied beside it), the
# benchmark, and the manager's and the board's test executables. Then, under
# wine: a raw session of the brain; the process tests of the Linux test
# executable driving the .exe brain through the same client that drives the
# Linux brain; the manager's and board's Windows tests against the Windows
# fake brain and the real pbrain-tarvo.exe; the benchmark's signature; and
# the browser test's scenarios that play, undo, save, load and review against
# tarvo-board.exe. Installs the cross compiler and wine when they are missing.
#
# Environment: WINEPREFIX (default build-windows/wine-prefix),
# TARVO_TIMEOUT_SCALE (default 4: how much slower than native the client's
# read timeouts may be under wine), TARVO_WINDOWS_BUILD_ONLY=1 to stop after
# the build of the brain and the board (scripts/release.sh). Every wine step
# has a time limit, so a hung wine ends the script within minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$SECONDS

say() { printf 'windows.sh: %s\n' "$*"; }

# --- tools ---------------------------------------------------------------
# The mingw-w64 cross compiler, wine (Debian's wine64 brings the 64-bit
# loader; the wine command itself is in wine), cmake, ninja, g++ and
# googletest (whose sources the Windows tests build) for the Linux side, and
# the board's headers; the browser test's tools come before it runs.
bash scripts/deps.sh gtest board g++-mingw-w64-x86-64-posix wine wine64
# Warnings are errors here, as in CI (TARVO_WERROR=OFF turns that off).
werror="-DTARVO_WERROR=${TARVO_WERROR:-ON}"

# --- wine, headless -------------------------------------------------------
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: the brain needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wine-prefix}"
unset DISPLAY WAYLAND_DISPLAY

stop_wineserver() {
  # Ends the prefix's server (and any wine process left in the prefix).
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
}

wine_started=0
start_wine() {  # the prefix and one server for the rest of the script
  [ "$wine_started" = 1 ] && return 0
  wine_started=1
  trap stop_wineserver EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "creating the wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    boot=$SECONDS
    timeout 180 wineboot -i </dev/null >/dev/null 2>&1 || { say "wineboot failed or timed out"; exit 1; }
    timeout 30 wineserver -w 2>/dev/null || true
    say "prefix ready in $((SECONDS - boot)) s"
  fi
  # One server for the whole run. A server that wine starts on demand ends as
  # soon as its last process has gone, and a brain started in that moment fails
  # to connect ("recvmsg: Connection reset by peer"): the process tests start
  # one brain after another, so without this they failed now and then.
  # (It answers non-zero when one already runs for the prefix.)
  timeout 30 wineserver -p || say "a wineserver already runs for $WINEPREFIX"
  # A first start outside the tests, so none of them pays for a cold prefix.
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || { say "wine does not start"; exit 1; }
}

# --- cross build -----------------------------------------------------------
# cpp-httplib's single header, as the Linux release takes it; nlohmann-json's
# headers in a folder of their own, so that the cross compiler never searches
# the build machine's /usr/include.
httplib=$(bash scripts/httplib-source.sh build-release/httplib)
mkdir -p build-windows/json
cp -R /usr/include/nlohmann build-windows/json/
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "$werror" \
  "-DTARVO_HTTPLIB_DIR=$httplib" "-DTARVO_JSON_DIR=$root/build-windows/json" \
  -DTARVO_BOARD_SOURCE_FILES=OFF
release_targets=(pbrain-tarvo tarvo-board)
test_targets=(tarvo_bench tarvo_manager_tests tarvo_board_tests tarvo_fake_brain)
if [ "${TARVO_WINDOWS_BUILD_ONLY:-0}" = 1 ]; then
  cmake --build build-windows --target "${release_targets[@]}"
else
  cmake --build build-windows --target "${release_targets[@]}" "${test_targets[@]}"
fi
exe="$root/build-windows/pbrain-tarvo.exe"
board="$root/build-windows/tarvo-board.exe"
for f in "$exe" "$board"; do
  [ -f "$f" ] || { say "no $f after the build"; exit 1; }
  # Only DLLs that every Windows install has may be imported.
  dlls=$(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
  say "$(basename "$f") imports: $(paste -sd' ' - <<<"$dlls")"
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll | advapi32.dll | user32.dll | ntdll.dll | \
        ws2_32.dll | shell32.dll) ;;
      *) say "unexpected DLL dependency of $(basename "$f"): $dll (the runtime must be linked statically)"; exit 1 ;;
    esac
  done
done
say "built in $((SECONDS - started)) s"
[ "${TARVO_WINDOWS_BUILD_ONLY:-0}" = 1 ] && exit 0

case "$root" in
  *[[:space:]]*) say "the path $root has a blank; TARVO_BRAIN is split on blanks"; exit 1 ;;
esac
start_wine

# A raw session first: the brain must answer START and end every line with
# Windows' CR LF, which the test client, reading lines either way, does not check.
raw="$root/build-windows/raw-session.txt"
printf 'START 15\r\nABOUT\r\nEND\r\n' | timeout 30 wine "$exe" >"$raw" 2>/dev/null \
  || { say "the raw session under wine failed"; exit 1; }
lines=$(grep -c '' "$raw" || true)
crlf=$(grep -c $'\r$' "$raw" || true)
if ! grep -qx $'OK\r' "$raw" || [ "$lines" -ne "$crlf" ]; then
  say "the raw session did not give CR LF lines with OK:"
  od -c "$raw" | head -20
  exit 1
fi
say "raw session: $lines lines, all ending in CR LF"

# --- test suites under wine ------------------------------------------------
count() {  # PASSED or FAILED, log file: the count on gtest's summary line
  local n
  n=$(sed -n "s/^\[  $1  \] \([0-9]*\) tests\{0,1\}[.,].*/\1/p" "$2" | tail -1)
  echo "${n:-0}"
}
total_passed=0
total_failed=0
problems=()
# Runs a GoogleTest executable (the command after the log's name) with
# --gtest_filter=FILTER, adding its counts to the totals.
#
# Under heavy load wine now and then ends a brain on its own: an exit status
# 137 (its server's SIGKILL for a process slow to finish exiting) or 1 with no
# output at all, about once in 300 brain starts on a busy 2-core share. So
# when at most three tests fail, those get one second run on their own; both
# logs are kept, and a test that fails twice fails the script. Faults of the
# programs themselves show up in the native run of the same tests as well.
suite() {  # name, filter, log, command...
  local name=$1 filter=$2 log=$3 status=0 passed failed flaky
  shift 3
  timeout 300 "$@" --gtest_filter="$filter" </dev/null >"$log" 2>&1 || status=$?
  passed=$(count PASSED "$log")
  failed=$(count FAILED "$log")
  flaky=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\)\(, where .*\)\{0,1\}$/\1/p' "$log" | sort -u)
  if [ "$status" -ne 0 ] && [ "$failed" -gt 0 ] && [ "$failed" -le 3 ] && [ -n "$flaky" ]; then
    say "$name: second run of $(paste -sd' ' - <<<"$flaky")"
    if timeout 300 "$@" --gtest_filter="$(paste -sd: - <<<"$flaky")" </dev/null >"${log%.log}-retry.log" 2>&1; then
      passed=$((passed + $(count PASSED "${log%.log}-retry.log")))
      failed=0
      status=0
    fi
  fi
  say "$name: $passed passed, $failed failed (log $log)"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ] || [ "$passed" -eq 0 ]; then
    grep -E '^\[  FAILED  \]|Failure|Which is|Expected' "$log" | head -30 >&2 || true
    problems+=("$name failed (exit status $status)")
  fi
}

# The Linux test executable drives the .exe brain: a session and a complete
# game (both suites must run).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$werror" >/dev/null
cmake --build build --target tarvo_tests
log="$root/build-windows/wine-tests.log"
suite "the Linux client against pbrain-tarvo.exe" 'BrainSession.*:SelfPlayGame.*' "$log" \
  env "TARVO_BRAIN=$root/scripts/wine-brain.sh $exe" "TARVO_TIMEOUT_SCALE=${TARVO_TIMEOUT_SCALE:-4}" build/tarvo_tests
for s in BrainSession SelfPlayGame; do
  grep -q "^\[ RUN      \] $s\." "$log" || problems+=("no $s test ran under wine")
done

# The manager's and the board's tests as Windows programs, against the
# Windows fake brain and the real pbrain-tarvo.exe.
suite "manager tests (Windows)" '*' build-windows/wine-manager-tests.log wine build-windows/manager/tarvo_manager_tests.exe
suite "board tests (Windows)" '*' build-windows/wine-board-tests.log wine build-windows/webboard/tarvo_board_tests.exe

# --- the benchmark's signature under wine --------------------------------
expected=$(sed -e '/^[[:space:]]*#/d' -e '/^[[:space:]]*$/d' bench/signature | head -1 | tr -d '[:space:]')
bench_started=$SECONDS
nodes=$(timeout 300 wine build-windows/tarvo_bench.exe engine </dev/null 2>/dev/null | tr -d '\r' |
  sed -n 's/^total nodes \([0-9]*\)$/\1/p' || true)
if [ "$nodes" = "$expected" ]; then
  say "tarvo_bench.exe engine: total nodes $nodes, as bench/signature says ($((SECONDS - bench_started)) s)"
  total_passed=$((total_passed + 1))
else
  problems+=("tarvo_bench.exe engine under wine gives total nodes '${nodes}', bench/signature says $expected")
  total_failed=$((total_failed + 1))
fi

# --- the browser test against tarvo-board.exe under wine -------------------
bash scripts/deps.sh browser
board_log="$root/build-windows/wine-board.log"
timeout 600 wine "$board" --no-browser --port 0 </dev/null >"$board_log" 2>&1 &
board_pid=$!
for _ in $(seq 1 200); do grep -q 'listening on' "$board_log" && break; sleep 0.1; done
url=$(tr -d '\r' <"$board_log" | sed -n 's|^tarvo-board: listening on \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p')
if [ -z "$url" ]; then
  cat "$board_log" >&2
  problems+=("tarvo-board.exe did not start under wine")
  total_failed=$((total_failed + 1))
else
  # The browser test's scenarios that need no board of their own, one after
  # another on this one, as TAP: a line "ok N - ID: ..." or "not ok N - ..." each.
  e2e_log="$root/build-windows/wine-browser.log"
  scenarios=(play undo save load-back review)
  picked=()
  for s in "${scenarios[@]}"; do picked+=(--scenario "$s"); done
  status=0
  timeout 500 node --test-reporter=tap webboard/e2e/board.e2e.js --url "$url" --out "$root/build-windows/e2e" \
    "${picked[@]}" >"$e2e_log" 2>&1 || status=$?
  passed=$(grep -c '^ok ' "$e2e_log" || true)
  failed=$(grep -c '^not ok ' "$e2e_log" || true)
  say "browser test against tarvo-board.exe: $passed passed, $failed failed (log $e2e_log)"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  if [ "$status" -ne 0 ] || [ "$passed" -ne ${#scenarios[@]} ]; then
    cat "$e2e_log" >&2
    problems+=("the browser test against tarvo-board.exe failed (exit status $status)")
    [ "$failed" -gt 0 ] || total_failed=$((total_failed + 1))
  fi
fi
kill "$board_pid" 2>/dev/null || true
wait "$board_pid" 2>/dev/null || true

say "tests under wine took $((SECONDS - started)) s in all"
echo "wine: $total_passed passed, $total_failed failed"
if [ ${#problems[@]} -gt 0 ]; then
  for p in "${problems[@]}"; do say "$p"; done
  exit 1
fi
