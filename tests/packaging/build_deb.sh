#!/usr/bin/env bash
# Packs the binaries this build tree has built into the Debian package, through the project's
# CPack settings (packaging/CMakeLists.txt), for the other packaging tests to validate and
# install. No second, optimised build: the test tree is the sanitizer build, so this package
# depends on the sanitizer runtimes as well, and its binaries are the instrumented ones.
# `make package` builds the Release package. Compression is gzip here rather than xz, which
# takes minutes over the instrumented binaries.
# Usage: build_deb.sh BUILD_DIR OUT_DIR
set -euo pipefail

skip() {
    echo "package_deb: skipped: $*"
    exit 77
}
die() {
    echo "package_deb: $*" >&2
    exit 1
}

[ $# -eq 2 ] || die "usage: build_deb.sh BUILD_DIR OUT_DIR"
build=$1
out=$2
command -v dpkg-shlibdeps >/dev/null ||
    skip "dpkg-shlibdeps (dpkg-dev) is needed to work out the package's dependencies"
[ -f "$build/CPackConfig.cmake" ] || die "$build has no CPack configuration"

rm -rf "$out"
mkdir -p "$out"
cd "$build"
cpack -G DEB -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; die "cpack failed"; }
debs=("$out"/plotboard_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || die "cpack made no package: $(ls "$out")"
dpkg-deb --info "${debs[0]}"
dpkg-deb --contents "${debs[0]}"
