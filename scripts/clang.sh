#!/usr/bin/env bash
# The second compiler: clang with LLVM's C++ library (libc++), as a macOS or
# WebAssembly build would have it. Builds the engine, its tests, the manager
# library and the benchmark in build-clang/ with warnings as errors, runs the
# tests and checks the benchmark's signature there (scripts/check.sh
# signature): the engine must play the same with either library.
#
# GoogleTest is built from Debian's source (/usr/src/googletest) with libc++
# into build-clang/gtest, once: Debian's libgtest is built with GNU's
# library. The web board is left out: Debian's cpp-httplib is a shared
# library built with GNU's library too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$SECONDS
say() { printf 'clang.sh: %s\n' "$*"; }

bash scripts/deps.sh brain clang libc++-dev libc++abi-dev googletest
build="build-clang"
jobs=${TARVO_JOBS:-$(nproc)}
libcxx=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++)

gtest="$root/$build/gtest"
if [ ! -f "$gtest/lib/libgtest.a" ]; then
  say "building GoogleTest with libc++ into $gtest"
  log="$root/$build/googletest.log"
  mkdir -p "$build"
  { cmake -S /usr/src/googletest -B "$build/googletest" "${libcxx[@]}" -DBUILD_GMOCK=OFF \
      -DINSTALL_GTEST=ON "-DCMAKE_INSTALL_PREFIX=$gtest" &&
    cmake --build "$build/googletest" -j "$jobs" &&
    cmake --install "$build/googletest"; } >"$log" 2>&1 ||
    { tail -30 "$log" >&2; say "FAILED: GoogleTest does not build with libc++"; exit 1; }
fi

# Warnings are errors here, as in CI (TARVO_WERROR=OFF turns that off).
cmake -S . -B "$build" "${libcxx[@]}" "-DTARVO_WERROR=${TARVO_WERROR:-ON}" \
  -DTARVO_BUILD_BOARD=OFF "-DCMAKE_PREFIX_PATH=$gtest" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
TARVO_BUILD_DIR="$build" bash scripts/check.sh signature
say "done in $((SECONDS - started)) s"
