"""The sweep's report: where each design first misses a target."""

import pandas as pd
import pytest

from velmora_lab.sweep import report as sweep_report
from velmora_lab.sweep.expand import Param, Sweep


# ---------------------------------------------------------------- crossings


def _table(rows):
    """A results table of one parameter x, one design and the roce_p99_us
    target of 18 µs: rows of (x, seed, value)."""
    df = pd.DataFrame([{"x": x, "design": "pcs", "seed": s, "status": "ok", "roce_p99_us": v} for x, s, v in rows])
    return df, pd.DataFrame({"roce_p99_us": [18.0] * len(df)})


@pytest.mark.parametrize(
    "rows, text",
    [
        ([(1, 1, 10), (2, 1, 17), (4, 1, 30)], "first misses at **4** (mean 30 > 18); holds at 2"),
        # The mean over the seeds decides: at 1 one seed is over, the mean is not.
        ([(1, 1, 10), (1, 2, 20), (2, 1, 19), (2, 2, 21)], "first misses at **2** (mean 20 > 18; 2 of 2 seeds over); holds at 1"),
        # Ascending values, whatever the order of the rows.
        ([(4, 1, 30), (1, 1, 10)], "first misses at **4** (mean 30 > 18); holds at 1"),
        ([(1, 1, 30), (2, 1, 25), (8, 1, 12)], "misses from the first value **1** (mean 30 > 18); holds from 8"),
        ([(1, 1, 30), (2, 1, 25)], "misses at every value, from **1** (mean 30 > 18)"),
        ([(1, 1, 10), (2, 1, 18)], "holds over the whole range"),
        # Whole and fractional values in one column: 1 is the same value as 1.0.
        ([(1, 1, 10), (2.5, 1, 30)], "first misses at **2.5** (mean 30 > 18); holds at 1"),
        # A value with no number (NaN) is no point at all.
        ([(1, 1, float("nan")), (2, 1, 19)], "misses at every value, from **2** (mean 19 > 18)"),
    ],
)
def test_crossing_points(rows, text):
    table, targets = _table(rows)
    param = Param("x", tuple(sorted({r[0] for r in rows})), "list")
    sweep = Sweep("s.json", "base", {}, ("pcs",), (1, 2), (param,), "grid")
    found = sweep_report.crossings(sweep, table, targets, {"roce_p99_us": "policy.target_roce_p99_us"})
    assert [sweep_report._cell_text(r["cells"]["pcs"]) for r in found] == [text]


def test_crossings_of_other_values_in_their_order_not_the_runs():
    """The other parameter's values, one line of the table each, come in the
    sweep's order (ascending), whichever runs ended first: results.csv holds
    rows as tasks end, and the report must not follow it."""
    rows = [(y, x, 10 if x < y else 30) for y in (64, 4, 32, 8) for x in (1, 2, 4, 8, 16)]
    table = pd.DataFrame([{"x": x, "y": y, "design": "pcs", "seed": 1, "status": "ok", "roce_p99_us": v} for y, x, v in rows])
    targets = pd.DataFrame({"roce_p99_us": [18.0] * len(table)})
    params = (Param("x", (1, 2, 4, 8, 16), "list"), Param("y", (4, 8, 32, 64), "list"))
    sweep = Sweep("s.json", "base", {}, ("pcs",), (1,), params, "grid")
    found = sweep_report.crossings(sweep, table, targets, {"roce_p99_us": "policy.target_roce_p99_us"})
    assert [r["others"] for r in found if r["param"] == "x"] == ["y=4", "y=8", "y=32", "y=64"]
    assert sweep_report.line_groups(sweep, table, ["y"]) == [(4,), (8,), (32,), (64,)]
