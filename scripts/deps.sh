#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages). Extra
# package names may be passed as arguments.
set -euo pipefail

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The web board: HTTP server and JSON libraries, found through pkg-config.
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
[ -f /usr/include/httplib.h ] || need+=(libcpp-httplib-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
# The board's browser test drives Debian's chromium.
command -v chromium >/dev/null 2>&1 || need+=(chromium)
for pkg in "$@"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done

if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# The board's browser test: playwright-core as the lock file pins it.
e2e="$(cd "$(dirname "$0")/.." && pwd)/webboard/e2e"
if [ -f "$e2e/package-lock.json" ] && { [ ! -d "$e2e/node_modules/playwright-core" ] \
     || [ "$e2e/package-lock.json" -nt "$e2e/node_modules/.package-lock.json" ]; }; then
  command -v npm >/dev/null 2>&1 || { echo "deps.sh: npm is missing (Node.js 20 or later is needed for the board's browser test)" >&2; exit 1; }
  (cd "$e2e" && npm ci --no-audit --no-fund)
fi
