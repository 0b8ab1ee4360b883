"""Where a command's runs go: this process, a local cluster of so many
workers, or an existing scheduler, with how long to try reaching it and how
often a task is run again; left to the lab, the runs go where they cost the
least (in_this_process). Standard library only: the command line reads
these defaults before Dask is imported."""

import os
from dataclasses import dataclass

DEFAULT_CONNECT_TIMEOUT = 10  # seconds
DEFAULT_RETRIES = 2  # runs of a task again after its worker died or it raised


@dataclass(frozen=True)
class ClusterSettings:
    workers: int = None  # worker processes of a local cluster; 0: this process; None: where the runs cost least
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


# Seconds that starting and closing a local cluster of one worker per core
# costs, at the least: bench/run-where.py measured 4.0-8.9 s on two busy
# cores, Dask's import 0.3-0.7 s more. Below the measure, so that work
# leaves this process only when a cluster clearly pays for itself.
LOCAL_CLUSTER_SECONDS = 3.0


def in_this_process(settings, estimate):
    """Whether the runs go in this process: workers=0 asks for it, an
    existing scheduler or a number of workers for a cluster. Left to the
    lab, `estimate(limit)` gives the seconds the runs would take here (it
    may stop counting past `limit`; None: not known) and they stay here
    when a local cluster of one worker per core would not save the time
    its start costs: with n cores it saves (1 - 1/n) of the work."""
    if settings.scheduler:
        return False
    if settings.workers is not None:
        return settings.workers == 0
    cores = default_workers()
    if cores <= 1:
        return True
    limit = LOCAL_CLUSTER_SECONDS * cores / (cores - 1)
    seconds = estimate(limit)
    return seconds is not None and seconds <= limit


def seconds_text(seconds):
    """Seconds as a closing line says them: three figures, whole from 100,
    six decimals below a millisecond (a short phase is no "0.0")."""
    if seconds >= 100:
        return f"{seconds:.0f}"
    return f"{seconds:.3g}" if seconds >= 0.001 else f"{seconds:.6f}"
