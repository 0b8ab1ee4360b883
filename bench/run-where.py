#!/usr/bin/python3
"""What a plan's and a sweep's runs cost in this process against a plain
loop making the same runs, and what a local cluster's start costs.

Usage: bench/run-where.py [--pairs N] [--whole N]
  (after cmake --preset release && cmake --build --preset release)

  plan   `plan size` of the tutorial in docs/plan.md (examples/plan-20k.json,
         4 keys x 16 values, both designs), as velmora-lab runs it (left to
         the lab: in this process);
  sweep  a sweep of 84 runs of 0.5 simulated seconds (the README's sweep,
         half as long), likewise.
Each is paired with a plain Python loop making the same runs with
velmora.run(doc, design, settle_us=...) in this process, its documents made
before the clock starts; the two sides alternate (median of --pairs pairs,
default 9). The command's side is timed two ways: its running phase, from
the choice of where to run (a short run timed here, the estimate) to the
last row stored in plan.csv or results.csv, as its closing line and
outcome have it; and from its call to the start of its reports, the
checks of its arguments and scenarios included (the reports, drawn the
same wherever the runs went, are left out).
Then --whole pairs (default 3) of the whole command as a process
(scripts/lab ...) against a process importing velmora and making the loop,
and the seconds a local cluster of one worker per core takes to start and
close (what cluster/settings.py's LOCAL_CLUSTER_SECONDS stands for).
Prints each pair and the median ratios (command / loop).
"""

import argparse
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
LAB = REPO / "scripts" / "lab"
sys.path[:0] = [str(REPO / "build" / "release" / "python"), str(REPO / "lab")]

import velmora  # noqa: E402
from velmora_lab.cluster.settings import ClusterSettings  # noqa: E402
from velmora_lab.judge.defaults import settle_of  # noqa: E402
from velmora_lab.plan import driver as plan_driver  # noqa: E402
from velmora_lab.plan import report as plan_report  # noqa: E402
from velmora_lab.sweep import driver as sweep_driver  # noqa: E402
from velmora_lab.sweep import report as sweep_report  # noqa: E402
from velmora_lab.sweep.task import scenario_for  # noqa: E402

PLAN_SCENARIO = REPO / "examples" / "plan-20k.json"
PLAN_KEYS = ("topology.rdma_rails", "topology.storage_nodes", "topology.metadata_domains", "topology.gpu_nodes_per_rack")
SWEEP = {
    "base": {"name": "sweep-half", "duration_us": 500000},
    "designs": ["pcs", "usm"],
    "seeds": 2,
    "vary": {
        "workload.interactive_rps": {"from": 1000, "to": 64000, "steps": 7, "scale": "geometric"},
        "policy.max_rdma_rails": {"from": 4, "to": 16, "steps": 3, "scale": "geometric"},
    },
    "combine": "grid",
}


class UntilReports:
    """Times a command from its call to the start of its reports, which are
    then not drawn (they are drawn alike wherever the runs went)."""

    def __init__(self, module, name):
        self.module, self.name = module, name

    def __call__(self, command):
        real = getattr(self.module, self.name)
        reached = []
        setattr(self.module, self.name, lambda *args, **kwargs: reached.append(time.perf_counter()))
        try:
            start = time.perf_counter()
            outcome = command()
        finally:
            setattr(self.module, self.name, real)
        return reached[0] - start, outcome


def plan_settings(out):
    vary = [plan_driver.Vary(k, plan_driver.ranges.parse("1..16")) for k in PLAN_KEYS]
    return plan_driver.PlanSettings("size", str(PLAN_SCENARIO), str(out), vary, {}, "both", cluster=ClusterSettings())


def plan_runs(folder):
    """The plan's runs as a loop makes them: (document, design, settle_us)."""
    outcome = UntilReports(plan_report, "write_outputs")(lambda: plan_driver.run_plan(plan_settings(folder / "plan-runs")))[1]
    base = plan_driver.base_document(str(PLAN_SCENARIO))
    runs = []
    for row in outcome.rows:
        values = [int(row[k]) for k in PLAN_KEYS]
        runs.append((plan_driver.with_values(base, row["design"], list(PLAN_KEYS), values), row["design"], outcome.settle_us))
    return runs, outcome.where


def sweep_runs(path):
    sweep, _ = sweep_driver.expand(str(path))
    settle = settle_of(SWEEP["base"]["duration_us"])
    return [(scenario_for(sweep.base, sweep.paths, r.point, r.seed, r.design), r.design, settle) for r in sweep.runs()]


def loop(runs):
    start = time.perf_counter()
    for doc, design, settle in runs:
        velmora.run(doc, design, settle_us=settle)
    return time.perf_counter() - start


def paired(name, pairs, command, runs):
    """`command(i)` returns (its running phase, its time until its reports)."""
    print(f"{name}: {len(runs)} runs, {pairs} pairs (seconds: the command's running phase, until its reports; the loop)")
    phase, until = [], []
    for i in range(pairs):
        sides = {}
        for side in (("command", "loop") if i % 2 == 0 else ("loop", "command")):
            sides[side] = command(i) if side == "command" else loop(runs)
        (p, u), lp = sides["command"], sides["loop"]
        phase.append(p / lp)
        until.append(u / lp)
        print(f"  {p:.4f}  {u:.4f}  {lp:.4f}  ratios {phase[-1]:.2f}  {until[-1]:.2f}")
    print(f"  median ratios: running phase {statistics.median(phase):.2f}, until the reports {statistics.median(until):.2f}")


LOOP_PROCESS = """
import json, sys, time
sys.path[:0] = {paths!r}
import velmora
runs = json.load(open({runs!r}))
for doc, design, settle in runs:
    velmora.run(doc, design, settle_us=settle)
"""


def whole(name, pairs, folder, args, runs):
    """The command as a process against a process making the loop."""
    runs_file = folder / f"{name}-runs.json"
    runs_file.write_text(json.dumps(runs))
    script = LOOP_PROCESS.format(paths=sys.path[:2], runs=str(runs_file))
    ratios = []
    print(f"{name}, whole processes: {pairs} pairs (seconds: command, loop)")
    for i in range(pairs):
        out = folder / f"{name}-whole-{i}"
        sides = {}
        for side in (("command", "loop") if i % 2 == 0 else ("loop", "command")):
            cmd = [str(LAB), *map(str, args), "--out", str(out)] if side == "command" else [sys.executable, "-c", script]
            start = time.perf_counter()
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
            sides[side] = time.perf_counter() - start
        ratios.append(sides["command"] / sides["loop"])
        print(f"  {sides['command']:.3f}  {sides['loop']:.3f}  ratio {ratios[-1]:.2f}")
    print(f"  median ratio {statistics.median(ratios):.2f}")


def cluster_start(times):
    from velmora_lab.cluster.client import Cluster, module_paths
    from velmora_lab.plan import task

    import distributed  # noqa: F401 - its import is part of a cluster's cost: timed first

    seconds = []
    for _ in range(times):
        start = time.perf_counter()
        Cluster(ClusterSettings(), task, {"module_paths": module_paths(), "settle_us": 0}, "plan").close()
        seconds.append(time.perf_counter() - start)
    print("local cluster start and close (s): " + ", ".join(f"{s:.2f}" for s in seconds) + f"; median {statistics.median(seconds):.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pairs", type=int, default=9)
    ap.add_argument("--whole", type=int, default=3)
    args = ap.parse_args()
    folder = Path(tempfile.mkdtemp(prefix="run-where-"))
    try:
        start = time.perf_counter()
        import distributed  # noqa: F401, PLC0415
        print(f"import of Dask distributed: {time.perf_counter() - start:.2f} s")
        runs, where = plan_runs(folder)
        print(f"the plan ran {where}")

        def plan_once(i):
            until, outcome = UntilReports(plan_report, "write_outputs")(lambda: plan_driver.run_plan(plan_settings(folder / f"plan-{i}")))
            return outcome.start_seconds + outcome.run_seconds, until

        paired("plan size (tutorial)", args.pairs, plan_once, runs)
        sweep_path = folder / "sweep.json"
        sweep_path.write_text(json.dumps(SWEEP))
        sruns = sweep_runs(sweep_path)

        def sweep_once(i):
            settings = sweep_driver.SweepSettings(str(sweep_path), str(folder / f"sweep-{i}"))
            until, outcome = UntilReports(sweep_report, "write_results")(lambda: sweep_driver.run_sweep(settings))
            return outcome.start_seconds + outcome.run_seconds, until

        paired("sweep of 84 runs of 0.5 s", args.pairs, sweep_once, sruns)
        if args.whole:
            plan_args = ["plan", "size", PLAN_SCENARIO, *(a for k in PLAN_KEYS for a in ("--vary", f"{k}=1..16"))]
            whole("plan", args.whole, folder, plan_args, runs)
            whole("sweep", args.whole, folder, ["sweep", sweep_path], sruns)
        cluster_start(3)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
