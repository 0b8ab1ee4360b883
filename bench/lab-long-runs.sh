#!/usr/bin/env bash
# The lab on two 600 s runs (bench/scenarios/ten-minutes.json, pcs and usm):
# wall time and peak memory of `compare` on the run directories, and of
# `trace` of one run whole, windowed (10 s) and at each lower detail level.
# Usage: bench/lab-long-runs.sh [SCENARIO]  (after: cmake --preset release &&
# cmake --build --preset release; needs about 6 GB free in $TMPDIR for the
# runs and the whole trace)
set -euo pipefail
cd "$(dirname "$0")/.."
scenario=${1:-bench/scenarios/ten-minutes.json}
bin=build/release/src/velmora
lab=scripts/lab
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() { # label, command...
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    cat "$work/err" >&2
    return 1
  }
  read -r seconds peak_kb <"$work/time"
  printf '%-44s %7.2f s  peak %5d MB\n' "$label" "$seconds" $((peak_kb / 1024))
}

for design in pcs usm; do
  "$bin" "$design" --scenario "$scenario" --out "$work/$design" >/dev/null
done
echo "runs: $(du -sh "$work/pcs" | cut -f1) (pcs), $(du -sh "$work/usm" | cut -f1) (usm)"
measure "compare pcs usm" "$lab" compare "$work/pcs" "$work/usm" --out "$work/report"
for args in "--from 100s --to 110s" "--detail counters" "--detail slices" ""; do
  measure "trace pcs ${args:-(whole run)}" $lab trace "$work/pcs" --out "$work/t.json" $args
  echo "    $(du -h "$work/t.json" | cut -f1) written"
  rm -f "$work/t.json"
done
