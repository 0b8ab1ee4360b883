#!/usr/bin/env bash
# The cost of a run must grow no faster than its ticks, even when transaction
# groups pile up: with no DPU paths their syncs never complete, and with no
# dirty-data limit every tick closes one, so every group of the run is still
# syncing at the end. Runs 80,000 to 640,000 ticks of that scenario and
# prints the wall and user CPU time, the CPU time per tick, and the CPU time
# against the run half as long (about 2.0 is linear). The CPU time is the
# figure to read: the longer runs write gigabytes, and the kernel's time to
# take them (system time, waits) depends on the machine's disk.
# Usage: bench/txg-pileup.sh [design]  (after: cmake --preset release && cmake --build --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/src/velmora
design=${1:-pcs}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

previous=""
for ticks in 80000 160000 320000 640000; do
  printf '{"tick_us": 10, "duration_us": %d, "topology": {"dpu_paths": 0, "zfs_dirty_data_max_mb": 0.0}}\n' \
    $((ticks * 10 - 10)) >"$work/s.json"
  /usr/bin/time -f "%e %U %M" -o "$work/time" "$bin" "$design" --scenario "$work/s.json" \
    --out "$work/out" >/dev/null
  read -r wall cpu peak_kb <"$work/time"
  growth=""
  if [ -n "$previous" ]; then growth=$(awk -v a="$cpu" -v b="$previous" 'BEGIN { printf "x%.2f", a / b }'); fi
  printf '%7d ticks  wall %6.2f s  cpu %6.2f s  %5.2f us/tick  peak %7d KiB  %s\n' "$ticks" \
    "$wall" "$cpu" "$(awk -v s="$cpu" -v t="$ticks" 'BEGIN { print s * 1e6 / t }')" "$peak_kb" \
    "$growth"
  previous=$cpu
  rm -rf "$work/out"
done
