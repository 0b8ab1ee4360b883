"""Running a sweep on Dask distributed: the check, the runs on a LocalCluster
or an existing scheduler, resuming, and the results.

Each run's folder, DIR/runs/<design>-<hash>, holds the scenario it ran, the
run's files and run.json (status, exit code, wall seconds, standard error). A
folder whose summary.json reads as a complete summary is a finished run and is
never run again; anything else is run (again).
"""

import json
import logging
import math
import os
import sys
import time
from dataclasses import dataclass, field

from . import sweep_task
from .run import RunFormatError, read_summary
from .sweep import SweepError, check_runs, load_sweep, scenario_keys
from .velmora import check_binary, velmora_binary

RUNS_DIR = "runs"
RECORD_FILE = "run.json"
DEFAULT_RETRIES = 2


@dataclass
class SweepOutcome:
    sweep: object
    runs: list
    out_dir: str
    warnings: list
    ran: int = 0  # runs started by this invocation
    skipped: int = 0  # complete before it
    start_seconds: float = 0.0  # starting or reaching the cluster
    run_seconds: float = 0.0  # from the first submission to the last result
    written: list = field(default_factory=list)
    table: object = None
    checker: object = None  # the velmora-check the scenarios were checked with


def run_dir(out_dir, run):
    return os.path.join(out_dir, RUNS_DIR, run.name)


def is_complete(path):
    """A run folder holds a complete run once its summary.json reads whole."""
    try:
        read_summary(path)
        return True
    except RunFormatError:
        return False


def read_record(path):
    try:
        with open(os.path.join(path, RECORD_FILE), encoding="utf-8") as f:
            record = json.load(f)
        return record if isinstance(record, dict) else None
    except (OSError, ValueError):
        return None


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def plan(sweep_path, velmora=None):
    """The sweep, its runs and the program: everything before the check."""
    binary = velmora_binary(velmora)
    checker = check_binary(beside=binary if velmora else None)
    keys = scenario_keys(checker)
    sweep = load_sweep(sweep_path, keys)
    return sweep, sweep.runs(), binary, checker


def run_sweep(
    sweep_path,
    out_dir,
    workers=None,
    scheduler=None,
    timeout=None,
    collect=False,
    velmora=None,
    retries=DEFAULT_RETRIES,
    progress_stream=None,
    notify=None,
):
    """Checks every scenario, runs what is not complete yet on Dask, then
    writes DIR/results.csv, the plots and DIR/report.md. `notify` is given
    each warning of the check before the runs start."""
    from .sweep_report import write_results

    sweep, runs, binary, checker = plan(sweep_path, velmora)
    warnings = check_runs(checker, sweep, runs)
    for w in warnings if notify else ():
        notify(w)
    out_dir = os.path.abspath(out_dir)
    os.makedirs(os.path.join(out_dir, RUNS_DIR), exist_ok=True)
    outcome = SweepOutcome(sweep, runs, out_dir, warnings, checker=checker)
    todo = [r for r in runs if not is_complete(run_dir(out_dir, r))]
    outcome.skipped = len(runs) - len(todo)
    if todo:
        _run_on_dask(outcome, todo, os.fspath(os.path.abspath(binary)), workers, scheduler, timeout, collect, retries, progress_stream)
        outcome.ran = len(todo)
    write_results(outcome)
    return outcome


# ---------------------------------------------------------------- Dask


def _run_on_dask(outcome, todo, binary, workers, scheduler, timeout, collect, retries, progress_stream):
    import cloudpickle
    import dask
    from distributed import Client, LocalCluster, as_completed

    # The task goes to the workers by value: they need no copy of the lab.
    cloudpickle.register_pickle_by_value(sweep_task)
    out_dir = outcome.out_dir
    started = time.monotonic()
    cluster = None
    config = {
        # A worker that dies takes its run with it; Dask runs it again on
        # another worker, up to this many times, then reports it lost.
        "distributed.scheduler.allowed-failures": retries,
        # One run per worker at a time: a dying worker holds no queued runs
        # that would be counted against it.
        "distributed.scheduler.worker-saturation": 1.0,
    }
    with dask.config.set(config):
        if scheduler:
            try:
                client = Client(scheduler)
            except (OSError, TimeoutError) as e:
                raise SweepError(f"cannot reach the Dask scheduler {scheduler}: {e}") from None
        else:
            n = min(workers or default_workers(), len(todo))
            cluster = LocalCluster(
                n_workers=n,
                threads_per_worker=1,
                processes=True,
                dashboard_address=None,
                silence_logs=logging.ERROR,
            )
            client = Client(cluster)
    progress = Progress(len(todo), progress_stream)
    outcome.start_seconds = time.monotonic() - started
    started = time.monotonic()
    try:
        token = os.urandom(4).hex()
        futures = {}
        for run in todo:
            target = None if collect else run_dir(out_dir, run)
            future = client.submit(
                sweep_task.execute,
                binary,
                run.design,
                run.scenario,
                target,
                timeout,
                collect,
                key=f"velmora-{run.name}-{token}",
                retries=retries,
                pure=False,
            )
            futures[future] = run
        for future in as_completed(futures):
            run = futures.pop(future)
            record = _result(future)
            _store(out_dir, run, record, collect)
            progress.update(record["status"])
            # Released once stored: a result the client still held would be
            # run again if the worker keeping it died.
            future.release()
        outcome.run_seconds = time.monotonic() - started
    except KeyboardInterrupt:
        progress.finish()
        raise
    finally:
        progress.finish()
        client.close()
        if cluster is not None:
            cluster.close()


def _result(future):
    from distributed import KilledWorker

    try:
        return future.result()
    except KilledWorker as e:
        return {"status": "lost", "exit_code": None, "signal": None, "wall_seconds": None, "stderr": f"workers died running it: {e}"}
    except Exception as e:  # the task itself raised, after Dask's retries
        return {"status": "error", "exit_code": None, "signal": None, "wall_seconds": None, "stderr": f"{type(e).__name__}: {e}"}


def _store(out_dir, run, record, collect):
    path = run_dir(out_dir, run)
    os.makedirs(path, exist_ok=True)
    summary = record.pop("summary", None)
    if collect:
        sweep_task.write_atomic(
            os.path.join(path, "scenario.json"), json.dumps(run.scenario, indent=2, ensure_ascii=False) + "\n"
        )
    sweep_task.write_atomic(os.path.join(path, RECORD_FILE), json.dumps(record, indent=2) + "\n")
    if summary is not None:
        # Last, as velmora does: the summary marks the run complete.
        sweep_task.write_atomic(os.path.join(path, "summary.json"), summary)


class Progress:
    """A progress bar on standard error when it is a terminal; nothing
    otherwise."""

    WIDTH = 30
    EVERY = 0.1  # seconds between redraws

    def __init__(self, total, stream=None):
        self.total = total
        self.stream = stream if stream is not None else sys.stderr
        self.on = hasattr(self.stream, "isatty") and self.stream.isatty()
        self.done = 0
        self.failed = 0
        self.start = time.monotonic()
        self.drawn = -math.inf
        self.shown = False

    def update(self, status):
        self.done += 1
        self.failed += status != "ok"
        now = time.monotonic()
        if not self.on or (now - self.drawn < self.EVERY and self.done < self.total):
            return
        self.drawn = now
        elapsed = now - self.start
        rate = self.done / elapsed if elapsed > 0 else 0.0
        left = (self.total - self.done) / rate if rate > 0 else 0.0
        filled = self.WIDTH * self.done // max(1, self.total)
        bar = "#" * filled + "." * (self.WIDTH - filled)
        failed = f", {self.failed} failed" if self.failed else ""
        self.stream.write(f"\r[{bar}] {self.done}/{self.total} runs{failed}, {rate:.1f}/s, {left:.0f} s left\x1b[K")
        self.stream.flush()
        self.shown = True

    def finish(self):
        if self.shown:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.shown = False
