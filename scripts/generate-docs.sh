#!/usr/bin/env bash
# Writes the documents made from the programs' own output into OUT_DIR, laid
# out as docs/ is: the reference of the scenario keys (scenario.md) and the
# JSON Schema of a scenario (scenario.schema.json), both from velmora-check's
# schema, the reference of the output files (output.md) from its output
# tables, and the component pictures of both designs (Graphviz source and
# SVG), drawn from a run of docs/figures/components.json, a scenario busy
# enough for every kind of message to be sent.
#
#   scripts/generate-docs.sh OUT_DIR BIN_DIR
#
# BIN_DIR holds velmora and velmora-check. `cmake --build --preset debug
# --target docs` runs it into docs/; a test runs it into a scratch folder and
# compares.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/generate-docs.sh OUT_DIR BIN_DIR" >&2
  exit 2
fi
out=$1
bin=$2
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$out/figures"
"$bin/velmora-check" --keys --markdown >"$out/scenario.md"
"$bin/velmora-check" --schema >"$out/scenario.schema.json"
"$bin/velmora-check" --tables --markdown >"$out/output.md"
for design in pcs usm; do
  "$bin/velmora" "$design" --scenario "$top/docs/figures/components.json" --out "$work/$design" >/dev/null
  /usr/bin/python3 "$top/scripts/component_graph.py" "$work/$design" >"$out/figures/components-$design.dot"
  dot -Tsvg "$out/figures/components-$design.dot" >"$out/figures/components-$design.svg"
done
