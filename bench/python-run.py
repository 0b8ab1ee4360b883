#!/usr/bin/env python3
"""velmora.run in process against the program, paired, on one scenario.

Usage: bench/python-run.py [SCENARIO] [DESIGN] [PAIRS]
  (after cmake --preset release && cmake --build --preset release)

Default: bench/scenarios/sixty-seconds.json, pcs, 3 pairs after one warm-up.
Prints the wall time of each side per pair, the median of the pairs' ratios
and the ratio of each side's fastest time, of
  fast path  velmora.run(SCENARIO, DESIGN)  (no tables, no files)
             against the program writing its files;
  tables     velmora.run(SCENARIO, DESIGN, tables="all")
             against the program writing its files plus load_run of them.
Both sides run one after the other in this process's machine, files on the
same file system (a temporary directory).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
BUILD = REPO / "build" / "release"
sys.path[:0] = [str(BUILD / "python"), str(REPO / "lab")]

import velmora  # noqa: E402
from velmora_lab import load_run  # noqa: E402


def program(design, scenario, out):
    subprocess.run([str(BUILD / "src" / "velmora"), design, "--scenario", str(scenario), "--out", str(out)],
                   check=True, stdout=subprocess.DEVNULL)


def timed(step):
    start = time.perf_counter()
    step()
    return time.perf_counter() - start


def main(argv):
    scenario = Path(argv[1]) if len(argv) > 1 else REPO / "bench" / "scenarios" / "sixty-seconds.json"
    design = argv[2] if len(argv) > 2 else "pcs"
    pairs = int(argv[3]) if len(argv) > 3 else 3
    fast, tables = [], []
    sides = {"program": [], "run": [], "program+load_run": [], "tables": []}
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / "run"
        program(design, scenario, out)  # warm-up: page cache, files in place
        velmora.run(scenario, design)
        print(f"{scenario.name} {design}: {pairs} pairs (seconds)")
        for i in range(pairs):
            p = timed(lambda: program(design, scenario, out))
            m = timed(lambda: velmora.run(scenario, design))
            pl = timed(lambda: (program(design, scenario, out), load_run(out)))
            mt = timed(lambda: velmora.run(scenario, design, tables="all"))
            fast.append(m / p)
            tables.append(mt / pl)
            for side, t in zip(sides, (p, m, pl, mt)):
                sides[side].append(t)
            print(f"  pair {i + 1}: program {p:6.2f}  run {m:6.2f}   program+load_run {pl:6.2f}  "
                  f"run tables=all {mt:6.2f}")
    # On a shared machine the fastest of each side is the least disturbed.
    best = {side: min(times) for side, times in sides.items()}
    print(f"fast path / program:                median {statistics.median(fast):.3f}  "
          f"fastest {best['run'] / best['program']:.3f}")
    print(f"tables=all / (program + load_run):  median {statistics.median(tables):.3f}  "
          f"fastest {best['tables'] / best['program+load_run']:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
