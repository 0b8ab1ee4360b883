#!/usr/bin/env bash
# Builds the release preset (installing what is missing) and runs one scenario.
# Usage: scripts/run-example.sh [pcs|usm] [scenario.json] [out_dir]
set -euo pipefail
cd "$(dirname "$0")/.."

design=${1:-pcs}
scenario=${2:-examples/default.json}
out=${3:-out/run}

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
build/release/src/velmora "$design" --scenario "$scenario" --out "$out"
