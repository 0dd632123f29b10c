#!/usr/bin/env bash
# Runs one fuzz target: run.sh TARGET SEEDS WORK SECONDS. New inputs it finds go to WORK (seeds
# stay as they are); PLOTBOARD_FUZZ_SECONDS overrides SECONDS. Any crash, leak, time-out or
# sanitizer report fails the run and leaves the input beside WORK as crash-*, leak-*, timeout-*.
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=${PLOTBOARD_FUZZ_SECONDS:-$4}
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/../$(basename "$work")-" "$work" "$seeds"
