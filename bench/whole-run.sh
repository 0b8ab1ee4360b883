#!/usr/bin/env bash
# Whole runs of the release build, both designs: the default scenario, 60 and
# 600 simulated seconds of it (bench/scenarios). For each: wall time, peak
# memory and bytes written, and, when the shared instruments sit beside the
# project (optional), the ratio of the run to the cost of printing and
# writing its own output (../shared/perf/ratio, median of 3 pairs; not for
# the 600 s run).
# Usage: bench/whole-run.sh  (after: cmake --preset release && cmake --build --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/src/velmora
ratio=../shared/perf/ratio
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for scenario in examples/default.json bench/scenarios/sixty-seconds.json bench/scenarios/ten-minutes.json; do
  for design in pcs usm; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$bin" "$design" --scenario "$scenario" \
      --out "$work/out" >/dev/null
    read -r seconds peak_kb <"$work/time"
    bytes=$(du -sb "$work/out" | cut -f1)
    line=$(printf '%-4s %-20s %6.2f s  peak %6d KiB  output %8d KiB' "$design" \
      "$(basename "$scenario")" "$seconds" "$peak_kb" $((bytes / 1024)))
    if [ -x "$ratio" ] && [ "$(basename "$scenario")" != ten-minutes.json ]; then
      line="$line  $(/usr/bin/python3 "$ratio" "$bin" "$design" "$scenario" 3 | tail -1)"
    fi
    echo "$line"
    rm -rf "$work/out"
  done
done
