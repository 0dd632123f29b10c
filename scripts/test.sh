#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test headless through CTest; then fuzzes every parser of outside input for a
# bounded time (scripts/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/node-packages.sh" tests/server/realtime

build="$root/build/test"
. "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLOTBOARD_SANITIZE=ON >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)"

"$root/scripts/fuzz.sh" --no-install "${PLOTBOARD_FUZZ_SECONDS:-15}"
