"""Where a plan's runs go: this process, when asked (`workers=0`) or when
the plan's estimated work costs less here than a local cluster would save
(cluster.settings.in_this_process), or a cluster (cluster/: a local Dask
cluster, or an existing scheduler; the workers asked once whether they can
run; Ctrl-C heard between waits). Either way a round of runs goes out at
once and comes back as one record per run, and the engine says where it
ran (`where`).
"""

import math
import time

from .. import core as core_
from ..cluster import gather
from ..cluster.client import Cluster, module_paths
from ..cluster.interrupt import Interrupt
from ..cluster.settings import in_this_process, local_workers
from ..errors import CoreError, LabError, PlanError, SchedulerLost, WorkersLost
from . import task as plan_task

TASKS_PER_SLOT = 2  # a round's runs are cut into about this many tasks per worker thread


class InProcessEngine:
    """Runs in this process, one after another, in rounds of `slots` runs:
    those of the local cluster the lab would otherwise start (one at a time
    when asked for this process), since a headroom's bisection takes a
    round's multipliers from it and its answer must not depend on where the
    runs went."""

    address = None
    where = "in this process"

    def __init__(self, settle_us, slots=1):
        self.settle_us = settle_us
        self.slots = slots
        self.module = core_.InProcess().module

    def run(self, jobs):
        return [dict(plan_task.run_point(self.module, doc, design, self.settle_us), name=name) for name, design, doc in jobs]

    def close(self):
        pass


class DaskEngine:
    """Runs on the cluster `settings` (a ClusterSettings) name."""

    def __init__(self, settings, settle_us):
        job = {"module_paths": module_paths(), "settle_us": settle_us}
        self.cluster = Cluster(settings, plan_task, job, "plan")
        self.address = self.cluster.address
        self.slots = self.cluster.slots()
        self.where = self.cluster.where

    def run(self, jobs):
        from concurrent.futures import CancelledError  # noqa: PLC0415

        per_task = max(1, math.ceil(len(jobs) / (TASKS_PER_SLOT * self.slots)))
        batches = [jobs[i : i + per_task] for i in range(0, len(jobs), per_task)]
        futures = self.cluster.submit(batches)
        index = {future.key: i for i, future in enumerate(futures)}
        ended = gather.Ended()
        for future in futures:
            ended.watch(future)
        got = {}
        with Interrupt() as interrupt:
            waiting = self.cluster.waiting(interrupt)
            try:
                while len(got) < len(futures):
                    future, fetch = ended.next(waiting)
                    i = index[future.key]
                    got[i] = self._records(fetch, future, batches[i], waiting)
                    future.release()
            except CancelledError:
                raise SchedulerLost(self.address, kept="plan.csv") from None
            except gather.NoWorkers as e:
                raise WorkersLost(self.address, kept="plan.csv", seconds=e.seconds) from None
            finally:
                ended.close()
        return [record for i in range(len(futures)) for record in got[i]]

    def _records(self, fetch, future, batch, waiting):
        try:
            return gather.received(fetch, future, waiting)
        except gather.TaskFailed as failed:
            e = failed.error
            first = str(e).splitlines()[0] if str(e) else type(e).__name__
            raise LabError(f"a task of {len(batch)} run(s) failed on the cluster: {first}") from None

    def close(self):
        self.cluster.close()


def open_engine(settings, settle_us, estimate=None):
    """The engine `settings` (a ClusterSettings) ask for, or, left to the
    lab, the cheaper by `estimate(limit)` (see in_this_process; None: not
    known, a cluster). A missing module is a PlanError before anything is
    created. `start_seconds`: the engine's start, a cluster's included."""
    started = time.monotonic()
    try:
        core_.InProcess().module  # noqa: B018 - found now, or the one-line error now
    except CoreError as e:
        raise PlanError(str(e)) from None
    here = in_this_process(settings, estimate or (lambda limit: None))
    if here:
        engine = InProcessEngine(settle_us, 1 if settings.workers == 0 else local_workers(settings))
    else:
        engine = DaskEngine(settings, settle_us)
    engine.start_seconds = time.monotonic() - started
    return engine


TRIAL_TICKS = 2000  # ticks of the run timed in this process to estimate a plan's work


def seconds_per_tick(module, doc, design, tick_us, duration_us, ticks=TRIAL_TICKS):
    """Seconds a tick of `doc` run as `design` costs in this process, the
    work around the run included: a run of it cut to `ticks` (`tick_us`
    and `duration_us` are the run's), judged as a plan's runs are. None
    when that run fails: its cost is not known."""
    trial = dict(doc, system=design)
    if duration_us > (ticks - 1) * tick_us:
        trial["duration_us"] = (ticks - 1) * tick_us
    start = time.monotonic()
    record = plan_task.run_point(module, trial, design, 0)
    seconds = time.monotonic() - start
    if record["status"] != "ok":
        return None
    return seconds / max(1, record["judged"]["ticks"])
