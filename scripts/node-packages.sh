#!/usr/bin/env bash
# Installs the npm packages of the project's JavaScript peers (exact versions from each lockfile)
# where they are missing or older than the lockfile. Usage: node-packages.sh FOLDER...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for folder in "$@"; do
  dir="$root/$folder"
  stamp="$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
    echo "Installing npm packages in $folder"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
