"""Prints a Graphviz picture of one velmora run's components: the nodes from
its sst_components.csv (id, kind, ports), the arrows from its sst_events.csv
(one arrow per sender, receiver and event kind seen in the run). A component
that receives messages but is not in the design's list is drawn dashed.

    component_graph.py RUN_DIR > components.dot
"""

import csv
import json
import sys
from pathlib import Path


def read_components(run_dir):
    with open(run_dir / "sst_components.csv", newline="") as f:
        return [(row["component_id"], row["component_kind"], row["ports"].split(":")) for row in csv.DictReader(f)]


def read_messages(run_dir):
    """Each (src, dst) pair with the sorted event kinds sent along it."""
    kinds = {}
    with open(run_dir / "sst_events.csv", newline="") as f:
        for row in csv.DictReader(f):
            kinds.setdefault((row["src"], row["dst"]), set()).add(row["event_kind"])
    return {pair: sorted(names) for pair, names in sorted(kinds.items())}


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def dot_of(system, components, messages):
    lines = [
        f"digraph {quoted(system)} {{",
        "  rankdir=LR;",
        '  node [shape=record, fontname="Helvetica", fontsize=11];',
        '  edge [fontname="Helvetica", fontsize=9];',
    ]
    known = set()
    for cid, kind, ports in components:
        known.add(cid)
        lines.append(f"  {quoted(cid)} [label={quoted(cid + '|' + kind + '|ports: ' + ', '.join(ports))}];")
    strays = sorted({name for pair in messages for name in pair} - known)
    for cid in strays:
        lines.append(f"  {quoted(cid)} [label={quoted(cid + '|not a component of ' + system)}, style=dashed];")
    for (src, dst), names in messages.items():
        lines.append(f"  {quoted(src)} -> {quoted(dst)} [label={quoted(chr(10).join(names))}];")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 2:
        print("usage: component_graph.py RUN_DIR", file=sys.stderr)
        return 2
    run_dir = Path(argv[1])
    try:
        with open(run_dir / "summary.json") as f:
            system = json.load(f)["system"]
        sys.stdout.write(dot_of(system, read_components(run_dir), read_messages(run_dir)))
    except (OSError, ValueError, KeyError) as e:
        print(f"component_graph.py: {run_dir}: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
