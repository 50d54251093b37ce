#!/usr/bin/env bash
# Installs what a part of the project needs, when it is missing: Debian
# packages, and for the browser test the npm package its lock file pins.
# Usage: scripts/deps.sh [PART|PACKAGE]...   (no argument: every part)
#   brain     g++, CMake, Ninja: the brain and the benchmark
#   gtest     brain and GoogleTest: the test executables and the drivers
#   board     brain, pkg-config, cpp-httplib and nlohmann-json: the web board
#   browser   chromium, npm (Debian's, with its Node.js when there is none)
#             and webboard/e2e's playwright-core: the board's browser test
#   format    clang-format: scripts/check.sh format
# Any other word is a Debian package to install when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

[ $# -eq 0 ] && set -- gtest board browser
need=()
browser=0
have() { command -v "$1" >/dev/null 2>&1; }
brain() {
  have g++ || need+=(g++)
  have cmake || need+=(cmake)
  have ninja || need+=(ninja-build)
}
for part in "$@"; do
  case "$part" in
    brain) brain ;;
    gtest)
      brain
      [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
      ;;
    board)
      brain
      have pkg-config || need+=(pkg-config)
      [ -f /usr/include/httplib.h ] || need+=(libcpp-httplib-dev)
      [ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
      ;;
    browser)
      browser=1
      have chromium || need+=(chromium)
      # Debian's npm brings Debian's Node.js along; a Node.js from
      # elsewhere usually carries its own npm.
      have npm || need+=(npm)
      ;;
    format) have clang-format || need+=(clang-format) ;;
    *) dpkg -s "$part" >/dev/null 2>&1 || need+=("$part") ;;
  esac
done

if [ ${#need[@]} -gt 0 ]; then
  # Each package once, in the order first named.
  mapfile -t need < <(printf '%s\n' "${need[@]}" | awk '!seen[$0]++')
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  echo "deps.sh: installing ${need[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# The board's browser test: playwright-core as the lock file pins it.
e2e="$root/webboard/e2e"
if [ "$browser" = 1 ] && [ -f "$e2e/package-lock.json" ] &&
  { [ ! -d "$e2e/node_modules/playwright-core" ] ||
    [ "$e2e/package-lock.json" -nt "$e2e/node_modules/.package-lock.json" ]; }; then
  (cd "$e2e" && npm ci --no-audit --no-fund)
fi
# playwright-core refuses a Node.js older than the one its package.json names
# (Debian 12's own is 18): say so here, where it can be mended.
if [ "$browser" = 1 ] && [ -f "$e2e/package.json" ]; then
  want=$(sed -n 's/.*"node": *">= *\([0-9]*\).*/\1/p' "$e2e/package.json" | head -1)
  node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
  if [ -n "$want" ] && [ "$node_major" -lt "$want" ]; then
    echo "deps.sh: Node.js $(node --version 2>/dev/null || echo missing) is older than the $want that" \
      "webboard/e2e's playwright-core needs: the browser test will fail until a Node.js $want" \
      "or later is installed" >&2
  fi
fi
