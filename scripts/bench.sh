#!/usr/bin/env bash
# Builds the benchmarks optimised and prints their figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLOTBOARD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
for bench in "$build"/bench/plotboard-bench-*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
