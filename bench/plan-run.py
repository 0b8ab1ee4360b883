#!/usr/bin/env python3
"""A plan's run (velmora.run with settle_us: the core counts the ticks over
each target) against a summary-only run of the same scenario, paired.

Usage: bench/plan-run.py [SCENARIO] [DESIGN] [PAIRS]
  (after cmake --preset release && cmake --build --preset release)

Default: bench/scenarios/sixty-seconds.json, pcs, 9 pairs after one warm-up,
settle at a fifth of the duration, scale_mode as the scenario has it.
Prints each pair's wall times, the median of the pairs' ratios and the
ratio of each side's fastest time (a plan run / a summary-only run).
"""

import json
import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(REPO / "build" / "release" / "python")]

import velmora  # noqa: E402


def timed(step):
    start = time.perf_counter()
    step()
    return time.perf_counter() - start


def main(argv):
    scenario = Path(argv[1]) if len(argv) > 1 else REPO / "bench" / "scenarios" / "sixty-seconds.json"
    design = argv[2] if len(argv) > 2 else "pcs"
    pairs = int(argv[3]) if len(argv) > 3 else 9
    duration = {r["key"]: r["value"] for r in velmora.resolve(scenario)}["duration_us"]
    settle = duration // 5
    velmora.run(scenario, design)
    velmora.run(scenario, design, settle_us=settle)
    print(f"{scenario.name} {design}: {pairs} pairs (seconds)")
    summary, plan = [], []
    for i in range(pairs):
        # Alternated, so that a slow moment of the shared machine falls on either side.
        first, second = (summary, plan) if i % 2 == 0 else (plan, summary)
        for side in (first, second):
            kwargs = {"settle_us": settle} if side is plan else {}
            side.append(timed(lambda: velmora.run(scenario, design, **kwargs)))
        print(f"  summary-only {summary[-1]:.4f}  plan run {plan[-1]:.4f}  ratio {plan[-1] / summary[-1]:.3f}")
    ratios = [p / s for p, s in zip(plan, summary)]
    print(f"median ratio {statistics.median(ratios):.3f}; fastest {min(plan):.4f} / {min(summary):.4f} = {min(plan) / min(summary):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
