"""What one sweep is asked to do, and the defaults of its options. Standard
library only, with the cluster's settings and the judgement's defaults: the
command line reads these before pandas, Dask or the module is imported."""

from dataclasses import dataclass

from ..cluster.settings import ClusterSettings
from ..judge.defaults import DEFAULT_ALLOW

DEFAULT_MAX_RUNS = 100_000  # runs: a larger sweep is refused before anything runs
DEFAULT_TASK_SECONDS = 1  # the work one task is given, once runs have been timed


@dataclass(frozen=True)
class SweepSettings:
    """What one sweep is asked to do: the sweep file and the output folder,
    where the runs go (`cluster`), how they run (the module, or `program`;
    `timeout` seconds each, which takes the program) and the limits around
    them."""

    sweep_path: str
    out_dir: str
    cluster: ClusterSettings = ClusterSettings()  # a local cluster, or an existing scheduler
    max_runs: int = DEFAULT_MAX_RUNS  # a sweep of more runs is refused
    keep: str = None  # "files": every run writes its files to DIR/runs/NAME
    task_seconds: float = DEFAULT_TASK_SECONDS  # seconds of work given to one task
    timeout: float = None  # seconds a run may take; None: no limit
    program: str = None  # the velmora program to run instead of the module
    settle_us: int = None  # µs: each run judged from then on; None: judge.SETTLE_SHARE of its duration
    allow: float = DEFAULT_ALLOW  # the share of judged ticks (and requests) allowed over
