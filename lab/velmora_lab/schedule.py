"""A scenario's load schedule (`workload.schedule`) as the lab meets it:
whether a scenario has one, the offered load of its run, and copies of a
scenario that still find the schedule's file.

The offered load comes from the velmora module (`velmora.offered_load`, or
`velmora-check --offered-load` when a program is named): the rates each tick
draws from, as the run resolves the schedule (points, the rates a point
leaves as they were, shape, scale and period), so the lab never works them
out itself.
"""

import copy
import io
import os
from dataclasses import dataclass

from .scenario import resolve_scenario
from .velmora import VelmoraError, core, run_program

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
    """Whether resolved values (resolve_scenario's) give the run a load schedule."""
    value = resolved.get(SCHEDULE_KEY)
    return value is not None and value.source == "file"


def offered_load(scenario, checker=None, resolved=None):
    """The offered load of a run of the scenario file that has a schedule, or
    None without one: from the velmora module in this process, or, when
    `checker` names a velmora-check program, from its `--offered-load`.
    `resolved` spares resolving the scenario again."""
    if resolved is None:
        resolved = resolve_scenario(scenario, checker)
    if not has_schedule(resolved):
        return None
    if checker is None:
        velmora = core()
        try:
            rows = velmora.offered_load(os.fspath(scenario))
        except velmora.Error as e:
            raise VelmoraError(f"{os.fspath(scenario)}: {e}") from None
    else:
        rows = _offered_load_of_program(checker, scenario)
    rates = rows[["time_us", *(c for c, _, _ in RATES)]]
    # A tick that reaches several points has a row for each: its rates once.
    rates = rates.drop_duplicates("time_us", keep="last").reset_index(drop=True)
    return OfferedLoad(rates, [int(p) for p in rows["point_us"].dropna()])


def _offered_load_of_program(checker, scenario):
    import pandas as pd  # noqa: PLC0415 - only a scheduled scenario needs it

    done = run_program(checker, "--offered-load", scenario)
    if done.returncode != 0:
        lines = (done.stdout.strip() or done.stderr.strip()).splitlines()
        raise VelmoraError(f"velmora-check --offered-load failed (exit {done.returncode}): " + (lines[0] if lines else "no message"))
    try:
        rows = pd.read_csv(io.StringIO(done.stdout), dtype={"point_us": "Int64"})
        rows[["time_us", "point_us", *(c for c, _, _ in RATES)]]
    except (ValueError, KeyError, pd.errors.ParserError) as e:
        raise VelmoraError(f"velmora-check --offered-load printed no offered load: {e}") from None
    return rows


def with_schedule_file_from(doc, base_dir):
    """The scenario document with a schedule file given relative to its own
    folder made absolute, so that a copy of it written elsewhere still finds
    the file; `doc` itself is left as it is."""
    workload = doc.get("workload")
    schedule = workload.get("schedule") if isinstance(workload, dict) else None
    if not isinstance(schedule, dict) or not isinstance(schedule.get("file"), str):
        return doc
    if os.path.isabs(schedule["file"]) or not schedule["file"]:
        return doc
    doc = copy.deepcopy(doc)
    doc["workload"]["schedule"]["file"] = os.path.abspath(os.path.join(base_dir, schedule["file"]))
    return doc
