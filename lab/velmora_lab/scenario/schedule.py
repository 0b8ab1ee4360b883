"""A scenario's load schedule (`workload.schedule`) as the lab meets it:
whether a scenario has one, and the offered load of its run.

The offered load comes from the core (core.Core.offered_load): the rates
each tick draws from, as the run resolves the schedule (points, the rates a
point leaves as they were, shape, scale and period), so the lab never works
them out itself.
"""

from dataclasses import dataclass

SCHEDULE_KEY = "workload.schedule"
# The offered rates: column, label, unit; in velmora-check's column order.
RATES = (
    ("interactive_rps", "interactive", "requests/s"),
    ("batch_rps", "batch", "requests/s"),
    ("restore_rps", "restore", "requests/s"),
    ("metadata_ops_rps", "metadata operations", "operations/s"),
    ("bulk_write_mbps", "bulk write", "Mb/s"),
)


@dataclass
class OfferedLoad:
    """`rates`: time_us and the five rates, a row where they change (they
    hold until the next row; the last row is the last tick); `points_us`: the
    times in the run of the schedule's points the ticks reach, in order."""

    rates: object  # pandas DataFrame
    points_us: list


def has_schedule(resolved):
    """Whether resolved values (Core.resolve's) give the run a load schedule."""
    value = resolved.get(SCHEDULE_KEY)
    return value is not None and value.source == "file"


def offered_load(scenario, core, resolved):
    """The offered load of a run of the scenario file, or None when its
    resolved values (Core.resolve's) have no schedule."""
    if not has_schedule(resolved):
        return None
    rates = [c for c, _, _ in RATES]
    rows = core.offered_load(scenario, ["time_us", "point_us", *rates])
    table = rows[["time_us", *rates]]
    # A tick that reaches several points has a row for each: its rates once.
    table = table.drop_duplicates("time_us", keep="last").reset_index(drop=True)
    return OfferedLoad(table, [int(p) for p in rows["point_us"].dropna()])
