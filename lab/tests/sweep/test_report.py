"""The sweep's report: where each design meets its targets, by the one judge."""

import pandas as pd
import pytest

from velmora_lab import judge
from velmora_lab.sweep import report as sweep_report
from velmora_lab.sweep.expand import Param, Sweep


# ---------------------------------------------------------------- crossings


def _table(rows):
    """A results table of one parameter x and one design: rows of (x, seed,
    ticks over roce_p99_us out of 100 judged ticks); None for a run that
    failed."""
    records = []
    for x, seed, over in rows:
        record = {"x": x, "design": "pcs", "seed": seed, "status": "ok" if over is not None else "failed"}
        record.update(ticks=100, requests=1000, rejected=0, **{f"over_{c}": 0 for c in judge.columns()})
        record["over_roce_p99_us"] = over if over is not None else 0
        records.append(record)
    return pd.DataFrame(records)


@pytest.mark.parametrize(
    "rows, seeds, text",
    [
        # 1 tick in 100 over is the allowance: it meets; 2 break.
        ([(1, 1, 5), (2, 1, 2), (4, 1, 1), (8, 1, 0)], 1, "least **4**, most 8; below, at 2: roce_p99_us 2.0%"),
        # Every seed must meet: at 4 one seed of two breaks.
        ([(4, 1, 0), (4, 2, 3), (8, 1, 0), (8, 2, 1)], 2, "least **8**; below, at 4: roce_p99_us 3.0%"),
        # A seed that did not complete is no seed that meets.
        ([(4, 1, 0), (4, 2, None), (8, 1, 0), (8, 2, 0)], 2, "least **8**; below, at 4: 1 seed ran"),
        # Ascending values, whatever the order of the rows; a load key reads its most.
        ([(8, 1, 50), (1, 1, 0), (2, 1, 0), (4, 1, 9)], 1, "least **1**, most 2; above, at 4: roce_p99_us 9.0%"),
        ([(1, 1, 0), (2, 1, 5), (4, 1, 0)], 1, "least **1**, most 4 (not at 2)"),
        ([(1, 1, 30), (2, 1, 25)], 1, "meets at no value; at 2: roce_p99_us 25.0%"),
        ([(1, 1, 0), (2, 1, 1)], 1, "meets at every value, least **1**"),
        # Whole and fractional values in one column: 1 is the same value as 1.0.
        ([(1.0, 1, 9), (2.5, 1, 0)], 1, "least **2.5**; below, at 1: roce_p99_us 9.0%"),
    ],
)
def test_crossing_points(rows, seeds, text):
    table = _table(rows)
    param = Param("x", tuple(sorted({r[0] for r in rows})), "list")
    sweep = Sweep("s.json", "base", {}, ("pcs",), tuple(range(1, seeds + 1)), (param,), "grid")
    found = sweep_report.crossings(sweep, table, 0.01)
    assert [sweep_report._cell_text(r["cells"]["pcs"]) for r in found] == [text]


def test_meets_is_judged_again_with_the_sweeps_allowance():
    table = _table([(1, 1, 1), (2, 1, 3), (4, 1, None)])
    assert list(sweep_report.with_meets(table, 0.01)["meets"]) == ["yes", "no", ""]
    assert list(sweep_report.with_meets(table, 0.05)["meets"]) == ["yes", "yes", ""]


def test_crossings_of_other_values_in_their_order_not_the_runs():
    """The other parameter's values, one line of the table each, come in the
    sweep's order (ascending), whichever runs ended first: results.csv holds
    rows as tasks end, and the report must not follow it."""
    rows = [(y, x, 0 if x < y else 30) for y in (64, 4, 32, 8) for x in (1, 2, 4, 8, 16)]
    table = _table([(x, 1, over) for _, x, over in rows])
    table["y"] = [y for y, _, _ in rows]
    params = (Param("x", (1, 2, 4, 8, 16), "list"), Param("y", (4, 8, 32, 64), "list"))
    sweep = Sweep("s.json", "base", {}, ("pcs",), (1,), params, "grid")
    found = sweep_report.crossings(sweep, table, 0.01)
    assert [r["others"] for r in found if r["param"] == "x"] == ["y=4", "y=8", "y=32", "y=64"]
    assert sweep_report.line_groups(sweep, table, ["y"]) == [(4,), (8,), (32,), (64,)]
