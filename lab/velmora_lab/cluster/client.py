"""A command's Dask cluster from open to close: a client of an existing
scheduler (one line within the connect timeout when there is none) or of a
local cluster started for the command, Dask's own logging quiet meanwhile,
every worker asked once whether it can run the command's task, tasks
submitted in one message, and the client and the local cluster closed within
CLOSE_SECONDS. Dask comes in only when a cluster opens."""

import contextlib
import logging
import os
import time
import warnings

from .. import core as core_
from ..errors import ClusterError
from ..judge import counts, defaults
from . import gather, worker
from .interrupt import held
from .settings import local_workers, seconds_text

CLOSE_SECONDS = 10  # at most, for closing the client and then the local cluster


class quiet_dask:
    """Dask's own logging off: its one-line errors and its interrupt are the
    command's to report."""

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
        return self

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


def connect(settings, most=None):
    """(client, local cluster or None): a client of the scheduler at
    settings.scheduler (ClusterError within settings.connect_timeout when
    there is none), else of a new LocalCluster of settings.workers, at most
    `most`. Ctrl-C while the local cluster starts is KeyboardInterrupt once
    it is up and closed again."""
    import dask  # noqa: PLC0415
    from distributed import Client, LocalCluster  # noqa: PLC0415

    scheduler = settings.scheduler
    with dask.config.set(_config(settings.retries)):
        if scheduler:
            try:
                return Client(scheduler, timeout=settings.connect_timeout), None
            except Exception as e:  # noqa: BLE001 - any failure to connect is the same one line
                reason = str(e).splitlines()[0] if str(e) else type(e).__name__
                raise ClusterError(f"cannot reach the Dask scheduler {scheduler}: {reason}") from None
        # Ctrl-C on a terminal reaches every process of its group: held
        # while the cluster starts, the workers start with it ignored, so
        # only this process hears it, and closes the cluster.
        with held() as came:
            cluster = LocalCluster(
                n_workers=local_workers(settings, most),
                threads_per_worker=1,
                processes=True,
                dashboard_address=None,
                silence_logs=logging.CRITICAL,
            )
        if came:
            cluster.close(timeout=CLOSE_SECONDS)
            raise KeyboardInterrupt
        return Client(cluster), cluster


def module_paths():
    """Where this machine found the velmora module and the lab: a worker
    without them installed looks there."""
    lab = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return [core_.InProcess().module_folder(), lab]


def ship(task):
    """`task` (a module of standard library code and worker.py's, with
    `ready(job)` and `execute(job, packed)`) goes to the workers by value,
    with worker.py, judge/counts.py and judge/defaults.py: they need no copy
    of the lab."""
    import cloudpickle  # noqa: PLC0415

    cloudpickle.register_pickle_by_value(worker)
    cloudpickle.register_pickle_by_value(counts)
    cloudpickle.register_pickle_by_value(defaults)
    cloudpickle.register_pickle_by_value(task)


def ask_ready(client, task, job):
    """Asks every worker there is whether it can run `task` (see ship): one
    ClusterError naming the worker, before anything is created, rather than
    every run failing."""
    ship(task)
    for name, problem in client.run(task.ready, job).items():
        if problem:
            raise ClusterError(f"worker {name}: {problem}")


def submitting():
    """Where tasks are submitted: for its dashboard, a client reads the
    source of the code that submits each task, tens of ms a task; with every
    module skipped it reads none. Nothing here shows it."""
    import dask  # noqa: PLC0415

    return dask.config.set({"distributed.diagnostics.computations.ignore-modules": [".*"]})


class Cluster:
    """The cluster `settings` name, open: a client, its workers ready for
    `task` with `job`, tasks named `name` and a token of this opening, and
    `where` the runs go, as a closing line says it (with the seconds the
    opening took). Closed on leaving a `with`, or by close()."""

    def __init__(self, settings, task, job, name, most=None):
        started = time.monotonic()
        self.quiet = quiet_dask().__enter__()
        try:
            self.client, self.local = connect(settings, most)
            try:
                ask_ready(self.client, task, job)
            except BaseException:
                self._close_client()
                raise
        except BaseException:
            self.quiet.__exit__(None, None, None)
            raise
        self.address = settings.scheduler or self.local.scheduler_address
        self.start_seconds = time.monotonic() - started
        if settings.scheduler:
            self.where = f"on the cluster at {self.address} (reached in {seconds_text(self.start_seconds)} s)"
        else:
            n = local_workers(settings, most)
            self.where = f"on {n} local worker{'s' if n != 1 else ''} (cluster start {seconds_text(self.start_seconds)} s)"
        self.retries = settings.retries
        # An existing scheduler's workers are the user's: when the last one
        # goes, none comes back by itself. A local cluster restarts its own.
        self.alone_seconds = settings.connect_timeout if settings.scheduler else None
        self.task, self.job, self.name = task, job, name
        self.token = os.urandom(4).hex()
        self.tasks = 0  # tasks submitted so far

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def slots(self):
        """Worker threads the scheduler has now (at least one: tasks wait for
        workers that come later)."""
        try:
            return max(1, sum(self.client.nthreads().values()))
        except Exception:  # noqa: BLE001 - a count only sizes batches
            return 1

    def waiting(self, interrupt):
        """What to check between waits for results (a gather.Waiting):
        Ctrl-C, and an existing scheduler left without a worker for the
        connect timeout (gather.NoWorkers)."""
        return gather.Waiting(interrupt, self.client, self.alone_seconds)

    def submit(self, batches):
        """One task of the job's task per batch (a list of its items), in one
        message: submitted one by one, the tasks after the first wait for the
        client's next send, and their workers idle. Each batch travels packed
        (worker.pack). Returns the tasks' Dask futures, in order."""
        with submitting():
            futures = self.client.map(
                self.task.execute,
                [self.job] * len(batches),
                [worker.pack(batch) for batch in batches],
                key=[f"velmora-{self.name}-{self.token}-{self.tasks + i}" for i in range(len(batches))],
                retries=self.retries,
                pure=False,
            )
        self.tasks += len(batches)
        return futures

    def on_every_worker(self, function):
        """Runs `function` on every worker, for housekeeping: its failure is
        not the command's."""
        try:
            self.client.run(function)
        except Exception:  # noqa: BLE001 - housekeeping only
            pass

    def close(self):
        """Bounded: an interrupted command must not wait on a worker that
        hangs. A failure to close is not the command's."""
        try:
            self._close_client()
        finally:
            self.quiet.__exit__(None, None, None)

    def _close_client(self):
        with contextlib.suppress(Exception):
            self.client.close(timeout=CLOSE_SECONDS)
        if self.local is not None:
            with contextlib.suppress(Exception):
                self.local.close(timeout=CLOSE_SECONDS)
