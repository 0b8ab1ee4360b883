"""velmora.check, keys, resolve and tables against velmora-check: the same
JSON; velmora.targets against the schema and the tables; summary.json's
members in tables() against a run's summary."""

import io
import json
import shutil

import pandas as pd

import pytest
import velmora
from conftest import EXAMPLES, GOLDEN, run_program

SCENARIOS = [p for p in sorted(EXAMPLES.glob("*.json")) if not p.name.startswith("sweep-")] + [
    c / "scenario.json" for c in sorted(GOLDEN.iterdir()) if (c / "scenario.json").exists()
]
DESIGNS = [None, "usm"]


def checker(*args):
    status, out, err = run_program("velmora-check", *args)
    assert status in (0, 1, 2) and not err, err
    return json.loads(out)


def design_args(design):
    return [] if design is None else ["--system", design]


@pytest.mark.parametrize("design", DESIGNS)
@pytest.mark.parametrize("path", SCENARIOS, ids=lambda p: f"{p.parent.name}/{p.name}")
def test_check_and_resolve_agree_with_the_checker(path, design):
    assert velmora.check(path, design) == checker("--json", *design_args(design), path)
    resolved = checker("--resolved", "--json", *design_args(design), path)
    if resolved and "severity" in resolved[0]:
        with pytest.raises(velmora.Error) as raised:
            velmora.resolve(path, design)
        assert str(raised.value) == resolved[0]["message"]
    else:
        assert velmora.resolve(path, design) == resolved


@pytest.mark.parametrize("path", SCENARIOS, ids=lambda p: f"{p.parent.name}/{p.name}")
def test_text_checks_as_its_file_in_the_working_directory(path, tmp_path, monkeypatch):
    shutil.copy(path, tmp_path / "s.json")
    if (path.parent / "daily.csv").exists():
        shutil.copy(path.parent / "daily.csv", tmp_path)
    monkeypatch.chdir(tmp_path)
    from_file = velmora.check("s.json")
    for finding in from_file:
        finding["file"] = "<text>"
    assert velmora.check((tmp_path / "s.json").read_text()) == from_file


@pytest.mark.parametrize("path", SCENARIOS, ids=lambda p: f"{p.parent.name}/{p.name}")
def test_offered_load_agrees_with_the_checker(path):
    status, out, err = run_program("velmora-check", "--offered-load", "--json", path)
    assert not err, err
    if status != 0:
        with pytest.raises(velmora.Error) as raised:
            velmora.offered_load(path)
        assert str(raised.value) == json.loads(out)[0]["message"]
    else:
        expected = pd.read_csv(io.StringIO(out), dtype={"point_us": "Int64"})
        pd.testing.assert_frame_equal(velmora.offered_load(path), expected)


def test_keys_agree_with_the_checker():
    assert velmora.keys() == checker("--keys", "--json")


def test_tables_agree_with_the_checker():
    assert velmora.tables() == checker("--tables", "--json")


def test_targets_name_the_schemas_keys_and_the_timelines_columns():
    keys = {k["key"]: k for k in velmora.keys()}
    columns = {t["table"]: [c["name"] for c in t["columns"]] for t in velmora.tables() if t["columns"]}
    summary = velmora.run({"duration_us": 0}).summary
    targets = velmora.targets()
    # The pairs the autoscaler and the lab's figures go by.
    assert {t["column"]: t["key"] for t in targets} == {
        "roce_p99_us": "policy.target_roce_p99_us",
        "roce_util": "policy.max_roce_util",
        "gpu_p99_us": "policy.target_gpu_kernel_p99_us",
        "gpu_util": "policy.max_gpu_util",
        "txg_lag_us": "policy.target_txg_lag_us",
        "metadata_p99_us": "policy.target_metadata_p99_us",
        "metadata_queue_age_us": "policy.max_queue_age_us",
        "txg_dirty_mb": "topology.zfs_dirty_data_max_mb",
    }
    for t in targets:
        assert t["unit"] == keys[t["key"]]["unit"], t
        assert t["column"] in columns["timeline"], t
        if t["action"] is None:
            assert t["summary_key"] is None and t["breach"] == "at or above", t
        else:
            assert t["breach"] == "above" and t["column"] in columns["scaling_decisions"], t
            assert isinstance(summary[t["summary_key"]], float), t
    assert [t["designs"] for t in targets if t["dimension"] == "metadata"] == [["usm"], ["usm"]]


# Where the autoscaler acts on each target and where a judgement holds a run
# against it: every target is judged in both designs, the metadata ones too.
@pytest.mark.parametrize(
    "column, scaled, judged, designs",
    [
        ("roce_p99_us", ["pcs", "usm"], ["pcs", "usm"], ["pcs", "usm"]),
        ("gpu_util", ["pcs", "usm"], ["pcs", "usm"], ["pcs", "usm"]),
        ("txg_lag_us", ["pcs", "usm"], ["pcs", "usm"], ["pcs", "usm"]),
        ("metadata_p99_us", ["usm"], ["pcs", "usm"], ["usm"]),
        ("metadata_queue_age_us", ["usm"], ["pcs", "usm"], ["usm"]),
        ("txg_dirty_mb", [], ["pcs", "usm"], ["pcs", "usm"]),
    ],
)
def test_targets_say_where_they_are_scaled_and_judged(column, scaled, judged, designs):
    (target,) = [t for t in velmora.targets() if t["column"] == column]
    assert (target["scaled"], target["judged"], target["designs"]) == (scaled, judged, designs)


# The Python type summary.json's members of each kind read as.
MEMBER_TYPES = {"int": int, "real": float, "text": str, "category": str}


def expect_members(members, values):
    """`values` holds `members`, in order, each of its kind."""
    assert [m["name"] for m in members] == list(values)
    for m in members:
        value = values[m["name"]]
        if m["kind"] == "object":
            expect_members(m["members"], value)
        else:
            assert type(value) is MEMBER_TYPES[m["kind"]] and m["members"] == [], m


@pytest.mark.parametrize("design", ["pcs", "usm"])
def test_summary_members_are_a_runs_summary(design):
    # The last file is summary.json, with members and no columns: its
    # members are the run's summary, in order, each of its kind; a member
    # that repeats a scenario key holds that key's resolved value.
    scenario = dict(json.loads((EXAMPLES / "scaling-storm.json").read_text()), duration_us=20000)
    scenario.pop("system", None)
    *csv, summary = velmora.tables()
    assert [t["file"] for t in csv] == [f"{t}.csv" for t in velmora.ALL_TABLES]
    assert (summary["file"], summary["table"], summary["columns"]) == ("summary.json", "summary", [])
    run = velmora.run(scenario, design).summary
    expect_members(summary["members"], run)
    resolved = {r["key"]: r["value"] for r in velmora.resolve(scenario, design)}
    repeated = {m["name"]: m["scenario_key"] for m in summary["members"] if m["scenario_key"] is not None}
    assert repeated == {k: k for k in ("system", "duration_us", "tick_us", "seed", "scale_mode")} | {"scenario": "name"}
    assert {name: run[name] for name in repeated} == {name: resolved[key] for name, key in repeated.items()}
    assert all(m["decimals"] is None for m in summary["members"])
