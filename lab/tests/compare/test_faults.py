"""compare on a scenario with faults: each fault's interval shaded on every
timeline, and a table per fault with the ticks over each target, the peak
and the time to recover."""

import csv
import json

import numpy as np
import pytest
from matplotlib.patches import Polygon

from velmora_lab.compare import faults, figures

# A rail lost under a bulk stream that needs both, repaired after 60 ms; a
# target between the two rails' p99 and the one rail's.
FAULTED = {
    "name": "faulted",
    "duration_us": 900000,
    "scale_mode": "none",
    "workload": {"bulk_write_mbps": 150000},
    "policy": {"target_roce_p99_us": 400},
    "faults": [
        {"at_us": 100000, "what": "rdma_rail", "for_us": 60000},
        {"at_us": 800000, "what": "gpu_speed", "factor": 0.5},
    ],
}


def _x_extent(patch):
    """The x extent of a span (axvspan draws a polygon)."""
    x = np.asarray(patch.get_xy())[:, 0]
    return float(x.min()), float(x.max())


@pytest.fixture(scope="module")
def faulted(program, tmp_path_factory):
    from velmora_lab.compare import report

    folder = tmp_path_factory.mktemp("faulted")
    scenario = folder / "faulted.json"
    scenario.write_text(json.dumps(FAULTED))
    spans = {}
    to_png = figures.png_bytes

    def keep(fig):
        spans[fig._suptitle.get_text()] = [sorted({_x_extent(p) for p in ax.patches if isinstance(p, Polygon)}) for ax in fig.axes]
        return to_png(fig)

    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(figures, "png_bytes", keep)
        built = {}
        build = report.build_report

        def keep_report(*args, **kwargs):
            built["report"] = build(*args, **kwargs)
            return built["report"]

        mp.setattr(report, "build_report", keep_report)
        report.compare_scenario(scenario, folder / "out", markdown=True)
    return folder / "out", spans, built["report"]


def test_each_fault_is_an_interval_of_its_scenario_at_its_events_ticks(faulted):
    out, _, report = faulted
    for side in report.sides:
        got = [(f.fault, f.what, f.start_us, f.end_us) for f in side.faults.intervals]
        assert got == [(0, "rdma_rail", 100000, 160000), (1, "gpu_speed", 800000, None)]
        # The ticks the run's own Fault and Repair events are at.
        with open(out / side.label / "sst_events.csv", newline="") as f:
            events = list(csv.DictReader(f))
        struck = [int(e["time_us"]) for e in events if e["event_kind"] == "Fault"]
        repaired = [int(e["time_us"]) for e in events if e["event_kind"] == "Repair"]
        assert struck == [f.start_us for f in side.faults.intervals]
        assert repaired == [f.end_us for f in side.faults.intervals if f.end_us is not None]


@pytest.mark.parametrize("given", [True, False], ids=["--scenario", "none"])
def test_runs_without_their_scenario_take_the_faults_of_the_given_one(faulted, tmp_path, given):
    """Two run directories made by the program hold no scenario.json: their
    faults are those of --scenario, and without one there is no fault to tell."""
    import shutil

    from conftest import run_lab

    out, _, _ = faulted
    for design in ("pcs", "usm"):
        shutil.copytree(out / design, tmp_path / design)
        (tmp_path / design / "scenario.json").unlink()
    scenario = tmp_path / "faulted.json"
    scenario.write_text(json.dumps(FAULTED))
    args = ["--scenario", scenario] if given else []
    done = run_lab("compare", tmp_path / "pcs", tmp_path / "usm", "--out", tmp_path / "o", "--format", "md", *args)
    assert done.returncode == 0, done.stderr
    md = (tmp_path / "o" / "report.md").read_text()
    assert ("fault 0, rdma_rail, from 0.1 s to 0.16 s" in md) == given


def test_every_timeline_shades_every_fault(faulted):
    _, spans, report = faulted
    scale, _ = figures.time_scale(FAULTED["duration_us"])
    expected = [(100000 / scale, 160000 / scale), (800000 / scale, 900000 / scale)]
    titles = [title for _, title, _ in figures.TIMELINE_FIGURES] + ["Topology over time (circles: scaling decisions of that dimension)"]
    for title in titles:
        (drawn,) = [v for t, v in spans.items() if t == title]
        for axis in drawn:
            assert [pytest.approx(s) for s in expected] == axis, title


def test_the_fault_table_counts_the_ticks_over_target_while_it_holds(faulted):
    out, _, report = faulted
    for side in report.sides:
        effect = side.faults.effects[(0, "roce_p99_us")]
        timeline = np.loadtxt(out / side.label / "timeline.csv", delimiter=",", skiprows=1, usecols=(0, 7))
        during = timeline[(timeline[:, 0] >= 100000) & (timeline[:, 0] < 160000)]
        assert effect.over == int((during[:, 1] > 400).sum()) > 0
        assert effect.peak == pytest.approx(during[:, 1].max())
        # Recovered: the first tick from which the target holds for the settle window.
        after = timeline[timeline[:, 0] >= 100000]
        holds = after[:, 1] <= 400
        settle = faults.settle_ticks()
        first = next(i for i in range(len(holds)) if holds[i : i + settle].all() and i + settle <= len(holds))
        assert effect.recover_us == after[first, 0] - 100000
        # The GPU slowdown lasts to the end: fewer ticks than a settle window remain.
        assert side.faults.effects[(1, "roce_p99_us")].recover_us is None


def test_the_report_holds_a_table_per_fault(faulted):
    out, _, report = faulted
    md = (out / "report.md").read_text()
    page = (out / "report.html").read_text()
    assert md.count("\n### ") == 2 * len(report.sides)
    assert "<h2>Faults</h2>" in page and page.count("<h3>") == 2 * len(report.sides)
    assert faults.NOT_WITHIN in md
    for target in report.targets:
        assert f"| {target.label} |" in md


@pytest.mark.parametrize(
    "holds, settle, expected",
    [
        ([True] * 5, 3, 0),
        ([False, False, True, True, True], 3, 2),
        ([False, True, True, False, True, True, True], 3, 4),
        ([False, True, True], 3, None),
        ([], 3, None),
    ],
)
def test_recovery_is_the_start_of_the_first_settled_window(holds, settle, expected):
    r = faults._Recovery(settle)
    times = np.arange(len(holds))
    # Fed in chunks of two, as the timeline is read.
    for i in range(0, len(holds), 2):
        r.add(times[i : i + 2], np.array(holds[i : i + 2], dtype=bool))
    assert r.settled_at == expected
