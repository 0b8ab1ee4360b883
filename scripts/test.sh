#!/usr/bin/env bash
# The project's whole check, from a fresh Debian 12 machine: installs what is
# missing, builds the debug preset (AddressSanitizer and
# UndefinedBehaviorSanitizer), checks the formatting, runs every test, runs
# the shared conformance cases when they sit beside the project, fuzzes each
# fuzz target briefly and runs the lab's and the Python module's tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
scripts/check-format.sh
ctest --preset debug

conformance=../shared/conformance
if [ -f "$conformance/run" ]; then
  python3 "$conformance/run" build/debug/src/velmora
fi

# A short run of every fuzz target (the fuzz preset, built with clang).
scripts/fuzz.sh all 45

# The lab's Python tests (Debian's interpreter sees Debian's pandas and matplotlib).
/usr/bin/python3 -m pytest -q lab/tests

# The Python module of the debug build (built without sanitizers) against
# the debug build's programs.
/usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
