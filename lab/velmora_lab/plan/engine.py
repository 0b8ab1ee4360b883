"""Where a plan's runs go: the sweep's cluster code (a local Dask cluster by
default, or an existing scheduler; the workers asked once whether they can
run; Ctrl-C heard between waits), or this process when no cluster is
wanted (`workers=0`, for small plans from Python). Either way a round of
runs goes out at once and comes back as one record per run.
"""

import contextlib
import math
import os
import time

from .. import core as core_
from ..errors import CoreError, LabError, PlanError, SchedulerLost, SweepError
from ..sweep import driver as sweep_driver
from . import task as plan_task

TASKS_PER_SLOT = 2  # a round's runs are cut into about this many tasks per worker thread


class InProcessEngine:
    """Runs in this process, one after another."""

    slots = 1
    address = None

    def __init__(self, settle_us):
        self.settle_us = settle_us
        self.module = core_.InProcess().module

    def run(self, jobs):
        return [dict(plan_task.run_point(self.module, doc, design, self.settle_us), name=name) for name, design, doc in jobs]

    def close(self):
        pass


class DaskEngine:
    """Runs on Dask: `settings` has the sweep's workers, scheduler,
    connect_timeout and retries."""

    def __init__(self, settings, settle_us):
        self.quiet = sweep_driver._quiet_dask()
        self.quiet.__enter__()
        try:
            try:
                self.client, self.cluster = sweep_driver._connect(settings, count=max(1, settings.workers or sweep_driver.default_workers()))
            except SweepError as e:
                raise PlanError(str(e)) from None
            self.address = settings.scheduler or self.cluster.scheduler_address
            self.retries = settings.retries
            self.job = {"module_paths": [core_.InProcess().module_folder(), _lab_folder()], "settle_us": settle_us}
            try:
                sweep_driver._ready(self.client, self.job, task=plan_task)
            except SweepError as e:
                self.close()
                raise PlanError(str(e)) from None
            self.slots = sweep_driver._slots(self.client)
            self.token = os.urandom(4).hex()
            self.tasks = 0
        except BaseException:
            self.quiet.__exit__(None, None, None)
            raise

    def run(self, jobs):
        from concurrent.futures import CancelledError

        per_task = max(1, math.ceil(len(jobs) / (TASKS_PER_SLOT * self.slots)))
        batches = [jobs[i : i + per_task] for i in range(0, len(jobs), per_task)]
        # One message for them all, each batch one value (see plan_task.pack).
        with sweep_driver.submitting():
            futures = self.client.map(
                plan_task.execute,
                [self.job] * len(batches),
                [plan_task.pack(batch) for batch in batches],
                key=[f"velmora-plan-{self.token}-{self.tasks + i}" for i in range(len(batches))],
                retries=self.retries,
                pure=False,
            )
        self.tasks += len(batches)
        index = {future.key: i for i, future in enumerate(futures)}
        ended = sweep_driver.Ended()
        for future in futures:
            ended.watch(future)
        got = {}
        with sweep_driver.Interrupt() as interrupt:
            try:
                while len(got) < len(futures):
                    future, fetch = ended.next(interrupt)
                    i = index[future.key]
                    got[i] = self._result(fetch, future, batches[i], interrupt)
                    future.release()
            except CancelledError:
                raise SchedulerLost(self.address, kept="plan.csv") from None
            finally:
                ended.close()
        return [record for i in range(len(futures)) for record in got[i]]

    def _result(self, fetch, future, batch, interrupt):
        from concurrent.futures import CancelledError

        try:
            packed = sweep_driver.fetched(fetch, interrupt)
        except CancelledError:
            raise
        except Exception as e:  # noqa: BLE001 - the task failed after Dask's retries
            if sweep_driver.scheduler_went(future):
                raise CancelledError(str(e)) from None
            first = str(e).splitlines()[0] if str(e) else type(e).__name__
            raise LabError(f"a task of {len(batch)} run(s) failed on the cluster: {first}") from None
        return plan_task.unpack(packed)

    def close(self):
        with contextlib.suppress(Exception):
            self.client.close(timeout=sweep_driver.CLOSE_SECONDS)
        if self.cluster is not None:
            with contextlib.suppress(Exception):
                self.cluster.close(timeout=sweep_driver.CLOSE_SECONDS)
        self.quiet.__exit__(None, None, None)


def _lab_folder():
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def open_engine(settings, settle_us):
    """The engine `settings` ask for: this process with workers=0, else Dask.
    A missing module is a PlanError before anything is created."""
    started = time.monotonic()
    try:
        core_.InProcess().module  # noqa: B018 - found now, or the one-line error now
    except CoreError as e:
        raise PlanError(str(e)) from None
    engine = InProcessEngine(settle_us) if settings.workers == 0 else DaskEngine(settings, settle_us)
    engine.start_seconds = time.monotonic() - started
    return engine
