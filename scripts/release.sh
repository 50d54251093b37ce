#!/usr/bin/env bash
# Makes the release archives in dist/:
#   tarvo-windows-x64.zip    pbrain-tarvo.exe at the top level, as tournaments
#                            take brains, beside tarvo-board.exe, its page/,
#                            the openings file and a README.txt for Windows
#                            users (cross-built by scripts/windows.sh)
#   tarvo-linux-x64.tar.gz   tarvo-linux-x64/ with pbrain-tarvo, tarvo-board,
#                            its page/ and the openings file, laid out so that
#                            tarvo-board finds its page, openings and brain
#                            next to it
# The Linux binaries come from their own Release build in build-release/,
# linked wholly statically, the board with the HTTP library compiled in from
# Debian's source package (scripts/httplib-source.sh): they need no library on
# the system. Released boards carry no path of the build tree and look only
# beside themselves. The script checks that, runs the Linux programs from the
# unpacked archive in a folder outside the tree, and the unpacked Windows
# board under wine when wine is there (CI runs it after scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
say() { printf 'release.sh: %s\n' "$*"; }

# --- tools ---------------------------------------------------------------
bash scripts/deps.sh board zip unzip

# --- Windows brain and board -----------------------------------------------
TARVO_WINDOWS_BUILD_ONLY=1 bash scripts/windows.sh
exe="$root/build-windows/pbrain-tarvo.exe"
board_exe="$root/build-windows/tarvo-board.exe"
for f in "$exe" "$board_exe"; do [ -f "$f" ] || { say "no $f"; exit 1; }; done

# --- Linux brain and board ---------------------------------------------------
httplib=$(bash scripts/httplib-source.sh build-release/httplib)
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF \
  -DTARVO_STATIC=ON "-DTARVO_HTTPLIB_DIR=$httplib" -DCMAKE_BUILD_RPATH= -DTARVO_BOARD_SOURCE_FILES=OFF
cmake --build build-release --target pbrain-tarvo tarvo-board
for f in build-release/pbrain-tarvo build-release/tarvo-board; do
  [ -x "$f" ] || { say "no $f after the build (is nlohmann-json3-dev installed?)"; exit 1; }
done

rm -rf dist/stage
mkdir -p dist
stage="$root/dist/stage/tarvo-linux-x64"
mkdir -p "$stage/page"
cp build-release/pbrain-tarvo build-release/tarvo-board "$stage/"
cp -R webboard/page/. "$stage/page/"
cp tests/data/openings-freestyle15.txt "$stage/"
cat >"$stage/README.txt" <<'EOF'
Tarvo, a Gomoku brain, for x86-64 Linux. Both programs are linked statically:
they need no library on the system.

  pbrain-tarvo   the brain: give its path to a command-line match runner or
                 manager as the brain command; it speaks the Gomocup protocol
                 on standard input and output
  tarvo-board    the web board: ./tarvo-board, then open the address it
                 prints (http://127.0.0.1:8080/ by default). Options:
                 --port N, --host ADDR, --brain CMD (twice for brain against
                 brain), --page DIR, --openings FILE
  page/          the board's page, found next to tarvo-board
EOF
rm -f dist/tarvo-linux-x64.tar.gz dist/tarvo-windows-x64.zip
tar -C dist/stage -czf dist/tarvo-linux-x64.tar.gz --owner=0 --group=0 tarvo-linux-x64
rm -rf dist/stage

# --- the unpacked archive, outside the tree ----------------------------------
unpacked_root=$(mktemp -d)
trap 'rm -rf "$unpacked_root"' EXIT
tar -C "$unpacked_root" -xzf dist/tarvo-linux-x64.tar.gz
unpacked="$unpacked_root/tarvo-linux-x64"
fail() { say "$*"; rm -f dist/tarvo-linux-x64.tar.gz dist/tarvo-windows-x64.zip; exit 1; }

# Shared libraries: none beyond the C library may be asked for (the static
# build asks for none). Each binary's report also names the highest C library
# symbol version it needs, if any, and the oldest kernel.
for f in "$unpacked/pbrain-tarvo" "$unpacked/tarvo-board"; do
  needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in $needed; do
    case "$lib" in
      libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2 | libpthread.so.0 | libdl.so.2) ;;
      *) fail "$(basename "$f") needs $lib, a library beyond the C library" ;;
    esac
  done
  glibc=$(objdump -T "$f" 2>/dev/null | grep -o 'GLIBC_[0-9.]*' | sort -Vu | tail -1 || true)
  kernel=$(readelf -n "$f" | sed -n 's/.*OS: Linux, ABI: //p')
  say "$(basename "$f"): $(paste -sd' ' - <<<"${needed:-no shared libraries}"); ${glibc:-no C library symbols}; Linux ${kernel:-?} or later"
done

# A released program looks only beside itself: no path of this tree is in it.
for f in "$unpacked/pbrain-tarvo" "$unpacked/tarvo-board"; do
  if grep -qaF "$root/" "$f"; then
    fail "$(basename "$f") holds paths of the build tree: $(grep -aoF "$root/" "$f" | head -1)..."
  fi
done

# The brain answers START and a searched turn, from an empty environment.
answer=$(printf 'START 15\nINFO timeout_turn 200\nTURN 7,7\nEND\n' |
  (cd / && env -i timeout 10 "$unpacked/pbrain-tarvo") | tr -d '\r' || true)
if ! grep -qx 'OK' <<<"$answer" || ! grep -qE '^[0-9]+,[0-9]+$' <<<"$answer"; then
  fail "the unpacked pbrain-tarvo does not answer START and a turn: $answer"
fi
say "the unpacked brain answers START and a turn"

# A board starts from an archive's layout alone: its page (marked here, so
# that the build tree's copy cannot stand in for it), openings and brain (with
# no PATH into the tree and / as the working folder, only the one beside it
# can run: a game in which it plays Black shows it named by its ABOUT and
# moving). Every problem found is said.
request() {  # host port method path [JSON body]: the HTTP response, by bash alone
  local body=${5:-}
  exec 3<>"/dev/tcp/$1/$2"
  printf '%s %s HTTP/1.0\r\nHost: %s:%s\r\n' "$3" "$4" "$1" "$2" >&3
  [ "$3" = POST ] && printf 'Content-Type: application/json\r\nContent-Length: %d\r\n' "${#body}" >&3
  printf '\r\n%s' "$body" >&3
  cat <&3
  exec 3<&-
}
check_board() {  # name, page folder, command...: fails on any problem
  local name=$1 page_dir=$2 log pid hostport host port page openings answer state p
  shift 2
  printf '<!-- unpacked -->\n' >>"$page_dir/index.html"
  log=$(mktemp -p "$unpacked_root")
  (cd / && exec "$@" --port 0) >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 200); do grep -q 'listening on' "$log" && break; sleep 0.1; done
  hostport=$(tr -d '\r' <"$log" | sed -n 's|^tarvo-board: listening on http://\([^/]*\)/$|\1|p')
  local problems=()
  if [ -z "$hostport" ]; then
    problems+=("the unpacked $name did not start")
  else
    host=${hostport%:*} port=${hostport##*:}
    page=$(request "$host" "$port" GET /)
    if ! grep -q '<title>Tarvo board' <<<"$page" || ! grep -q '<!-- unpacked -->' <<<"$page"; then
      problems+=("the unpacked $name does not serve the page next to it: $(head -1 <<<"$page")")
    fi
    openings=$(request "$host" "$port" GET /api/openings)
    grep -q '"count":[1-9]' <<<"$openings" ||
      problems+=("the unpacked $name has no openings: $(tail -1 <<<"$openings" | cut -c1-200)")
    answer=$(request "$host" "$port" POST /api/new '{"size":15,"turnMs":200,"mode":"white"}')
    grep -q '^HTTP/1\.[01] 200' <<<"$answer" ||
      problems+=("the unpacked $name refuses a new game: $(tail -1 <<<"$answer" | cut -c1-200)")
    state=""
    for _ in $(seq 1 150); do
      state=$(request "$host" "$port" GET /api/state)
      grep -q '"moves":\[{' <<<"$state" && break
      sleep 0.1
    done
    if ! grep -q '"moves":\[{' <<<"$state" || ! grep -q '"black":{"kind":"brain","name":"Tarvo"}' <<<"$state"; then
      problems+=("the unpacked $name does not play with the brain next to it: $(tail -1 <<<"$state" | cut -c1-300)")
    fi
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ ${#problems[@]} -gt 0 ]; then
    cat "$log"
    for p in "${problems[@]}"; do say "$p"; done
    fail "${#problems[@]} problem(s) with the unpacked $name"
  fi
  say "the unpacked $name serves its page and openings, and plays with the brain beside it"
}
check_board tarvo-board "$unpacked/page" env -i "$unpacked/tarvo-board"

# --- the Windows archive -------------------------------------------------------
# Everything at the top level, pbrain-tarvo.exe as tournaments take brains;
# the README in Windows' line ends.
wstage="$root/dist/stage/windows"
rm -rf "$wstage"
mkdir -p "$wstage/page"
cp "$exe" "$board_exe" tests/data/openings-freestyle15.txt "$wstage/"
cp -R webboard/page/. "$wstage/page/"
sed 's/$/\r/' >"$wstage/README.txt" <<'TEXT'
Tarvo, a Gomoku brain, for 64-bit Windows. Nothing to install: unpack the
folder anywhere and keep its files together.

  pbrain-tarvo.exe   the brain, for any Gomocup manager or tournament: add it
                     as a brain (AI) in the manager
  tarvo-board.exe    the web board: double-click it; it opens your browser on
                     http://127.0.0.1:8080/ and plays you against
                     pbrain-tarvo.exe. Keep its window open while you play;
                     close it to stop.
  page\              the board's page, found next to tarvo-board.exe
  openings-freestyle15.txt   the board's openings

Another brain: start the board from a command prompt with the brain's path,
in quotes when it has blanks:
  tarvo-board.exe --brain "C:\Gomoku Brains\pbrain-other.exe"
Twice --brain for brain against brain. Other options: --port N (8080),
--host ADDR, --page DIR, --openings FILE, --no-browser.
TEXT
(cd "$wstage" && zip -q -r "$root/dist/tarvo-windows-x64.zip" .)
rm -rf dist/stage

# The unpacked zip: no path of the tree in its programs; under wine, its board
# as the Linux one above.
mkdir -p "$unpacked_root/windows"
(cd "$unpacked_root/windows" && unzip -q "$root/dist/tarvo-windows-x64.zip")
for f in pbrain-tarvo.exe tarvo-board.exe; do
  if grep -qaF "$root/" "$unpacked_root/windows/$f"; then fail "$f holds paths of the build tree"; fi
done
if command -v wine >/dev/null 2>&1; then
  wineprefix=${WINEPREFIX:-$root/build-windows/wine-prefix}
  WINEPREFIX=$wineprefix bash scripts/wine-brain.sh --prepare
  check_board tarvo-board.exe "$unpacked_root/windows/page" env -i "HOME=$HOME" "PATH=/usr/bin:/bin" \
    "WINEPREFIX=$wineprefix" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" \
    wine "$unpacked_root/windows/tarvo-board.exe" --no-browser
else
  say "no wine: the unpacked tarvo-board.exe is not tried (scripts/windows.sh installs wine)"
fi

say "dist/tarvo-windows-x64.zip:"
zip -sf dist/tarvo-windows-x64.zip | sed 's/^/  /'
say "dist/tarvo-linux-x64.tar.gz:"
tar -tzvf dist/tarvo-linux-x64.tar.gz | sed 's/^/  /'
