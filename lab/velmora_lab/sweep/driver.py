"""Running a sweep: the sweep file expanded and checked, the runs in this
process (asked with `workers=0`, or when their estimated work costs less
here than a local cluster would save: cluster.settings.in_this_process) or
on Dask distributed (cluster/: a LocalCluster or an existing scheduler) in
batches sized to about a second of work, resuming, and the results. Runs
through a program (`program`) go to a cluster unless asked for here.

A run's record and summary come back through Dask, so workers need no folder
shared with this machine; each becomes a row of DIR/results.csv as it
arrives. A run whose row there says "ok" is never run again. With
`keep="files"` every run also writes its eight files, its scenario and its
record to DIR/runs/<name> (a folder the workers must reach).
"""

import contextlib
import math
import os
import sys
import time
from collections import deque
from dataclasses import dataclass, field

from .. import core as core_
from ..cluster import gather
from ..cluster.client import Cluster, module_paths
from ..cluster.interrupt import Interrupt
from ..cluster.lock import folder_lock
from ..cluster.settings import in_this_process, seconds_text
from ..errors import CoreError, Interrupted, SchedulerLost, ScenarioError, SweepError, WorkersLost
from .. import judge as judge_
from ..judge.defaults import DEFAULT_ALLOW, settle_problem
from ..scenario.inputs import core_digest
from . import task as sweep_task
from .expand import DEFAULT_MAX_RUNS, check_count, check_sweep, load_sweep
from .results import RESULTS_FILE, SUMMARY_KEYS, Appender, finished, row
from .settings import SweepSettings  # noqa: F401 - the sweep's settings, taken from here too

RUNS_DIR = "runs"
TASKS_PER_SLOT = 2  # tasks in flight per worker thread: one running, one queued
# The least work a task is given once runs are timed, as a share of
# --task-seconds: at the end of a sweep, tasks shrink to share the last runs
# out, but not below this.
MIN_TASK_SHARE = 0.1
TRIAL_TICKS = 2000  # ticks of the run timed here before the first task
STORE_SECONDS = 0.2  # at most between a run's end in this process and its row in results.csv


@dataclass
class SweepOutcome:
    sweep: object
    out_dir: str
    warnings: list
    count: int = 0  # runs in the sweep
    ran: int = 0  # runs finished by this invocation
    skipped: int = 0  # complete before it
    start_seconds: float = 0.0  # timing a run here and choosing where to run, and starting or reaching a cluster
    run_seconds: float = 0.0  # from the first run or submission to the last row stored
    where: str = ""  # "in this process", "on 2 local workers (cluster start 1.9 s)", ...
    tasks: int = 0  # Dask tasks the runs went in (none in this process)
    allow: float = DEFAULT_ALLOW  # the share of judged ticks (and requests) a run may have over
    written: list = field(default_factory=list)
    table: object = None

    def phase_text(self):
        """The running phase as the closing lines say it: "in 0.0472 s
        (1779.7 runs/s) in this process"."""
        rate = f" ({self.ran / self.run_seconds:.1f} runs/s)" if self.run_seconds > 0 else ""
        return f"in {seconds_text(self.run_seconds)} s{rate} {self.where}"


def expand(sweep_path, max_runs=DEFAULT_MAX_RUNS):
    """The sweep file expanded into its runs (made as they are consumed),
    counted against `max_runs` and checked in memory by the module:
    everything before a run. Returns the sweep and the check's warnings."""
    core = core_.InProcess()
    sweep = load_sweep(sweep_path, core.keys())
    check_count(sweep, max_runs)
    return sweep, check_sweep(sweep, core)


def job(sweep, out_dir, core, timeout=None, keep=None):
    """What every task is given besides its runs: `core` says whether runs
    go through the module (core.program None) or a program."""
    program = None if core.program is None else os.fspath(os.path.abspath(core.program))
    return {
        "program": program,
        "module_paths": module_paths(),
        "base": sweep.base,
        "paths": list(sweep.paths),
        "keep": os.path.join(out_dir, RUNS_DIR) if keep == "files" else None,
        "timeout": timeout,
        "summary_keys": SUMMARY_KEYS,
        "judge": judging(sweep),
    }


def judging(sweep):
    """What a task needs to judge its runs (see task.settle_at and
    limits_at): the settle time, or the run's duration and where it is when
    the sweep varies it; the base scenario's limits and
    where the limits the sweep varies are. Raises SweepError for a settle
    time past a run's end."""
    resolved = {k: r.value for k, r in core_.InProcess().resolve(sweep.base).items()}
    paths = list(sweep.paths)
    duration_place = paths.index("duration_us") if "duration_us" in paths else None
    if sweep.settle_us is not None:
        durations = [int(resolved["duration_us"])] if duration_place is None else sweep.params[duration_place].values
        for duration in durations:
            if problem := settle_problem(sweep.settle_us, duration):
                raise SweepError(problem)
    facts = core_.targets()
    return {
        "settle_us": sweep.settle_us,
        "duration_us": int(resolved["duration_us"]),
        "duration_place": duration_place,
        "limits": {t.column: float(resolved[t.key]) for t in facts},
        "judged": {design: judge_.columns(design) for design in sweep.designs},
        "limit_places": {t.column: paths.index(t.key) for t in facts if t.key in paths},
        "columns": judge_.columns(),
    }


def run_sweep(settings, progress_stream=None, notify=None):
    """Checks the sweep, runs what results.csv does not hold as complete on
    Dask, then writes the table, the plots and DIR/report.md. `notify` is
    given each warning of the check before the runs start. Nothing is
    created before the scheduler is reached. Ctrl-C is Interrupted, with
    what to do next."""
    try:
        return _run_sweep(settings, progress_stream, notify)
    except KeyboardInterrupt:
        raise Interrupted("sweep interrupted; run the same command again to resume") from None


def _run_sweep(settings, progress_stream, notify):
    from .report import write_results

    try:
        # A core that is missing stops the sweep before any run.
        sweep, warnings = expand(settings.sweep_path, settings.max_runs)
        sweep.settle_us = settings.settle_us
        for w in warnings if notify else ():
            notify(w)
        out_dir = os.path.abspath(settings.out_dir)
        if os.path.lexists(out_dir) and not os.path.isdir(out_dir):
            raise SweepError(f"{out_dir}: exists and is not a directory")
        core = core_.choose(settings.program, killable=settings.timeout is not None)
        sweep.core = core_digest(core.program)
        task_job = job(sweep, out_dir, core, settings.timeout, settings.keep)
    except (CoreError, ScenarioError) as e:
        raise SweepError(str(e)) from None
    results = os.path.join(out_dir, RESULTS_FILE)
    done = finished(results, sweep.paths)
    outcome = SweepOutcome(sweep, out_dir, warnings, count=sweep.count, allow=settings.allow)
    todo = (r for r in sweep.runs() if r.name not in done)
    left = sweep.count - len(done)
    started = time.monotonic()
    trial = _trial(sweep) if task_job["program"] is None and left else None
    here = in_this_process(settings.cluster, lambda limit: _estimate(sweep, trial, done, left, limit))
    # Held from the first file to the report: a second sweep into the same
    # folder at once would mix its rows with this one's.
    with contextlib.ExitStack() as held:
        with contextlib.ExitStack() as running:
            cluster = None if here else running.enter_context(Cluster(settings.cluster, sweep_task, task_job, "sweep", most=sweep.count))
            outcome.start_seconds = time.monotonic() - started
            outcome.where = "in this process" if here else cluster.where
            os.makedirs(task_job["keep"] or out_dir, exist_ok=True)
            held.enter_context(folder_lock(out_dir, SweepError))
            appender = Appender(results, sweep.paths)
            try:
                if here:
                    _run_here(sweep, todo, left, task_job, outcome, appender, progress_stream)
                else:
                    batcher = _Batcher(sweep, todo, left, settings.task_seconds)
                    if trial is not None:
                        batcher.timed(*trial)
                    _drive(_Session(cluster, sweep, batcher, outcome, appender, done, progress_stream))
                    if task_job["program"]:
                        # The private folders of workers that died mid-run.
                        cluster.on_every_worker(sweep_task.remove_orphans)
            finally:
                appender.close()
        write_results(outcome)
    return outcome


def _estimate(sweep, trial, done, left, limit):
    """Seconds the runs not yet done would take in this process, by the
    trial's cost per tick (None when the trial failed or there was none: a
    program's runs). Counting stops once past `limit`."""
    if trial is None or trial[1] is None:
        return None
    run, seconds = trial
    per_tick = seconds / max(1, sweep.ticks(run.point))
    if "duration_us" not in sweep.paths and "tick_us" not in sweep.paths:
        return per_tick * sweep.ticks(run.point) * left
    total = 0.0
    for r in sweep.runs():
        if r.name not in done:
            total += per_tick * sweep.ticks(r.point)
            if total > limit:
                break
    return total


def _run_here(sweep, todo, left, job, outcome, appender, progress_stream):
    """The runs one after another in this process, their rows stored as
    they end (every STORE_SECONDS, and whatever ends the runs, Ctrl-C
    included: a kill loses no more than that); Ctrl-C is heard between runs
    (and stops a program's run)."""
    progress = Progress(left, progress_stream)
    current = []  # the run whose record comes next
    rows, stored = [], time.monotonic()

    with Interrupt() as interrupt:

        def given():
            for run in todo:
                interrupt.check()
                current.append(run)
                yield (run.name, run.design, run.seed, run.point)

        started = time.monotonic()
        try:
            for record in sweep_task.records(job, given(), interrupt.seen.is_set):
                # A run cut short by Ctrl-C is not stored: it is made again on resuming.
                interrupt.check()
                rows.append(row(current.pop(), sweep.paths, record, outcome.allow))
                progress.update(record.get("status"))
                if record["cost_seconds"] + time.monotonic() - stored >= STORE_SECONDS:
                    stored = time.monotonic()
                    appender.add(rows)
                    outcome.ran += len(rows)
                    rows = []
            interrupt.check()
        finally:
            try:
                if rows:
                    appender.add(rows)
                    outcome.ran += len(rows)
            finally:
                progress.finish()
        outcome.run_seconds = time.monotonic() - started
    outcome.skipped = sweep.count - outcome.ran


def _trial(sweep, ticks=TRIAL_TICKS):
    """A run of the sweep's first scenario here, cut to `ticks`, so the
    first tasks are sized like the rest: (its point, as if it were a run of
    the sweep's ticks there, and the seconds that takes by the trial)."""
    run = next(sweep.runs())
    doc = sweep.scenario(run)
    full = sweep.ticks(run.point)
    tick = doc.get("tick_us", sweep.keys.get("tick_us", {}).get("default"))
    if full > ticks and isinstance(tick, int) and tick > 0:
        doc["duration_us"] = (ticks - 1) * tick
    else:
        ticks = full
    start = time.monotonic()
    try:
        core_.InProcess().run(run.design, doc)
    except Exception:  # noqa: BLE001 - a run that fails is timed by the workers instead
        return run, None
    return run, (time.monotonic() - start) * full / min(full, ticks)


class _Batcher:
    """Cuts the runs into tasks: one run a task until runs have been timed,
    then as many as make `task_seconds` of work by their ticks (a run's
    cost on its worker, the work around the run included), and no more
    than keeps every worker busy to the end (nor fewer than a tenth of that
    work)."""

    def __init__(self, sweep, todo, count, task_seconds):
        self.sweep, self.todo, self.left, self.task_seconds = sweep, todo, count, task_seconds
        self.again = deque()  # runs of a task whose worker died, each alone
        self.consumed = 0  # runs taken from `todo`
        self.seconds_per_tick = None
        self.timed_seconds = self.timed_ticks = 0.0

    def timed(self, run, seconds):
        if isinstance(seconds, (int, float)) and seconds > 0:
            self.timed_seconds += seconds
            self.timed_ticks += self.sweep.ticks(run.point)
            self.seconds_per_tick = self.timed_seconds / self.timed_ticks

    def next(self, slots, running=0):
        """The next task's runs; `running`: runs of the tasks in flight.
        Every task in flight holds at most an equal share of the runs not
        yet done, so a sweep's last tasks end together."""
        if self.again:
            return [self.again.popleft()]
        limit = max(1, math.ceil((self.left + running) / (TASKS_PER_SLOT * slots)))
        batch, seconds = [], 0.0
        while True:
            run = next(self.todo, None)
            if run is None:
                break
            batch.append(run)
            self.consumed += 1
            if self.seconds_per_tick is None:
                break
            seconds += self.seconds_per_tick * self.sweep.ticks(run.point)
            # Past the share that balances the workers only while the task
            # is still too small to be worth its own overhead.
            if seconds >= self.task_seconds or (len(batch) >= limit and seconds >= self.task_seconds * MIN_TASK_SHARE):
                break
        self.left -= len(batch)
        return batch


@dataclass
class _Session:
    """What driving the runs of one invocation works with."""

    cluster: Cluster
    sweep: object  # expand.Sweep
    batcher: _Batcher
    outcome: SweepOutcome
    appender: Appender
    done: set  # names of the runs complete before this invocation
    progress_stream: object = None  # where the progress bar goes; None: standard error


def _drive(session):
    from concurrent.futures import CancelledError  # noqa: PLC0415

    with Interrupt() as interrupt:
        try:
            _drive_runs(session, session.cluster.waiting(interrupt))
        except CancelledError:
            # Nothing here cancels a task: Dask cancels every one when the
            # client loses its scheduler. The rows stored so far stay.
            raise SchedulerLost(session.cluster.address, kept=RESULTS_FILE) from None
        except gather.NoWorkers as e:
            raise WorkersLost(session.cluster.address, kept=RESULTS_FILE, seconds=e.seconds) from None


def _drive_runs(s, waiting):
    cluster, sweep, batcher, outcome = s.cluster, s.sweep, s.batcher, s.outcome
    slots = cluster.slots()
    progress = Progress(max(0, sweep.count - len(s.done)), s.progress_stream)
    pending = {}  # the tasks in flight: Dask future → its runs
    ended = gather.Ended()
    started = time.monotonic()

    def fill():
        batches = []
        running = sum(len(runs) for runs in pending.values())
        while len(pending) + len(batches) < TASKS_PER_SLOT * slots:
            batch = batcher.next(slots, running)
            if not batch:
                break
            batches.append(batch)
            running += len(batch)
        if not batches:
            return
        futures = cluster.submit([[(r.name, r.design, r.seed, r.point) for r in batch] for batch in batches])
        outcome.tasks += len(batches)
        for future, batch in zip(futures, batches):
            pending[future] = batch
            ended.watch(future)

    try:
        fill()
        while pending:
            future, fetch = ended.next(waiting)
            batch = pending.pop(future)
            records = _records(fetch, future, batch, batcher, waiting)
            # Released once stored: a result the client still held would be
            # run again if the worker keeping it died.
            future.release()
            rows = []
            for run, record in zip(batch, records):
                batcher.timed(run, record.get("cost_seconds"))
                rows.append(row(run, sweep.paths, record, outcome.allow))
                progress.update(record.get("status"))
            s.appender.add(rows)
            outcome.ran += len(rows)
            slots = cluster.slots() if not pending else slots
            fill()
        outcome.run_seconds = time.monotonic() - started
    finally:
        ended.close()
        progress.finish()
    outcome.skipped = sweep.count - batcher.consumed


def _records(fetch, future, batch, batcher, waiting):
    """The task's records, from its fetch; for a task Dask gave up on, one
    record a run. A task of several runs whose workers died is split, each
    run retried alone, so that only the run that kills its worker ends up
    lost. The scheduler's going is concurrent.futures.CancelledError (see
    _drive), not this task's failure."""
    from distributed import KilledWorker  # noqa: PLC0415

    try:
        return gather.received(fetch, future, waiting)
    except gather.TaskFailed as failed:
        e = failed.error
        if not isinstance(e, KilledWorker):
            return [_failure("error", f"{type(e).__name__}: {e}")] * len(batch)
        if len(batch) > 1:
            batcher.again.extend(batch)
            return []
        return [_failure("lost", f"workers died running it: {e}")]


def _failure(status, message):
    return {"status": status, "exit_code": None, "signal": None, "wall_seconds": None, "stderr": message}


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
