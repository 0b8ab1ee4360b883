"""velmora in process: run a scenario, check it, see the values it resolves to.

    import velmora
    r = velmora.run("examples/default.json", "usm", tables=["timeline"])
    r.summary["roce_p99_us"]              # summary.json as a dict
    r.tables["timeline"].plot(x="time_us", y="roce_p99_us")

`run` ticks the simulation in this process with the GIL released; with no
tables and no `out` nothing is formatted at all. Everything the program
refuses raises `velmora.Error` with the program's message. `tables()` lists
the output files' columns, `targets()` which limit bounds which timeline
column, `tick_count(scenario)` the ticks a run takes. The module stands on
its own: it needs NumPy and pandas, never the lab.
"""

from ._api import ALL_TABLES, CountWrapWarning, Result, check, keys, offered_load, resolve, run, tables, targets, tick_count
from ._core import Error

__all__ = [
    "ALL_TABLES",
    "CountWrapWarning",
    "Error",
    "Result",
    "check",
    "keys",
    "offered_load",
    "resolve",
    "run",
    "tables",
    "targets",
    "tick_count",
]
