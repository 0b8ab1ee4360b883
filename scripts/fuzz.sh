#!/usr/bin/env bash
# Builds the fuzz preset (installing what is missing) and runs libFuzzer on
# one target, or on every target in turn, for SECONDS each (default 60).
# Usage: scripts/fuzz.sh [all|scenario_fuzz|cli_fuzz|run_fuzz|check_fuzz] [SECONDS]
#
# Seeds come from examples/, the golden cases (and ../shared/conformance when
# it sits beside the project) and the kept failing inputs under
# tests/fuzz_regressions; the dictionary is printed from the scenario field
# table by make_dict. Corpora, dictionary, logs and failing inputs stay under
# build/fuzz-work. Exits nonzero when a target fails, naming the input.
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

# The golden cases, and the conformance cases when they are there.
case_dirs() {
  ls -d tests/golden/cases/* ../shared/conformance/cases/* 2>/dev/null || true
}

# A seed's file name for a case folder: "golden-NAME" or "conformance-NAME".
seed_name() {
  case "$1" in
    tests/golden/*) echo "golden-$(basename "$1")" ;;
    *) echo "conformance-$(basename "$1")" ;;
  esac
}

# Scenario files: the examples and every case's scenario.
seed_scenarios() {
  local dir=$1 case_dir
  rm -rf "$dir" && mkdir -p "$dir"
  cp examples/*.json "$dir/"
  for case_dir in $(case_dirs); do
    if [ -f "$case_dir/scenario.json" ]; then
      cp "$case_dir/scenario.json" "$dir/$(seed_name "$case_dir").json"
    fi
  done
}

# Argument lists: every case's args file, one argument a line, as arguments
# ended by NUL bytes (the last one unended).
seed_args() {
  local dir=$1 case_dir args
  rm -rf "$dir" && mkdir -p "$dir"
  for case_dir in $(case_dirs); do
    if [ -f "$case_dir/args" ]; then
      args=$(sed -e 's/{scenario}/scenario.json/g' -e 's/{out}/out/g' "$case_dir/args")
      printf '%s' "$args" | tr '\n' '\0' >"$dir/$(seed_name "$case_dir")"
    fi
  done
}

status=0
for target in "${targets[@]}"; do
  seeds=$work/seeds/$target
  corpus=$work/corpus/$target
  crashes=$work/crashes/$target
  log=$work/$target.log
  mkdir -p "$corpus" "$crashes"
  case "$target" in
    cli_fuzz)
      seed_args "$seeds"
      flags=(-max_len=1024)
      ;;
    *)
      seed_scenarios "$seeds"
      flags=(-max_len=8192 -dict="$work/scenario.dict")
      ;;
  esac
  dirs=("$corpus" "$seeds")
  if [ -d "tests/fuzz_regressions/$target" ]; then
    dirs+=("tests/fuzz_regressions/$target")
  fi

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
