#!/usr/bin/env bash
# Builds the Debian package of a Release build (build/package: the app and the server only, no
# tests or benchmarks) and prints its path. Install it with `sudo apt install ./plotboard_….deb`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
if ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
  echo "package: the Debian package is built on Debian or Ubuntu (dpkg-shlibdeps is missing)." >&2
  exit 1
fi

build="$root/build/package"
. "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLOTBOARD_BUILD_TESTS=OFF -DPLOTBOARD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target plotboard plotboard-server plotboard_package_data
rm -f "$build"/plotboard_*.deb
if ! (cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi
ls "$build"/plotboard_*.deb
