"""velmora in process: run a scenario, check it, see the values it resolves to.

    import velmora
    r = velmora.run("examples/default.json", "usm", tables=["timeline"])
    r.summary["roce_p99_us"]              # summary.json as a dict
    r.tables["timeline"].plot(x="time_us", y="roce_p99_us")

`run` ticks the simulation in this process with the GIL released; with no
tables and no `out` nothing is formatted at all. Everything the program
refuses raises `velmora.Error` with the program's message. `tables()` lists
the output files' columns and summary.json's members, `dtype_of(kind)` the
dtype of a column of each kind, `targets()` which limit bounds which
timeline column, `faults(scenario)` when each fault strikes and is repaired,
`tick_count(scenario)` the ticks a run takes, `WINDOW_SAMPLES` the samples a
metric window holds. The module stands on its own: it needs NumPy and
pandas for its tables, loaded with the first one asked for (importing the
module, or a run without tables, loads neither), and never the lab.
"""

from ._api import (
    ALL_TABLES,
    WINDOW_SAMPLES,
    CountWrapWarning,
    Result,
    check,
    faults,
    keys,
    offered_load,
    resolve,
    run,
    tables,
    targets,
    tick_count,
)
from ._core import Error
from ._tables import dtype_of

__all__ = [
    "ALL_TABLES",
    "WINDOW_SAMPLES",
    "CountWrapWarning",
    "Error",
    "Result",
    "check",
    "dtype_of",
    "faults",
    "keys",
    "offered_load",
    "resolve",
    "run",
    "tables",
    "targets",
    "tick_count",
]
