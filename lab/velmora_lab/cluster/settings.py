"""Where a command's runs go: a local cluster of so many workers, or an
existing scheduler, with how long to try reaching it and how often a task
is run again. Standard library only: the command line reads these defaults
before Dask is imported."""

import os
from dataclasses import dataclass

DEFAULT_CONNECT_TIMEOUT = 10  # seconds
DEFAULT_RETRIES = 2  # runs of a task again after its worker died or it raised


@dataclass(frozen=True)
class ClusterSettings:
    workers: int = None  # worker processes of a local cluster; None: one per core (a plan: 0 runs in its own process)
    scheduler: str = None  # an existing Dask scheduler's address instead of a local cluster
    connect_timeout: float = DEFAULT_CONNECT_TIMEOUT  # seconds, to reach `scheduler`
    retries: int = DEFAULT_RETRIES  # Dask's runs of a task again after its worker died or it raised


def default_workers():
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def local_workers(settings, most=None):
    """Worker processes of the local cluster: as asked, else one per core;
    no more than `most` (the runs there are), never fewer than one."""
    n = settings.workers or default_workers()
    return max(1, n if most is None else min(n, most))
