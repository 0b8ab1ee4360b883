#!/usr/bin/env bash
# Builds the fuzz preset (installing what is missing) and runs libFuzzer on
# one target, or on every target (as many at once as there are cores), for
# SECONDS each (default 60).
# Usage: scripts/fuzz.sh [all|scenario_fuzz|cli_fuzz|run_fuzz|check_fuzz] [SECONDS]
#
# Seeds are the inputs fuzz_test checks (fuzz/inputs.h: examples/, the golden
# cases, ../shared/conformance when it sits beside the project, the kept
# failing inputs under tests/fuzz_regressions), written by write_seeds; the
# dictionary is printed from the scenario field table by make_dict. Corpora,
# seeds, dictionary, logs and failing inputs stay under build/fuzz-work.
# Exits nonzero when a target fails, naming the input.
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:-all}
seconds=${2:-60}
targets=(scenario_fuzz cli_fuzz run_fuzz check_fuzz)

if [ "$which" != all ]; then
  case " ${targets[*]} " in
    *" $which "*) targets=("$which") ;;
    *)
      echo "usage: scripts/fuzz.sh [all|$(IFS='|' && echo "${targets[*]}")] [SECONDS]" >&2
      exit 2
      ;;
  esac
fi

work=build/fuzz-work
mkdir -p "$work"
scripts/setup.sh
cmake --preset fuzz >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build --preset fuzz >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
bin=build/fuzz/fuzz

"$bin/make_dict" >"$work/scenario.dict"

# One target's run: its seeds written afresh, libFuzzer for SECONDS, and its
# outcome told from its log once it is done.
fuzz_one() {
  local target=$1
  local seeds=$work/seeds/$target corpus=$work/corpus/$target crashes=$work/crashes/$target
  local log=$work/$target.log
  local flags
  rm -rf "$seeds"
  mkdir -p "$corpus" "$crashes" "$seeds"
  "$bin/write_seeds" . "$target" "$seeds"
  case "$target" in
    cli_fuzz) flags=(-max_len=1024) ;;
    *) flags=(-max_len=8192 -dict="$work/scenario.dict") ;;
  esac
  UBSAN_OPTIONS=print_stacktrace=1 "$bin/$target" "${flags[@]}" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "$seeds" >"$log" 2>&1
}

# As many targets at once as there are cores: each is one process on one
# core, so each still fuzzes for its whole SECONDS.
jobs=$(nproc)
status=0
running=()
finish() {
  local target=$1 pid=$2 log=$work/$1.log
  if wait "$pid"; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  else
    status=1
    tail -n 60 "$log" || true
    echo "fuzz: $target FAILED; the input is in $work/crashes/$target/ (keep it in tests/fuzz_regressions/$target/)" >&2
  fi
}
for target in "${targets[@]}"; do
  if [ "${#running[@]}" -ge "$jobs" ]; then
    finish ${running[0]}
    running=("${running[@]:1}")
  fi
  echo "fuzz: $target for ${seconds}s (log $work/$target.log)"
  fuzz_one "$target" &
  running+=("$target $!")
done
for entry in "${running[@]}"; do
  finish $entry
done
exit $status
