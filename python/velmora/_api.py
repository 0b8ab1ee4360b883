"""run, check, keys, resolve, offered_load, tick_count, faults, tables and
targets over the C++ half, and the core's WINDOW_SAMPLES. Nothing here
imports the lab: the tables' columns, kinds and units come from the core's
output registry (tables())."""

import io
import json
import os
import warnings
from dataclasses import dataclass, field

from . import _core
from ._input import no_nul, path_argument, scenario_argument
from ._tables import TABLES_BY_KEY, table_frame

ALL_TABLES = tuple(TABLES_BY_KEY)

# Samples each metric window holds: its metric's last WINDOW_SAMPLES ticks
# (the GPU latency window's last kernel durations). The autoscaler and
# summary.json's p99s read the windows, so they describe that stretch of a
# run.
WINDOW_SAMPLES = _core.window_samples


@dataclass
class Result:
    """A run: summary.json as a dict, and the tables asked for as DataFrames
    by name ("timeline", ...)."""

    summary: dict
    tables: dict = field(default_factory=dict)
    # With settle_us: the run judged against its targets from settle_us on,
    # counted by the core as it ran: {"settle_us", "ticks" (judged),
    # "requests", "rejected" (in those ticks), "over": {timeline column:
    # judged ticks whose value, as timeline.csv prints it, is strictly above
    # its target}, for the targets judged in the run's design (targets()'s
    # "judged")}. None otherwise.
    judged: dict = None


def _table_names(tables):
    if isinstance(tables, str):
        tables = [tables]
    names = []
    for name in tables:
        if not isinstance(name, str):
            raise TypeError(f"a table is named by a str, not {type(name).__name__}")
        for key in ALL_TABLES if name == "all" else [name.removesuffix(".csv")]:
            if key not in TABLES_BY_KEY:
                raise ValueError(f"no table {name!r}; the tables are {', '.join(ALL_TABLES)} or 'all'")
            if key not in names:
                names.append(key)
    return names


def _design(design):
    if design is not None and not isinstance(design, str):
        raise TypeError(f"a design is 'pcs' or 'usm', not {type(design).__name__}")
    return design if design is None else no_nul(design, "the design")


def run(scenario, design=None, *, tables=(), out=None, settle_us=None):
    """Runs `scenario` (a path, JSON text or a dict) with `design` ("pcs" or
    "usm"; the scenario's "system" wins, as in the program; pcs when neither
    names one). `tables`: names of the CSV files without ".csv", or "all",
    returned as DataFrames with the columns, kinds and units of tables(). With
    `out`, also writes the program's eight files there, byte for byte.
    Ctrl-C raises KeyboardInterrupt within 256 ticks, with nothing written.
    With `settle_us` (µs, an int), `.judged` counts the ticks at or after it
    over each target (targets() lists them), at a few comparisons a tick."""
    text, is_path = scenario_argument(scenario)
    if settle_us is not None and (isinstance(settle_us, bool) or not isinstance(settle_us, int)):
        raise TypeError(f"settle_us is an int of µs, not {type(settle_us).__name__}")
    if settle_us is not None and not -(2**63) <= settle_us < 2**63:
        raise ValueError(f"settle_us is µs within a signed 64-bit int (-2**63 to 2**63 - 1), not {settle_us}")
    names = _table_names(tables)
    if out is not None:
        if not isinstance(out, (str, bytes, os.PathLike)):
            raise TypeError(f"the output directory is a path, not {type(out).__name__}")
        out = os.fspath(out)
        no_nul(os.fsdecode(out), "the output directory")
    summary_text, columns, judged, wrapped = _core.run(text, is_path, _design(design), names, None if out is None else path_argument(out), settle_us)
    summary = json.loads(summary_text)
    if design is not None and summary["system"] != design.lower():
        warnings.warn(f"design {design} differs from the scenario's system; using {summary['system']}")
    _warn_wrapped(wrapped)
    return Result(summary, {key: table_frame(key, columns[key]) for key in names}, judged)


class CountWrapWarning(RuntimeWarning):
    """A count of the run passed 2**63 - 1 and wrapped: a total, or a
    topology total (GPU nodes, GPUs, shards), is wrong in the summary
    (often 0 or negative) and in the tables."""


def _warn_wrapped(wrapped):
    """The run counts in 64 bits and lets a count wrap, as the program does
    (its bytes stay as they are); `wrapped` names the summary's counts that
    did (final_topology's as "final_topology.gpus"), said aloud rather than
    returned as a result, as the program says them on standard error."""
    if wrapped:
        warnings.warn(
            f"{', '.join(wrapped)} passed 2**63 - 1 and wrapped: the summary and the tables hold "
            "them wrong, often 0 or negative; velmora.check() says where",
            CountWrapWarning,
            stacklevel=3,
        )


def check(scenario, design=None):
    """The findings velmora-check --json gives, as a list of dicts."""
    text, is_path = scenario_argument(scenario)
    return json.loads(_core.check(text, is_path, _design(design)))


def keys():
    """Every scenario key with its kind, default, unit and description
    (velmora-check --keys --json)."""
    return json.loads(_core.keys())


def resolve(scenario, design=None):
    """Every key with the value the run will use and where it came from
    (velmora-check --resolved --json); raises Error where the run would."""
    text, is_path = scenario_argument(scenario)
    return json.loads(_core.resolve(text, is_path, _design(design)))


def offered_load(scenario, design=None):
    """The rates the run's ticks draw from, as velmora-check --offered-load
    prints them: a DataFrame of time_us, the five rates and point_us (the
    time of the schedule point a tick is the first to reach, else <NA>);
    a row where the rates change, the first and the last tick. Raises Error
    where the run would refuse the scenario."""
    import pandas as pd  # noqa: PLC0415 - only a table brings pandas in

    text, is_path = scenario_argument(scenario)
    csv = _core.offered_load(text, is_path, _design(design))
    return pd.read_csv(io.StringIO(csv), dtype={"point_us": "Int64"})


def tick_count(scenario, design=None):
    """The ticks the run takes: one at 0, tick_us, ... up to duration_us
    (duration_us // tick_us + 1; 0 for a negative duration; at most 2**63).
    Raises Error where the run would refuse the scenario."""
    text, is_path = scenario_argument(scenario)
    return _core.tick_count(text, is_path, _design(design))


def tables():
    """Every file of a run (velmora-check --tables --json), in the order
    they are published: a list of dicts with "file", "table" (the name
    without its extension: for a CSV file the name run() takes), "row" (what
    one row is) and "columns", each a dict with "name", "kind" ("int",
    "optint", "real", "category" or "text"; dtype_of gives its dtype),
    "unit", "decimals" (a real's printed decimals, else None) and "meaning".
    The last, summary.json ("table" "summary"), has no columns and has
    "members" instead, in document order, each a dict with "name", "kind"
    ("int", "real", "category", "text", or "object" for final_topology),
    "unit", "decimals" (None: a real is the double itself), "meaning",
    "scenario_key" (the top-level scenario key whose value it repeats, such
    as "name" for "scenario"; None for the run's own figures) and "members"
    (an object's, else [])."""
    return json.loads(_core.tables())


def targets():
    """Which limit bounds which timeline column: a list of dicts with
    "column" (of timeline.csv), "key" (the scenario key that sets the limit),
    "unit", "breach" ("above": a value strictly above it breaches it; "at or
    above"), "action" and "dimension" (the scaling a breach calls; None for a
    limit scaling does not read), "scaled" (the designs whose autoscaler
    compares it: the metadata targets usm alone; [] without an action),
    "judged" (the designs a judgement holds a run against it in: every
    target, both designs, since the metadata service serves both),
    "designs" (where a run compares the limit: "scaled" for a scaling
    target, both designs for the dirty-data limit) and "summary_key"
    (summary.json's p99 of the metric's window; None without). Scaling
    compares the window p99, not the column itself."""
    return _core.targets()


def faults(scenario, design=None):
    """The scenario's faults as the run resolves them, in its order: a list
    of dicts with "index" (its place in "faults", as the events' fault=
    names it), "what" (the part: "rdma_rail", "rail_speed", ...), "key" (the
    topology key it takes from or slows), "count" (units it takes; None for
    a speed) or "factor" (a speed's; None for a count), "at_us", "for_us"
    (None: to the end of the run), "start_us" (the tick it strikes at: the
    first at or after at_us; None when no tick of the run reaches it),
    "end_us" (the tick it is repaired at; None when it lasts to the end of
    the run) and "description". Raises Error where the run would refuse the
    scenario."""
    text, is_path = scenario_argument(scenario)
    return _core.faults(text, is_path, _design(design))
