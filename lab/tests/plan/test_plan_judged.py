"""The core's counts of ticks over each target equal those the report's own
test (scenario.targets.over) finds in the timeline.csv the run writes, on
runs whose values sit on their targets."""

import csv
import json

import pytest

from velmora_lab.core import load_module, targets
from velmora_lab.scenario.targets import over

BASE = {"duration_us": 400000, "seed": 11, "scale_mode": "none", "workload": {"interactive_rps": 6000, "bulk_write_mbps": 30000, "metadata_ops_rps": 250000}}
POLICY_KEYS = {t.column: t.key.split(".", 1)[1] for t in targets() if t.policy}


def _timeline(folder):
    with open(folder / "timeline.csv", newline="") as f:
        return list(csv.DictReader(f))


def _limits(doc):
    velmora = load_module()
    resolved = {r["key"]: r["value"] for r in velmora.resolve(doc)}
    return {t.column: float(resolved[t.key]) for t in targets()}


@pytest.mark.parametrize("design", ["pcs", "usm"])
@pytest.mark.parametrize("quantile, settle_us", [(0.5, 80000), (0.9, 0), (0.99, 399000), (0.5, 400001)])
def test_counts_equal_the_timeline_files(tmp_path, design, quantile, settle_us):
    velmora = load_module()
    first = velmora.run(BASE, design, out=tmp_path / "first")
    assert first.judged is None
    rows = _timeline(tmp_path / "first")
    # Each policy target set to a value the file prints, so that ticks sit on it.
    policy = {}
    for column, key in POLICY_KEYS.items():
        printed = sorted(rows, key=lambda r: float(r[column]))[int(quantile * (len(rows) - 1))][column]
        policy[key] = float(printed)
    doc = dict(BASE, policy=policy)
    result = velmora.run(doc, design, out=tmp_path / "second", settle_us=settle_us)
    rows = [r for r in _timeline(tmp_path / "second") if int(r["time_us"]) >= settle_us]
    limits = _limits(doc)
    judged = result.judged
    assert judged["ticks"] == len(rows)
    assert judged["requests"] == sum(int(r["requests"]) for r in rows)
    assert judged["rejected"] == sum(int(r["rejected"]) for r in rows)
    expected = {c: sum(bool(over(float(r[c]), limits[c])) for r in rows) for c in limits}
    assert judged["over"] == expected
    if rows:
        ties = sum(float(r[c]) == limits[c] for r in rows for c in POLICY_KEYS)
        assert ties > 0, "no value sits on its target: the boundary is not tested"
    # The same counts without files or tables: the summary-only run.
    alone = velmora.run(doc, design, settle_us=settle_us)
    assert alone.judged == judged and alone.summary == result.summary


def test_a_value_just_above_its_target_but_printed_equal_is_not_over(tmp_path):
    # The fabric's p99 of a tick, printed with 6 decimals, read back: a
    # target a hair below the double the model computed but equal to the
    # printed value holds, as the file says.
    velmora = load_module()
    full = velmora.run(BASE, "pcs", tables=["timeline"]).tables["timeline"]
    raw = full["roce_p99_us"].iloc[200]
    printed = float(f"{raw:.6f}")
    assume = printed != raw
    if not assume:
        pytest.skip("the tick's value prints exactly")
    doc = dict(BASE, policy={"target_roce_p99_us": printed})
    judged = velmora.run(doc, "pcs", settle_us=0).judged
    printed_all = [float(f"{v:.6f}") for v in full["roce_p99_us"]]
    assert judged["over"]["roce_p99_us"] == sum(v > printed for v in printed_all)
    assert judged["over"]["roce_p99_us"] != sum(v > printed for v in full["roce_p99_us"]) or raw < printed


def test_settle_us_is_an_int():
    velmora = load_module()
    with pytest.raises(TypeError, match="settle_us is an int"):
        velmora.run(BASE, "pcs", settle_us=1.5)
