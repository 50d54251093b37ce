#!/usr/bin/env bash
# Makes the release archives in dist/:
#   tarvo-windows-x64.zip    pbrain-tarvo.exe at the top level, as tournaments
#                            take brains (cross-built by scripts/windows.sh)
#   tarvo-linux-x64.tar.gz   tarvo-linux-x64/ with pbrain-tarvo, tarvo-board,
#                            its page/, the openings file and the HTTP library
#                            it links (lib/), laid out so that tarvo-board
#                            finds its page, openings and brain next to it
# The Linux binaries come from their own Release build in build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
say() { printf 'release.sh: %s\n' "$*"; }

# --- tools ---------------------------------------------------------------
bash scripts/deps.sh board
if ! command -v zip >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends zip
fi

# --- Windows brain ---------------------------------------------------------
TARVO_WINDOWS_BUILD_ONLY=1 bash scripts/windows.sh
exe="$root/build-windows/pbrain-tarvo.exe"
[ -f "$exe" ] || { say "no $exe"; exit 1; }

# --- Linux brain and board ---------------------------------------------------
# tarvo-board links Debian's shared cpp-httplib; the archive carries that
# library in lib/ and the binary looks there first, so it runs on a machine
# without the package.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF \
  '-DCMAKE_BUILD_RPATH=$ORIGIN/lib'
cmake --build build-release --target pbrain-tarvo tarvo-board
for f in build-release/pbrain-tarvo build-release/tarvo-board; do
  [ -x "$f" ] || { say "no $f after the build (are libcpp-httplib-dev and nlohmann-json3-dev installed?)"; exit 1; }
done

rm -rf dist/stage
mkdir -p dist
stage="$root/dist/stage/tarvo-linux-x64"
mkdir -p "$stage/page" "$stage/lib"
cp build-release/pbrain-tarvo build-release/tarvo-board "$stage/"
cp webboard/page/index.html webboard/page/app.js webboard/page/style.css "$stage/page/"
cp tests/data/openings-freestyle15.txt "$stage/"
httplib=$(ldd build-release/tarvo-board | sed -n 's/^[[:space:]]*\(libcpp-httplib[^ ]*\) => \([^ ]*\).*/\2/p')
if [ -n "$httplib" ]; then
  cp -L "$httplib" "$stage/lib/$(basename "$httplib")"
fi
cat >"$stage/README.txt" <<'EOF'
Tarvo, a Gomoku brain, for x86-64 Linux.

  pbrain-tarvo   the brain: give its path to a command-line match runner or
                 manager as the brain command; it speaks the Gomocup protocol
                 on standard input and output
  tarvo-board    the web board: ./tarvo-board, then open the address it
                 prints (http://127.0.0.1:8080/ by default). Options:
                 --port N, --host ADDR, --brain CMD (twice for brain against
                 brain), --page DIR, --openings FILE
  page/          the board's page, found next to tarvo-board
  lib/           the HTTP library tarvo-board links, found next to it
EOF

# The board must start from the archive's layout alone: its page, openings and
# brain next to it.
get() {  # host port path: the HTTP response, by bash alone
  exec 3<>"/dev/tcp/$1/$2"
  printf 'GET %s HTTP/1.0\r\nHost: %s\r\n\r\n' "$3" "$1" >&3
  cat <&3
  exec 3<&-
}
log=$(mktemp)
"$stage/tarvo-board" --port 0 >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 50); do grep -q 'listening on' "$log" && break; sleep 0.1; done
hostport=$(sed -n 's|^tarvo-board: listening on http://\([^/]*\)/$|\1|p' "$log")
problem=""
if [ -z "$hostport" ]; then
  problem="the staged tarvo-board did not start"
else
  host=${hostport%:*} port=${hostport##*:}
  get "$host" "$port" / | grep -q '<title>Tarvo board' || problem="the staged tarvo-board does not serve its page"
  get "$host" "$port" /api/openings | grep -q '"count":[1-9]' || problem="the staged tarvo-board has no openings"
  get "$host" "$port" /api/state | grep -qF "$stage/pbrain-tarvo" || problem="the staged tarvo-board does not take the brain next to it"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ -n "$problem" ]; then say "$problem:"; cat "$log"; rm -f "$log"; exit 1; fi
rm -f "$log"
say "the staged board serves its page, openings and brain"

rm -f dist/tarvo-linux-x64.tar.gz dist/tarvo-windows-x64.zip
tar -C dist/stage -czf dist/tarvo-linux-x64.tar.gz --owner=0 --group=0 tarvo-linux-x64
# -j: the .exe at the top of the archive, with no folder.
zip -q -j dist/tarvo-windows-x64.zip "$exe"
rm -rf dist/stage

say "dist/tarvo-windows-x64.zip:"
zip -sf dist/tarvo-windows-x64.zip | sed 's/^/  /'
say "dist/tarvo-linux-x64.tar.gz:"
tar -tzvf dist/tarvo-linux-x64.tar.gz | sed 's/^/  /'
