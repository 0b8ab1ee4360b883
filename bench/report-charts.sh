#!/usr/bin/env bash
# The compare report's interactive charts at two run lengths: the wall time
# and peak memory of `compare`, the size of report.html and the time until
# headless Chromium has drawn its charts. 3 s: examples/default.json,
# run in process; 600 s: bench/scenarios/ten-minutes.json, its two runs
# made first by the program, then compared as run directories.
# Usage: bench/report-charts.sh  (after scripts/setup.sh; needs about 3 GB
# free in $TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/src/velmora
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
  printf '%-40s %7.2f s  peak %5d MB\n' "$label" "$seconds" $((peak_kb / 1024))
}

measure "compare default.json (3 s)" scripts/lab compare examples/default.json --out "$work/short"
for design in pcs usm; do
  "$bin" "$design" --scenario bench/scenarios/ten-minutes.json --out "$work/$design" >/dev/null
done
measure "compare of two 600 s run directories" scripts/lab compare "$work/pcs" "$work/usm" --out "$work/long"
/usr/bin/python3 bench/report-draw.py "$work/short/report.html" "$work/long/report.html"
