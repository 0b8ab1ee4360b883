#!/usr/bin/env bash
# The project's whole check, from a fresh Debian 12 machine: installs what is
# missing, builds the debug preset (AddressSanitizer and
# UndefinedBehaviorSanitizer), checks the formatting, runs every test, runs
# the shared conformance cases when they sit beside the project, fuzzes each
# fuzz target briefly and runs the lab's and the Python module's tests.
# Independent tests run on every core; each phase's time is printed at the
# end (and when a phase fails).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
phases=()
began=$SECONDS

report() {
  local status=$?
  phases+=("total $((SECONDS - began)) s")
  echo "test.sh: $(IFS=';' && echo "${phases[*]}" | sed 's/;/, /g')"
  [ "$status" -eq 0 ] || echo "test.sh: FAILED (status $status)" >&2
}
trap report EXIT

# Runs a phase, noting its time.
phase() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  phases+=("$name $((SECONDS - start)) s")
}

phase setup scripts/setup.sh
phase configure cmake --preset debug
phase build cmake --build --preset debug
phase format scripts/check-format.sh
phase ctest ctest --preset debug -j "$jobs"

conformance=../shared/conformance
if [ -f "$conformance/run" ]; then
  phase conformance python3 "$conformance/run" build/debug/src/velmora
fi

# A short run of every fuzz target (the fuzz preset, built with clang), as
# many at once as there are cores.
phase fuzz scripts/fuzz.sh all 45

# The lab's Python tests (Debian's interpreter sees Debian's pandas and
# matplotlib), spread over the cores; tests that share a costly fixture (the
# browser's 600 s compare) stay together on one worker, so it is made once.
phase lab /usr/bin/python3 -m pytest -q -n "$jobs" --dist loadgroup lab/tests

# The Python module of the debug build (built without sanitizers) against
# the debug build's programs.
phase module /usr/bin/python3 -m pytest -q -p no:cacheprovider -n "$jobs" python/tests
