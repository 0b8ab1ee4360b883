#!/usr/bin/env bash
# Builds the fuzz preset (installing what is missing) and runs libFuzzer on
# one target, or on every target in turn, for SECONDS each (default 60).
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

status=0
for target in "${targets[@]}"; do
  seeds=$work/seeds/$target
  corpus=$work/corpus/$target
  crashes=$work/crashes/$target
  log=$work/$target.log
  rm -rf "$seeds"
  mkdir -p "$corpus" "$crashes" "$seeds"
  "$bin/write_seeds" . "$target" "$seeds"
  case "$target" in
    cli_fuzz) flags=(-max_len=1024) ;;
    *) flags=(-max_len=8192 -dict="$work/scenario.dict") ;;
  esac
  dirs=("$corpus" "$seeds")

  echo "fuzz: $target for ${seconds}s (log $log)"
  if UBSAN_OPTIONS=print_stacktrace=1 "$bin/$target" "${flags[@]}" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${dirs[@]}" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  else
    status=1
    tail -n 60 "$log"
    echo "fuzz: $target FAILED; the input is in $crashes/ (keep it in tests/fuzz_regressions/$target/)" >&2
  fi
done
exit $status
