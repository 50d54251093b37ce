#!/usr/bin/env bash
# Compares the engine benchmark of a base revision with the working tree.
# Builds BASE (any git revision) from a clean export in a cache folder outside
# the source tree, builds the working tree's benchmark in build/, runs the two
# in turn (base, new, base, new, ...), checks that every row apart from time
# and speed is the same in every run of both, and prints the median speed
# ratios new/base. A row that differs fails the script: then the two builds
# search different trees and their speeds mean nothing.
#
# Usage: scripts/bench-compare.sh [-n RUNS] [--cpu N] [--board] [--instructions] BASE
#   -n RUNS         runs of each build (default 5; 0 with --instructions alone)
#   --cpu N         pin every run to processor N (taskset)
#   --board         also compare the board benchmark (tarvo_bench board): pair
#                   costs, first build of a process, rebuild
#   --instructions  also run the engine benchmark of each build once under
#                   callgrind (valgrind, both at once) and print the
#                   instructions per node and their ratio: an exact count,
#                   free of the machine's noise
# Environment: TARVO_BENCH_CACHE, where base builds are kept (default
# ~/.cache/tarvo-bench; one folder per commit, reused), TARVO_BUILD_DIR, the
# working tree's build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=5
cpu=""
board=0
instructions=0
base=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --board) board=1; shift ;;
    --instructions) instructions=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "bench-compare: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$base" ] || { echo "bench-compare: one BASE only" >&2; exit 2; }; base="$1"; shift ;;
  esac
done
[ -n "$base" ] || { echo "usage: scripts/bench-compare.sh [-n RUNS] [--cpu N] [--board] [--instructions] BASE" >&2; exit 2; }
case "$runs" in ''|*[!0-9]*) echo "bench-compare: -n wants a number" >&2; exit 2 ;; esac
[ "$runs" -ge "$((1 - instructions))" ] || { echo "bench-compare: -n wants at least 1" >&2; exit 2; }
[ "$instructions" = 0 ] || command -v valgrind >/dev/null ||
  { echo "bench-compare: --instructions needs valgrind (apt-get install valgrind)" >&2; exit 2; }

say() { printf 'bench-compare: %s\n' "$*"; }
fail() { printf 'bench-compare: FAILED: %s\n' "$*" >&2; exit 1; }

sha=$(git rev-parse --verify --quiet "$base^{commit}") || fail "no such revision: $base"
short=$(git rev-parse --short "$sha")
bash scripts/deps.sh gtest  # a base before the brain built alone needs GoogleTest

# Builds a source folder's benchmark into a build folder: $1 source, $2 build.
build_bench() {
  mkdir -p "$2"
  { cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$2" --target tarvo_bench; } >"$2/bench-compare.log" 2>&1 ||
    { tail -30 "$2/bench-compare.log"; return 1; }
}

# --- base: a clean export of the commit, built once and kept --------------
cache="${TARVO_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvo-bench}"
base_dir="$cache/$sha"
base_build="$base_dir/build-plain"
if [ ! -x "$base_build/tarvo_bench" ]; then
  say "building base $short in $base_dir"
  rm -rf "$base_dir/src" "$base_build"
  mkdir -p "$base_dir/src"
  git archive "$sha" | tar -x -C "$base_dir/src"
  build_bench "$base_dir/src" "$base_build" || fail "the base $short does not build"
else
  say "base $short: cached build $base_build"
fi
[ -x "$base_build/tarvo_bench" ] || fail "no benchmark in $base_build"

# --- the working tree ------------------------------------------------------
new_build="${TARVO_BUILD_DIR:-build}"
case "$new_build" in /*) ;; *) new_build="$root/$new_build" ;; esac
say "building the working tree ($(git describe --always --dirty)) in $new_build"
build_bench "$root" "$new_build" || fail "the working tree does not build"

# --- runs, alternating ------------------------------------------------------
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")
parts=(engine)
[ "$board" = 1 ] && parts+=(board)
[ "$runs" -gt 0 ] || parts=()
if [ "$instructions" = 1 ]; then
  say "engine: one run of each under callgrind (both at once; some minutes)"
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$base_build/tarvo_bench" engine \
    >"$out/callgrind-base.txt" 2>"$out/callgrind-base.log" &
  base_pid=$!
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$new_build/tarvo_bench" engine \
    >"$out/callgrind-new.txt" 2>"$out/callgrind-new.log" &
  new_pid=$!
  wait "$base_pid" || fail "the base run under callgrind failed"
  wait "$new_pid" || fail "the new run under callgrind failed"
fi
for part in "${parts[@]}"; do
  say "$part: $runs runs of each, alternating base and new${cpu:+, on CPU $cpu}"
  for i in $(seq 1 "$runs"); do
    "${pin[@]}" "$base_build/tarvo_bench" "$part" >"$out/$part-base-$i.txt" || fail "base run $i of $part failed"
    "${pin[@]}" "$new_build/tarvo_bench" "$part" >"$out/$part-new-$i.txt" || fail "new run $i of $part failed"
  done
done

# --- same trees, then the ratios -------------------------------------------
python3 - "$out" "$runs" "$board" "$short" "$instructions" <<'EOF'
import os, re, statistics, sys

out, runs, board, short = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4]
instructions = sys.argv[5] == "1"

def read(name):
    with open(os.path.join(out, name)) as f:
        return f.read().splitlines()

# A position row: name, depth, nodes, ms, nodes/ms, move, score.
row_re = re.compile(r"^(.*\S)\s+(-?\d+)\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+(\S+)\s+(-?\d+)$")

def engine(lines):
    """Signature (every row without its time and speed), per-position ms, total ms, nodes/ms."""
    sig, ms, total_ms, speed = [], {}, None, None
    for line in lines:
        m = row_re.match(line)
        if m and m.group(1) != "position":
            name, depth, nodes, t, _, move, score = m.groups()
            sig.append(f"{name} depth {depth} nodes {nodes} move {move} score {score}")
            ms[name] = float(t)
        elif line.startswith("total ms "):
            total_ms = float(line.split()[2])
        elif line.startswith("nodes/ms "):
            speed = float(line.split()[1])
        else:
            sig.append(line)
    if total_ms is None or speed is None:
        sys.exit("bench-compare: FAILED: a run printed no totals")
    return sig, ms, total_ms, speed

def check_same(kind, sigs):
    ref = sigs[0][1]
    for label, sig in sigs[1:]:
        if sig != ref:
            print(f"bench-compare: FAILED: {kind} rows other than time differ ({sigs[0][0]} vs {label}):",
                  file=sys.stderr)
            for a, b in zip(ref, sig):
                if a != b:
                    print(f"  {sigs[0][0]}: {a}\n  {label}: {b}", file=sys.stderr)
            if len(ref) != len(sig):
                print(f"  {len(ref)} rows vs {len(sig)} rows", file=sys.stderr)
            sys.exit(1)

med = statistics.median
base = [engine(read(f"engine-base-{i}.txt")) for i in range(1, runs + 1)]
new = [engine(read(f"engine-new-{i}.txt")) for i in range(1, runs + 1)]
labelled = ([(f"base run {i + 1}", r[0]) for i, r in enumerate(base)] +
            [(f"new run {i + 1}", r[0]) for i, r in enumerate(new)])
if instructions:
    counted = {}
    for b in ("base", "new"):
        sig = engine(read(f"callgrind-{b}.txt"))[0]
        labelled.append((f"{b} run under callgrind", sig))
        nodes = [int(l.split()[2]) for l in sig if l.startswith("total nodes")]
        got = re.search(r"Collected : (\d+)", "\n".join(read(f"callgrind-{b}.log")))
        if not nodes or not got:
            sys.exit(f"bench-compare: FAILED: no node or instruction count from the {b} run under callgrind")
        counted[b] = int(got.group(1)) / nodes[0]
check_same("engine", labelled)
total = [l for l in labelled[0][1] if l.startswith("total nodes")]
print(f"engine: every row apart from time and speed identical in all {len(labelled)} runs ({total[0] if total else 'no total'})")
if instructions:
    print(f"engine: instructions per node (callgrind) base {counted['base']:.1f}, new {counted['new']:.1f}, "
          f"ratio new/base {counted['new'] / counted['base']:.3f}")
if runs == 0:
    print(f"(base {short})")
    sys.exit(0)
print(f"engine: {'position':<20} {'base ms':>9} {'new ms':>9} {'speed new/base':>15}")
for name in base[0][1]:
    b = med(r[1][name] for r in base)
    n = med(r[1][name] for r in new)
    print(f"engine: {name:<20} {b:9.1f} {n:9.1f} {b / n if n > 0 else float('nan'):15.3f}")
bs, ns = [r[3] for r in base], [r[3] for r in new]
bt, nt = [r[2] for r in base], [r[2] for r in new]
print(f"engine: nodes/ms median base {med(bs):.0f}, new {med(ns):.0f}")
print(f"engine: speed ratio new/base (nodes per ms): {med(ns) / med(bs):.3f} "
      f"(median of the {runs} pairs {med(n / b for n, b in zip(ns, bs)):.3f}, range "
      f"{min(n / b for n, b in zip(ns, bs)):.3f} .. {max(n / b for n, b in zip(ns, bs)):.3f})")
print(f"engine: total time ratio new/base: {med(nt) / med(bt):.3f} "
      f"(median base {med(bt):.1f} ms, new {med(nt):.1f} ms)")

if board:
    def figures(lines):
        f, sig = {}, []
        for line in lines:
            m = re.match(r"\s*(free-style|exact-five)\s+mean:\s+([\d.]+) ns", line)
            if m:
                f[f"pair {m.group(1)} (ns)"] = float(m.group(2))
            m = re.match(r"board: first BuildTables.*process: ([\d.]+) ms", line)
            if m:
                f["first build of a process (ms)"] = float(m.group(1))
            m = re.match(r"board: steps \(median ms\): ResetBoardState ([\d.]+)", line)
            if m:
                f["ResetBoardState (ms)"] = float(m.group(1))
            m = re.match(r"board: (free-style|exact-five) BuildTables \+ ResetBoardState.*median ([\d.]+) ms", line)
            if m:
                f[f"rebuild + replay {m.group(1)} (ms)"] = float(m.group(2))
            if line.startswith("board: checksum"):
                sig.append(line)
        return f, sig
    bb = [figures(read(f"board-base-{i}.txt")) for i in range(1, runs + 1)]
    nb = [figures(read(f"board-new-{i}.txt")) for i in range(1, runs + 1)]
    check_same("board", [(f"base run {i + 1}", r[1]) for i, r in enumerate(bb)] +
                        [(f"new run {i + 1}", r[1]) for i, r in enumerate(nb)])
    print(f"board: {'figure':<34} {'base':>9} {'new':>9} {'new/base':>9}")
    for key in bb[0][0]:
        if not all(key in r[0] for r in bb + nb):
            continue
        b = med(r[0][key] for r in bb)
        n = med(r[0][key] for r in nb)
        print(f"board: {key:<34} {b:9.3f} {n:9.3f} {n / b if b > 0 else float('nan'):9.3f}")
print(f"(base {short}; medians of {runs} runs each, run alternately)")
EOF
