"""The cluster sweeps and plans share: results fetched as tasks end (however
slowly they come, a task's failure told from the scheduler's going), a worker
that cannot run the task refused in one line with nothing left running, and
one command at a time in an output folder."""

import os
import threading
from pathlib import Path

import pytest

from velmora_lab.cluster import gather, worker
from velmora_lab.cluster.client import Cluster
from velmora_lab.cluster.interrupt import Interrupt
from velmora_lab.cluster.lock import folder_lock
from velmora_lab.cluster.settings import ClusterSettings
from velmora_lab.errors import ClusterError, PlanError, SweepError
from velmora_lab.sweep import task as sweep_task


@pytest.fixture(scope="module")
def client():
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=1, threads_per_worker=1, dashboard_address=None, silence_logs=50) as cluster, Client(cluster) as client:
        yield client


def _received(client, function):
    """What received() makes of the task `function`, once it has ended, as
    the drivers read it: (Ended, then received, on a thread, Ctrl-C heard)."""
    from distributed import wait

    future = client.submit(function, pure=False, retries=0)
    wait(future)
    ended = gather.Ended()
    ended.watch(future)
    got = []

    def fetch():
        _, fetching = ended.next(interrupt)
        try:
            got.append(gather.received(fetching, future, interrupt))
        except gather.TaskFailed as e:
            got.append(e)

    with Interrupt() as interrupt:
        thread = threading.Thread(target=fetch, daemon=True)
        thread.start()
        thread.join(60)
    ended.close()
    assert not thread.is_alive(), "the result never came"
    return got[0]


def _raises():
    raise ValueError("disk on fire")


def test_a_result_slower_to_fetch_than_the_poll_still_arrives(client, monkeypatch):
    """The client waits for a result in short polls, to hear Ctrl-C between
    them. A poll that ends must not stop the fetch: a result that takes
    longer than one poll to come from its worker (a large one, or a worker
    busy with its next task) would otherwise never come."""
    monkeypatch.setattr(gather, "POLL_SECONDS", 0.0005)
    # Records packed as a task packs them: one record of 64 MiB.
    assert _received(client, lambda: worker.pack([bytes(64 << 20)])) == [bytes(64 << 20)]


def test_a_task_that_raised_is_its_failure_not_the_schedulers(client):
    got = _received(client, _raises)
    assert isinstance(got, gather.TaskFailed) and isinstance(got.error, ValueError)
    assert str(got.error) == "disk on fire"


def _children():
    """This process's children but multiprocessing's resource tracker (which
    stays, started once)."""
    found = set()
    for task in Path(f"/proc/{os.getpid()}/task").iterdir():
        try:  # a thread may end meanwhile, a child too
            for pid in (task / "children").read_text().split():
                if b"resource_tracker" not in Path(f"/proc/{pid}/cmdline").read_bytes():
                    found.add(int(pid))
        except OSError:
            pass
    return found


def test_a_worker_that_cannot_run_the_task_is_one_line_and_nothing_stays():
    before = _children()
    job = {"program": "/nonexistent/velmora", "module_paths": []}
    with pytest.raises(ClusterError) as e:
        Cluster(ClusterSettings(workers=1), sweep_task, job, "sweep")
    assert str(e.value).startswith("worker tcp://") and str(e.value).endswith(": /nonexistent/velmora: not an executable file")
    # The local cluster is closed again: its workers are gone.
    assert _children() <= before


# (the command holding the folder, the one refused): the lock cannot tell a
# plan from a sweep, so its line names neither as the holder.
LOCK_CASES = [(SweepError, SweepError), (PlanError, SweepError), (SweepError, PlanError), (PlanError, PlanError)]


@pytest.mark.parametrize("holder, second", LOCK_CASES, ids=[f"{h.__name__} holds, {s.__name__} refused" for h, s in LOCK_CASES])
def test_one_command_at_a_time_in_a_folder(tmp_path, holder, second):
    with folder_lock(tmp_path, holder):
        with pytest.raises(second) as e, folder_lock(tmp_path, second):
            pass
        assert str(e.value) == f"{tmp_path}: another plan or sweep is writing into this folder"
    # Let go on leaving: the next command takes it.
    with folder_lock(tmp_path, second):
        pass
