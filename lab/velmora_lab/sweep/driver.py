"""Running a sweep on Dask distributed: the plan and its check, the runs on a
LocalCluster or an existing scheduler in batches sized to about a second of
work, resuming, and the results.

A run's record and summary come back through Dask, so workers need no folder
shared with this machine; each becomes a row of DIR/results.csv as it
arrives. A run whose row there says "ok" is never run again. With
`keep="files"` every run also writes its eight files, its scenario and its
record to DIR/runs/<name> (a folder the workers must reach).
"""

import contextlib
import fcntl
import logging
import math
import os
import queue
import signal
import sys
import threading
import time
import warnings
from collections import deque
from dataclasses import dataclass, field

from .. import core as core_
from ..errors import CoreError, Interrupted, SchedulerLost, SweepError
from . import task as sweep_task
from .plan import DEFAULT_MAX_RUNS, check_count, check_sweep, load_sweep
from .results import RESULTS_FILE, SUMMARY_KEYS, Appender, finished, row

RUNS_DIR = "runs"
DEFAULT_RETRIES = 2
DEFAULT_CONNECT_TIMEOUT = 10  # seconds
DEFAULT_TASK_SECONDS = 1  # the work one task is given, once runs have been timed
TASKS_PER_SLOT = 2  # tasks in flight per worker thread: one running, one queued
# The least work a task is given once runs are timed, as a share of
# --task-seconds: at the end of a sweep, tasks shrink to share the last runs
# out, but not below this.
MIN_TASK_SHARE = 0.1
TRIAL_TICKS = 2000  # ticks of the run timed here before the first task


@dataclass(frozen=True)
class SweepSettings:
    """What one sweep is asked to do: the sweep file and the output folder,
    where the runs go (a local cluster of `workers`, or `scheduler`), how
    they run (the module, or `program`; `timeout` seconds each, which takes
    the program) and the limits around them."""

    sweep_path: str
    out_dir: str
    workers: int = None  # worker processes of a local cluster; None: one per core
    scheduler: str = None  # an existing Dask scheduler's address instead
    connect_timeout: float = DEFAULT_CONNECT_TIMEOUT  # seconds, to reach `scheduler`
    max_runs: int = DEFAULT_MAX_RUNS  # a sweep of more runs is refused
    keep: str = None  # "files": every run writes its files to DIR/runs/NAME
    task_seconds: float = DEFAULT_TASK_SECONDS  # work given to one task
    timeout: float = None  # seconds a run may take; None: no limit
    retries: int = DEFAULT_RETRIES  # Dask's retries of a task whose worker died
    program: str = None  # the velmora program to run instead of the module


@dataclass
class SweepOutcome:
    sweep: object
    out_dir: str
    warnings: list
    count: int = 0  # runs in the sweep
    ran: int = 0  # runs finished by this invocation
    skipped: int = 0  # complete before it
    start_seconds: float = 0.0  # starting or reaching the cluster
    run_seconds: float = 0.0  # from the first submission to the last result
    tasks: int = 0  # Dask tasks the runs went in
    written: list = field(default_factory=list)
    table: object = None


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def plan(sweep_path, max_runs=DEFAULT_MAX_RUNS):
    """The sweep, counted against `max_runs` and checked in memory by the
    module: everything before a run. Returns the sweep and the check's
    warnings."""
    core = core_.InProcess()
    sweep = load_sweep(sweep_path, core.keys())
    check_count(sweep, max_runs)
    return sweep, check_sweep(sweep, core)


def job(sweep, out_dir, core, timeout=None, keep=None):
    """What every task is given besides its runs: `core` says whether runs
    go through the module (core.program None) or a program."""
    program = None if core.program is None else os.fspath(os.path.abspath(core.program))
    # Where this machine found the module and the lab it reads its tables'
    # columns from: a worker without them installed looks there.
    package = core_.InProcess().module_folder()
    lab = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return {
        "program": program,
        "module_paths": [package, lab],
        "base": sweep.base,
        "paths": list(sweep.paths),
        "keep": os.path.join(out_dir, RUNS_DIR) if keep == "files" else None,
        "timeout": timeout,
        "summary_keys": SUMMARY_KEYS,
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
        sweep, warnings = plan(settings.sweep_path, settings.max_runs)
        for w in warnings if notify else ():
            notify(w)
        out_dir = os.path.abspath(settings.out_dir)
        if os.path.lexists(out_dir) and not os.path.isdir(out_dir):
            raise SweepError(f"{out_dir}: exists and is not a directory")
        core = core_.choose(settings.program, killable=settings.timeout is not None)
        task_job = job(sweep, out_dir, core, settings.timeout, settings.keep)
    except CoreError as e:
        raise SweepError(str(e)) from None
    results = os.path.join(out_dir, RESULTS_FILE)
    done = finished(results, sweep.paths)
    outcome = SweepOutcome(sweep, out_dir, warnings, count=sweep.count)
    todo = (r for r in sweep.runs() if r.name not in done)
    # Held from the first file to the report: a second sweep into the same
    # folder at once would mix its rows with this one's.
    with contextlib.ExitStack() as held:
        with _quiet_dask():
            started = time.monotonic()
            client, cluster = _connect(settings, sweep.count)
            try:
                _ready(client, task_job)
                outcome.start_seconds = time.monotonic() - started
                os.makedirs(task_job["keep"] or out_dir, exist_ok=True)
                held.enter_context(_folder_lock(out_dir))
                appender = Appender(results, sweep.paths)
                try:
                    batcher = _Batcher(sweep, todo, sweep.count - len(done), settings.task_seconds)
                    if task_job["program"] is None:
                        batcher.timed(*_trial(sweep))
                    address = settings.scheduler or cluster.scheduler_address
                    session = _Session(client, task_job, sweep, batcher, outcome, appender, settings.retries, done, progress_stream, address)
                    _drive(session)
                    if task_job["program"]:
                        _remove_orphans(client)
                finally:
                    appender.close()
            finally:
                # Bounded: an interrupted sweep must not wait on a worker that hangs.
                client.close(timeout=CLOSE_SECONDS)
                if cluster is not None:
                    cluster.close(timeout=CLOSE_SECONDS)
        write_results(outcome)
    return outcome


@contextlib.contextmanager
def _folder_lock(out_dir):
    """The output folder for this sweep alone (an advisory lock on the
    folder itself, as velmora takes on a run's); a file system without locks
    goes unlocked."""
    fd = os.open(out_dir, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise SweepError(f"{out_dir}: another sweep is writing into this folder") from None
        except OSError:
            pass
        yield
    finally:
        os.close(fd)


# ---------------------------------------------------------------- Dask


class _quiet_dask:
    """Dask's own logging off for the sweep: its one-line errors and its
    interrupt are the sweep's to report."""

    def __enter__(self):
        # Imported first: distributed sets its loggers' levels from its
        # configuration when imported, its client's logger one of its own.
        import distributed  # noqa: F401, PLC0415

        self.levels = {}
        for name in ("distributed", "distributed.client", "tornado", "asyncio"):
            logger = logging.getLogger(name)
            self.levels[name] = logger.level
            logger.setLevel(logging.CRITICAL + 1)
        # Its advice too (a port in use, a large task graph): not the user's to act on.
        self.warnings = warnings.catch_warnings()
        self.warnings.__enter__()
        warnings.filterwarnings("ignore", module=r"distributed(\.|$)")

    def __exit__(self, *exc):
        self.warnings.__exit__(*exc)
        for name, level in self.levels.items():
            logging.getLogger(name).setLevel(level)


def _config(retries):
    return {
        # A worker that dies takes its task with it; Dask runs it again on
        # another worker, up to this many times, then reports it lost.
        "distributed.scheduler.allowed-failures": retries,
        # Tasks wait at the scheduler, not queued on a worker that may die.
        "distributed.scheduler.worker-saturation": 1.0,
    }


def _connect(settings, count):
    """A client of the scheduler at settings.scheduler (SweepError within
    settings.connect_timeout when there is none), else of a new LocalCluster
    of settings.workers, at most one a run."""
    import dask
    from distributed import Client, LocalCluster

    scheduler = settings.scheduler
    with dask.config.set(_config(settings.retries)):
        if scheduler:
            try:
                return Client(scheduler, timeout=settings.connect_timeout), None
            except Exception as e:  # noqa: BLE001 - any failure to connect is the same one line
                reason = str(e).splitlines()[0] if str(e) else type(e).__name__
                raise SweepError(f"cannot reach the Dask scheduler {scheduler}: {reason}") from None
        n = max(1, min(settings.workers or default_workers(), count))
        # Ctrl-C on a terminal reaches every process of its group: the
        # workers start with it ignored (kept across exec), so only this
        # process hears it, and closes the cluster. While the cluster starts
        # it is also blocked in every thread, so that it is held, not lost:
        # Linux keeps a blocked signal pending even while it is ignored. The
        # threads the cluster starts inherit the mask; multiprocessing's
        # resource tracker, which unblocks it in the thread that starts it,
        # is started here first.
        from multiprocessing import resource_tracker

        resource_tracker.ensure_running()
        held = {signal.SIGINT}
        previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.pthread_sigmask(signal.SIG_BLOCK, held)
        try:
            cluster = LocalCluster(
                n_workers=n,
                threads_per_worker=1,
                processes=True,
                dashboard_address=None,
                silence_logs=logging.CRITICAL,
            )
        finally:
            interrupted = signal.SIGINT in signal.sigpending()
            if interrupted:
                signal.sigwait(held)
            signal.signal(signal.SIGINT, previous)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, held)
        if interrupted:
            cluster.close(timeout=CLOSE_SECONDS)
            raise KeyboardInterrupt
        return Client(cluster), cluster


def _ready(client, task_job, task=sweep_task):
    """Asks every worker there is whether it can run the runs of `task` (a
    module of standard library code with `ready(job)`): one error naming the
    worker, before anything is created, rather than every run failing."""
    import cloudpickle

    # The task goes to the workers by value: they need no copy of the lab.
    cloudpickle.register_pickle_by_value(task)
    for worker, problem in client.run(task.ready, task_job).items():
        if problem:
            raise SweepError(f"worker {worker}: {problem}")


def _remove_orphans(client):
    """On every worker's machine: the private folders of workers that died
    mid-run."""
    try:
        client.run(sweep_task.remove_orphans)
    except Exception:  # noqa: BLE001 - a leftover folder is not the sweep's failure
        pass


def _slots(client):
    """Worker threads the scheduler has now (at least one: tasks wait for
    workers that come later)."""
    try:
        return max(1, sum(client.nthreads().values()))
    except Exception:  # noqa: BLE001 - a count only sizes batches
        return 1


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


CLOSE_SECONDS = 10  # at most, for closing the client and then the local cluster
# How often the client, waiting for results, looks whether Ctrl-C came.
INTERRUPT_POLL_SECONDS = 0.25


class Interrupt:
    """Ctrl-C while the runs go: noted by the handler and raised by the
    client between waits, never inside Dask's own calls (an interrupt raised
    there can leave the client waiting on a result that never comes)."""

    def __enter__(self):
        self.seen = threading.Event()
        self.previous = signal.signal(signal.SIGINT, lambda signum, frame: self.seen.set())
        return self

    def __exit__(self, *exc):
        signal.signal(signal.SIGINT, self.previous)

    def check(self):
        if self.seen.is_set():
            raise KeyboardInterrupt


@dataclass
class _Session:
    """What driving the runs of one invocation works with."""

    client: object  # distributed.Client
    job: dict  # the task's job (see job())
    sweep: object  # plan.Sweep
    batcher: _Batcher
    outcome: SweepOutcome
    appender: Appender
    retries: int  # Dask's retries of a task
    done: set  # names of the runs complete before this invocation
    progress_stream: object = None  # where the progress bar goes; None: standard error
    address: str = ""  # the scheduler's, for saying that it went


def submitting():
    """Where tasks are submitted: for its dashboard, a client reads the
    source of the code that submits each task, tens of ms a task; with every
    module skipped it reads none. Nothing here shows it."""
    import dask

    return dask.config.set({"distributed.diagnostics.computations.ignore-modules": [".*"]})


def _drive(session):
    from concurrent.futures import CancelledError

    with Interrupt() as interrupt, submitting():
        try:
            _drive_runs(session, interrupt)
        except CancelledError:
            # Nothing here cancels a task: Dask cancels every one when the
            # client loses its scheduler. The rows stored so far stay.
            raise SchedulerLost(session.address) from None


def _drive_runs(s, interrupt):
    client, sweep, batcher, outcome = s.client, s.sweep, s.batcher, s.outcome
    slots = _slots(client)
    progress = Progress(max(0, sweep.count - len(s.done)), s.progress_stream)
    pending = {}  # the tasks in flight: Dask future → its runs
    ended = Ended()
    token = os.urandom(4).hex()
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
        # One message for them all: submitted one by one, the tasks after
        # the first wait for the client's next send, and their workers idle.
        futures = client.map(
            sweep_task.execute,
            [s.job] * len(batches),
            [sweep_task.pack((r.name, r.design, r.seed, r.point) for r in batch) for batch in batches],
            key=[f"velmora-sweep-{token}-{outcome.tasks + i}" for i in range(len(batches))],
            retries=s.retries,
            pure=False,
        )
        outcome.tasks += len(batches)
        for future, batch in zip(futures, batches):
            pending[future] = batch
            ended.watch(future)

    try:
        fill()
        while pending:
            future, fetch = ended.next(interrupt)
            batch = pending.pop(future)
            records = _records(fetch, future, batch, batcher, interrupt)
            # Released once stored: a result the client still held would be
            # run again if the worker keeping it died.
            future.release()
            rows = []
            for run, record in zip(batch, records):
                batcher.timed(run, record.get("cost_seconds"))
                rows.append(row(run, sweep.paths, record))
                progress.update(record.get("status"))
            s.appender.add(rows)
            outcome.ran += len(rows)
            slots = _slots(client) if not pending else slots
            fill()
        outcome.run_seconds = time.monotonic() - started
    finally:
        ended.close()
        progress.finish()
    outcome.skipped = sweep.count - batcher.consumed


class Ended:
    """The tasks as they end, in that order, each with its result already
    being fetched: the fetch starts the moment the task ends, while the
    client stores the results before it, and only then (a fetch begun
    earlier would wait inside Dask on the task, in ways that, cut short,
    print to standard error)."""

    def __init__(self):
        self.queue = queue.Queue()  # (Dask future, its fetch) as tasks end
        self.closed = False

    def watch(self, future):
        def on_end(future):
            # On Dask's callback thread; none once the client is done with
            # the runs (it is closing, and its event loop with it).
            if not self.closed:
                self.queue.put((future, _fetch(future)))

        future.add_done_callback(on_end)

    def next(self, interrupt):
        """The next task to end and its fetch, waiting for one; Ctrl-C is
        heard meanwhile."""
        while True:
            interrupt.check()
            try:
                return self.queue.get(timeout=INTERRUPT_POLL_SECONDS)
            except queue.Empty:
                continue

    def close(self):
        self.closed = True


def _fetch(future):
    """The result of an ended task, fetched on the client's event loop: a
    concurrent.futures.Future, read with fetched(). Waiting on it with a
    timeout leaves the fetch going. (A Dask future's own result(timeout)
    stops its fetch at the timeout and the next call starts it over: a
    result that takes longer than the poll to come, from a busy worker,
    would never come.)"""
    import asyncio

    client = future.client
    return asyncio.run_coroutine_threadsafe(client.gather(future, asynchronous=True), client.loop.asyncio_loop)


def fetched(fetch, interrupt):
    """A fetch's result, or what the task raised; a task the scheduler
    dropped raises concurrent.futures.CancelledError, as a Dask future's
    result() does (the event loop hands it over as asyncio's). Ctrl-C is
    heard while it comes: a result whose worker went is computed again."""
    import asyncio
    from concurrent.futures import CancelledError
    from concurrent.futures import TimeoutError as FetchTimeout

    while True:
        interrupt.check()
        try:
            return fetch.result(timeout=INTERRUPT_POLL_SECONDS)
        except FetchTimeout:
            continue
        except asyncio.CancelledError as e:
            raise CancelledError(*e.args) from None


def _records(fetch, future, batch, batcher, interrupt):
    """The task's records, from its fetch; for a task Dask gave up on, one
    record a run. A task of several runs whose workers died is split, each
    run retried alone, so that only the run that kills its worker ends up
    lost."""
    from concurrent.futures import CancelledError

    from distributed import KilledWorker

    try:
        packed = fetched(fetch, interrupt)
    except CancelledError:
        raise  # the scheduler went (see _drive), not this task's failure
    except KilledWorker as e:
        if len(batch) > 1:
            batcher.again.extend(batch)
            return []
        return [_failure("lost", f"workers died running it: {e}")]
    except Exception as e:  # noqa: BLE001 - the task raised, after Dask's retries
        if scheduler_went(future):
            raise CancelledError(str(e)) from None
        return [_failure("error", f"{type(e).__name__}: {e}")] * len(batch)
    # Outside the fetch's handlers: only the fetch says whether the
    # scheduler went.
    return sweep_task.unpack(packed)


def scheduler_went(future):
    """Whether a fetch that raised failed for want of the scheduler, not
    because the task failed: the client lost it, or the task did not fail
    (the scheduler, which relays the results, went mid-fetch before the
    client noticed). No failure of the runs either way."""
    return future.client.status != "running" or future.status != "error"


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
