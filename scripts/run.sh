#!/usr/bin/env bash
# Installs what is missing, builds the app optimised, and opens it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLOTBOARD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target plotboard

if [ "$(uname -s)" = "Linux" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to open Plotboard on. On a machine without one, run it on a virtual" >&2
  echo "display:  xvfb-run -a -s '-screen 0 1920x1080x24' make run" >&2
  exit 1
fi
exec "$build/src/plotboard"
