#!/usr/bin/env bash
# Installs what is missing, builds the app optimised, starts the local backend with the demo board
# (or reuses the one another `make run` started) and opens the app on it. When the last app opened
# this way quits, the backend stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/release"
. "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLOTBOARD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target plotboard plotboard-server

if [ "$(uname -s)" = "Linux" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to open Plotboard on. On a machine without one, run it on a virtual" >&2
  echo "display:  xvfb-run -a -s '-screen 0 1920x1080x24' make run" >&2
  exit 1
fi

state="$root/build/run"
mkdir -p "$state/clients"
config="$state/SupabaseConfig.plist"
database="$state/demo.sqlite"

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

# The backend another run started, if it still runs.
server_pid=$(cat "$state/server.pid" 2>/dev/null || true)
if alive "$server_pid" && [ -f "$config" ]; then
  echo "Using the local backend already running (pid $server_pid)."
else
  # The demo board's pictures link to the backend's address, so keep the port of earlier runs.
  port=$(cat "$state/port" 2>/dev/null || echo 0)
  start_server() {
    : >"$state/server.log"
    "$build/server/plotboard-server" --db "$database" --port "$1" --demo \
        --write-config "$config" >>"$state/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 100); do
      grep -q "listening on" "$state/server.log" && return 0
      alive "$server_pid" || return 1
      sleep 0.1
    done
    return 1
  }
  if ! start_server "$port"; then
    if [ "$port" != 0 ]; then
      # The old port is taken: begin a fresh demo board on a new one, keeping the old file.
      [ -f "$database" ] && mv "$database" "$database.$(date +%Y%m%d%H%M%S)"
      rm -f "$database".keys.json "$database"-wal "$database"-shm
      start_server 0 || { cat "$state/server.log" >&2; exit 1; }
    else
      cat "$state/server.log" >&2
      exit 1
    fi
  fi
  sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$state/server.log" | head -1 \
      >"$state/port"
  echo "$server_pid" >"$state/server.pid"
  echo "Started the local backend on port $(cat "$state/port") (log: $state/server.log)."
fi

finish() {
  rm -f "$state/clients/$$"
  for client in "$state/clients"/*; do
    [ -e "$client" ] || continue
    alive "$(basename "$client")" && return 0
    rm -f "$client"
  done
  if alive "$server_pid"; then
    kill "$server_pid" 2>/dev/null || true
    echo "Stopped the local backend."
  fi
  rm -f "$state/server.pid"
}
touch "$state/clients/$$"
trap finish EXIT
trap 'exit 130' INT TERM

PLOTBOARD_CONFIG="$config" "$build/src/plotboard"
