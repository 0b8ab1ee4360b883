#!/usr/bin/env bash
# Whole runs of the release build: wall time and peak memory against the
# bytes written, for the default scenario of each design and a long one.
# Usage: bench/whole-run.sh  (after: cmake --preset release && cmake --build --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/src/velmora
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo '{"duration_us": 60000000}' >"$work/long.json"
for run in "pcs examples/default.json" "usm examples/default.json" "pcs $work/long.json" \
           "usm $work/long.json" "usm examples/scaling-storm.json"; do
  set -- $run
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin" "$1" --scenario "$2" --out "$work/out" >/dev/null
  read -r seconds peak_kb <"$work/time"
  bytes=$(du -sb "$work/out" | cut -f1)
  printf '%-4s %-32s %6.2f s  peak %7d KiB  output %7d KiB\n' "$1" "$(basename "$2")" \
    "$seconds" "$peak_kb" $((bytes / 1024))
  rm -rf "$work/out"
done
