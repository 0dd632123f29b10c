#!/usr/bin/env bash
# Builds the benchmarks optimised and prints their figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The JavaScript peer the board load is compared with.
npm ci --prefix "$root/bench/backend/peer" --no-audit --no-fund --loglevel=error

build="$root/build/release"
. "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLOTBOARD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
for bench in "$build"/bench/plotboard-bench-*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
