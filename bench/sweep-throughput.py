#!/usr/bin/python3
"""scripts/lab sweep against a plain loop of the program, paired.

Usage: bench/sweep-throughput.py [--pairs N] [--short N] [--long N] [--workers N]
  (after cmake --preset release && cmake --build --preset release)

Two sweeps, each on a LocalCluster of --workers (default 2) in summary-only
mode, each timed whole (the command from start to exit: cluster start, check
and report included) and paired with a loop of the program over the same
runs, one after the other (`velmora DESIGN --scenario F --out D`, scenario
files written before the clock starts, D removed after each run, as the
sweep's private folders are):
  short  --short runs (default 2000) of 0.2 simulated seconds of the default
         scenario;
  long   --long runs (default 200) of bench/scenarios/sixty-seconds.json.
Then, for the arithmetic of docs/sweeps.md: Dask's cost per task on the
same cluster (empty tasks of the sweep's own task function), the client's
peak memory per run (the peak RSS of sweeps of 2,000 and 20,000 runs of two
ticks), the pickled size of one run's record and the bytes per row of
results.csv.
Prints the pairs, the median ratios (the whole command, and its running
phase from the first task to the last result), and the figures.
"""

import argparse
import json
import pickle
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
LAB = REPO / "scripts" / "lab"
PROGRAM = REPO / "build" / "release" / "src" / "velmora"
SIXTY = REPO / "bench" / "scenarios" / "sixty-seconds.json"
sys.path[:0] = [str(REPO / "build" / "release" / "python"), str(REPO / "lab")]


def sweep_file(folder, base, runs):
    seeds = runs // 2
    path = folder / f"sweep-{runs}.json"
    path.write_text(json.dumps({"base": base, "seeds": seeds}))
    return path, [(seed, design) for seed in range(1, seeds + 1) for design in ("pcs", "usm")]


def run_loop(folder, base, runs):
    """Runs per second of the program, one run after the other."""
    files = []
    for seed, design in runs:
        path = folder / f"loop-{design}-{seed}.json"
        path.write_text(json.dumps(dict(base, seed=seed, system=design)))
        files.append((design, path))
    out = folder / "loop-out"
    start = time.perf_counter()
    for design, path in files:
        subprocess.run([str(PROGRAM), design, "--scenario", str(path), "--out", str(out)], check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(out)
    seconds = time.perf_counter() - start
    for _, path in files:
        path.unlink()
    return len(files) / seconds


def run_sweep(folder, sweep, runs, workers):
    """Runs per second of the whole command, the run phase's own rate and
    the command's peak RSS."""
    out = folder / "sweep-out"
    shutil.rmtree(out, ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    done = subprocess.run([str(LAB), "sweep", str(sweep), "--out", str(out), "--workers", str(workers)], capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"sweep failed: {done.stderr.strip().splitlines()[-1]}")
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    line = done.stdout.splitlines()[0]
    phase = float(line.split("(")[1].split(" runs/s")[0]) if "runs/s" in line else float("nan")
    rows = (out / "results.csv").stat().st_size / len(runs)
    shutil.rmtree(out)
    return len(runs) / seconds, phase, rss if rss > before else None, rows


def paired(name, folder, base, n, pairs, workers):
    sweep, runs = sweep_file(folder, base, n)
    ratios, running = [], []
    print(f"{name}: {len(runs)} runs, {workers} workers")
    for i in range(pairs):
        loop = run_loop(folder, base, runs)
        whole, phase, _, row_bytes = run_sweep(folder, sweep, runs, workers)
        ratios.append(whole / loop)
        running.append(phase / loop)
        print(
            f"  pair {i + 1}: loop {loop:8.1f} runs/s   sweep {whole:8.1f} runs/s whole, {phase:.1f} running"
            f"   ratio {whole / loop:5.2f} whole, {phase / loop:5.2f} running"
        )
    print(
        f"  median ratio {statistics.median(ratios):.2f} whole (the command from start to exit), "
        f"{statistics.median(running):.2f} running (first task to last result); results.csv {row_bytes:.0f} bytes a row"
    )


def task_overhead(workers, tasks=2000):
    """Seconds a task costs Dask on a LocalCluster like the sweep's: empty
    tasks of the sweep's task function, kept 2 per worker in flight."""
    import cloudpickle
    from distributed import Client, LocalCluster, as_completed

    from velmora_lab.sweep import task as sweep_task

    cloudpickle.register_pickle_by_value(sweep_task)
    empty_job = {"program": None, "module_paths": [], "base": {}, "paths": [], "keep": None, "timeout": None, "summary_keys": []}
    with LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None, silence_logs=50) as cluster, Client(cluster) as client:
        client.submit(sweep_task.execute, empty_job, sweep_task.pack([]), pure=False).result()
        start = time.perf_counter()
        pending = as_completed()
        submitted = 0
        while submitted < 2 * workers:
            pending.add(client.submit(sweep_task.execute, empty_job, sweep_task.pack([]), pure=False))
            submitted += 1
        for future in pending:
            future.result()
            if submitted < tasks:
                pending.add(client.submit(sweep_task.execute, empty_job, sweep_task.pack([]), pure=False))
                submitted += 1
        return (time.perf_counter() - start) / tasks


def record_size():
    import velmora

    from velmora_lab.sweep.results import SUMMARY_KEYS
    from velmora_lab.sweep.task import summary_places, summary_values

    summary = velmora.run(json.dumps({"duration_us": 1000}), "pcs").summary
    record = {"name": "pcs-0123456789abcdef", "status": "ok", "exit_code": 0, "signal": None, "stderr": "",
              "wall_seconds": 0.001, "worker": "host:12345", "cost_seconds": 0.001,
              "values": summary_values(summary, summary_places(SUMMARY_KEYS))}
    return len(pickle.dumps(record))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--pairs", type=int, default=3)
    p.add_argument("--short", type=int, default=2000)
    p.add_argument("--long", type=int, default=200)
    p.add_argument("--workers", type=int, default=2)
    args = p.parse_args()
    base = json.loads((REPO / "examples" / "default.json").read_text())
    with tempfile.TemporaryDirectory(prefix="velmora-sweep-bench-") as tmp:
        folder = Path(tmp)
        if args.short:
            paired("short (0.2 s simulated)", folder, dict(base, duration_us=200_000), args.short, args.pairs, args.workers)
        if args.long:
            paired("long (60 s simulated)", folder, json.loads(SIXTY.read_text()), args.long, args.pairs, args.workers)
        print(f"Dask per task: {task_overhead(args.workers) * 1e3:.2f} ms (empty tasks, {args.workers} workers)")
        peaks = {}
        for n in (2000, 20000):
            sweep, runs = sweep_file(folder, dict(base, duration_us=1000), n)
            # Each sweep in a fresh child: RUSAGE_CHILDREN keeps the largest.
            code = (f"import resource, subprocess; subprocess.run([{str(LAB)!r}, 'sweep', {str(sweep)!r}, '--out', "
                    f"{str(folder / f'mem-{n}')!r}, '--workers', '{args.workers}'], check=True, capture_output=True); "
                    "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
            peaks[n] = int(subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout)
            rows = (folder / f"mem-{n}" / "results.csv").stat().st_size / n
            print(f"client peak RSS, {n} runs: {peaks[n] / 1024:.0f} MiB; results.csv {rows:.0f} bytes a row")
        per_run = (peaks[20000] - peaks[2000]) * 1024 / 18000
        print(f"client memory per run: {per_run / 1024:.1f} KiB (peak RSS slope, table and report included)")
        print(f"one run's record through Dask: {record_size()} bytes pickled")


if __name__ == "__main__":
    main()
