#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang, in build/fuzz) and runs each for SECONDS, two at a
# time, from its seeds; fails on any crash, leak, time-out or sanitizer report. `make test` runs
# them briefly, `make fuzz` for 5 minutes each. New inputs found are kept in build/fuzz/corpus.
# Usage: fuzz.sh [--no-install] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--no-install" ]; then
  shift
else
  "$root/scripts/install-deps.sh"
fi
seconds=${1:-300}

build="$root/build/fuzz"
. "$root/scripts/compiler-cache.sh"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"
cd "$build"
PLOTBOARD_FUZZ_SECONDS="$seconds" ctest --output-on-failure --parallel "$(nproc)" \
    --timeout "$((seconds + 120))"
