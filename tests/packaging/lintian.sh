#!/usr/bin/env bash
# Lintian over the package package_deb made: no errors (warnings and notes are listed).
# Usage: lintian.sh DEB_FOLDER
set -euo pipefail
debs=("$1"/plotboard_*.deb)
if [ ! -f "${debs[0]}" ]; then
    echo "package_lintian: skipped: there is no package in $1 (package_deb was skipped)"
    exit 77
fi
lintian --fail-on error --display-info --tag-display-limit 0 "${debs[0]}"
