import csv
import json
import subprocess
from collections import Counter, defaultdict

import pytest

from conftest import GOLDEN, run_lab
from velmora_lab.io import outputs
from velmora_lab.trace.export import write_trace


def _strict_json(path):
    def refuse(word):
        raise ValueError(f"{word} is not JSON")

    return json.loads(path.read_text(encoding="utf-8"), parse_constant=refuse)


def _rows(run_dir, file):
    with open(run_dir / file, newline="") as f:
        return list(csv.DictReader(f))


def _check_slices(events):
    """No negative slice, and slices on one track never overlap (a trace
    viewer nests overlapping slices of a track or drops them)."""
    by_track = defaultdict(list)
    for e in events:
        if e["ph"] == "X":
            assert e["dur"] >= 0, e
            by_track[(e["pid"], e["tid"])].append((e["ts"], e["ts"] + e["dur"]))
    for spans in by_track.values():
        spans.sort()
        for (_, end), (start, _) in zip(spans, spans[1:]):
            assert start >= end


def _thread_names(events):
    return {(e["pid"], e["tid"]): e["args"]["name"] for e in events if e["ph"] == "M" and e["name"] == "thread_name"}


@pytest.fixture(scope="module")
def tiny(tmp_path_factory, program):
    """A tiny fresh run and its trace, written through scripts/lab."""
    base = tmp_path_factory.mktemp("tiny")
    scenario = base / "tiny.json"
    scenario.write_text(json.dumps({"name": "tiny", "duration_us": 30000, "topology": {"zfs_dirty_data_max_mb": 20.0}}))
    subprocess.run([str(program), "pcs", "--scenario", str(scenario), "--out", str(base / "run")], check=True, capture_output=True)
    done = run_lab("trace", base / "run", "--out", base / "trace.json", cwd=base)
    assert done.returncode == 0, done.stderr
    return base / "run", _strict_json(base / "trace.json")


def test_event_counts_per_kind(tiny):
    run_dir, trace = tiny
    events = trace["traceEvents"]
    kinds = Counter((e["ph"], e.get("cat")) for e in events)
    txg = _rows(run_dir, "openzfs_txg.csv")
    synced = sum(r["event"] == "SYNC_START" for r in txg)
    never_closed = len({r["txg_id"] for r in txg if r["event"] == "OPEN"}) - sum(r["event"].startswith("QUIESCE_") for r in txg)
    assert synced >= 2  # the small dirty limit closes groups during the run
    assert kinds[("X", "gpu")] == len(_rows(run_dir, "gpu_kernels.csv"))
    assert kinds[("X", "fabric")] == len(_rows(run_dir, "rdma_packets.csv"))
    assert kinds[("X", "txg")] == 3 * synced + never_closed
    assert kinds[("i", "message")] == len(_rows(run_dir, "sst_events.csv"))
    assert kinds[("i", "scaling")] == len(_rows(run_dir, "scaling_decisions.csv")) > 0
    assert trace["otherData"]["events"]["gpu_kernel"] == kinds[("X", "gpu")]
    _check_slices(events)


def test_timestamps_are_the_runs_microseconds(tiny):
    run_dir, trace = tiny
    events = trace["traceEvents"]
    kernels = _rows(run_dir, "gpu_kernels.csv")
    slices = [e for e in events if e.get("cat") == "gpu"]
    for row, e in zip(kernels, slices):
        assert (e["ts"], e["dur"], e["name"]) == (int(row["time_us"]), float(row["duration_us"]), row["kernel_type"])
    batches = _rows(run_dir, "rdma_packets.csv")
    fabric = [e for e in events if e.get("cat") == "fabric"]
    assert [(e["ts"], e["dur"]) for e in fabric] == [(int(r["time_us"]), float(r["p99_latency_us"])) for r in batches]
    txg = _rows(run_dir, "openzfs_txg.csv")
    first_sync = next(r for r in txg if r["event"] == "SYNC_START")
    phases = {e["args"]["phase"]: e for e in events if e.get("cat") == "txg" and e["args"]["txg_id"] == int(first_sync["txg_id"])}
    assert phases["open"]["ts"] == int(first_sync["open_us"])
    assert phases["quiescing"]["ts"] == int(first_sync["quiesce_us"])
    assert phases["syncing"]["ts"] == int(first_sync["sync_start_us"])
    assert phases["syncing"]["ts"] + phases["syncing"]["dur"] == int(first_sync["sync_done_us"])


def test_counters_follow_the_timeline_at_every_tick(tiny):
    """Counters are written only when a value changes; replaying them as steps
    must give back every tick of timeline.csv."""
    run_dir, trace = tiny
    timeline = _rows(run_dir, "timeline.csv")
    series = defaultdict(list)
    for e in trace["traceEvents"]:
        if e["ph"] == "C":
            ((unit, value),) = e["args"].items()
            assert unit == outputs.unit("timeline", e["name"])
            series[e["name"]].append((e["ts"], value))
    assert set(series) == set(outputs.TIMELINE.names) - {"time_us", "system"}
    for column, points in series.items():
        points.sort()
        assert points[0][0] == int(timeline[0]["time_us"]) and points[-1][0] == int(timeline[-1]["time_us"])
        i = 0
        for row in timeline:
            t = int(row["time_us"])
            while i + 1 < len(points) and points[i + 1][0] <= t:
                i += 1
            assert points[i][1] == float(row[column]), (column, t)


def test_overlapping_kernels_go_to_extra_tracks(compared, tmp_path):
    """The stress run's kernels queue for longer than a tick."""
    out = tmp_path / "stress.json"
    counts = write_trace(compared / "usm", out)
    events = _strict_json(out)["traceEvents"]
    assert counts["gpu_kernel"] == len(_rows(compared / "usm", "gpu_kernels.csv"))
    _check_slices(events)
    names = _thread_names(events)
    assert any(name.endswith(" #2") for (pid, _), name in names.items() if pid == 1)


def test_never_ending_sync_is_cut_at_the_final_drain(tmp_path):
    """A group synced without DPU paths never finishes on its own; its slice
    ends at the row that marks it done when the run ends."""
    run_dir = GOLDEN / "txg-no-dpu" / "expect" / "files"
    write_trace(run_dir, tmp_path / "t.json")
    events = _strict_json(tmp_path / "t.json")["traceEvents"]
    _check_slices(events)
    final = max(int(r["time_us"]) for r in _rows(run_dir, "openzfs_txg.csv"))
    syncing = [e for e in events if e.get("cat") == "txg" and e["args"]["phase"] == "syncing"]
    assert syncing and all(e["ts"] + e["dur"] <= final for e in syncing)
    assert any(e["args"].get("sync_cut_at") == "FINAL_SYNC_DONE_COMMIT" for e in syncing)


@pytest.mark.parametrize(
    "value,expect",
    [("-5.000000", "clamped"), ("nan", "skipped"), ("inf", "skipped"), ("-nan", "skipped")],
)
def test_odd_kernel_durations(golden_copy, tmp_path, value, expect):
    run_dir = golden_copy("short-pcs")
    path = run_dir / "gpu_kernels.csv"
    lines = path.read_text().split("\n")
    fields = lines[1].split(",")
    fields[-1] = value
    lines[1] = ",".join(fields)
    path.write_text("\n".join(lines))
    write_trace(run_dir, tmp_path / "t.json")
    trace = _strict_json(tmp_path / "t.json")
    kernels = [e for e in trace["traceEvents"] if e.get("cat") == "gpu"]
    rows = len(lines) - 2
    if expect == "clamped":
        assert len(kernels) == rows
        assert kernels[0]["dur"] == 0 and kernels[0]["args"]["negative_duration_us"] == -5.0
    else:
        assert len(kernels) == rows - 1
        assert trace["otherData"]["skipped_non_finite"] == {"gpu_kernel": 1}


def test_failed_conversion_leaves_no_file(golden_copy, tmp_path):
    run_dir = golden_copy("short-pcs")
    (run_dir / "sst_events.csv").write_text("event_id,time_us\n")
    done = run_lab("trace", run_dir, "--out", tmp_path / "t.json")
    assert done.returncode == 1 and "sst_events.csv:1: header is" in done.stderr
    assert list(tmp_path.glob("t.json*")) == []


def _overlapping(rows, start, end, dur):
    """Rows whose span [time_us, time_us + dur] reaches into [start, end]."""
    return [r for r in rows if int(r["time_us"]) <= end and int(r["time_us"]) + max(0.0, float(r[dur])) >= start]


def test_a_window_keeps_what_reaches_into_it(tiny, tmp_path):
    run_dir, _ = tiny
    start, end = 10000, 20000
    write_trace(run_dir, tmp_path / "w.json", start_us=start, end_us=end)
    events = _strict_json(tmp_path / "w.json")["traceEvents"]
    by_cat = defaultdict(list)
    for e in events:
        by_cat[e.get("cat")].append(e)
    kernels = _overlapping(_rows(run_dir, "gpu_kernels.csv"), start, end, "duration_us")
    batches = _overlapping(_rows(run_dir, "rdma_packets.csv"), start, end, "p99_latency_us")
    assert 0 < len(kernels) < len(_rows(run_dir, "gpu_kernels.csv"))
    assert [(e["ts"], e["name"]) for e in by_cat["gpu"]] == [(int(r["time_us"]), r["kernel_type"]) for r in kernels]
    assert [e["ts"] for e in by_cat["fabric"]] == [int(r["time_us"]) for r in batches]
    messages = [r for r in _rows(run_dir, "sst_events.csv") if start <= int(r["time_us"]) <= end]
    assert [e["args"]["event_id"] for e in by_cat["message"]] == [int(r["event_id"]) for r in messages]
    assert by_cat["txg"] and all(e["ts"] <= end and e["ts"] + e["dur"] >= start for e in by_cat["txg"])
    # Every counter starts at the window's first tick and ends at its last.
    counters = defaultdict(list)
    for e in by_cat["timeline"]:
        counters[e["name"]].append(e["ts"])
    assert set(counters) == set(outputs.TIMELINE.names) - {"time_us", "system"}
    assert all(min(ts) == start and max(ts) == end for ts in counters.values())
    _check_slices(events)


@pytest.mark.parametrize(
    "detail,categories",
    [
        ("counters", {"timeline", "scaling"}),
        ("slices", {"timeline", "scaling", "gpu", "fabric", "txg"}),
        ("all", {"timeline", "scaling", "gpu", "fabric", "txg", "message"}),
    ],
)
def test_detail_levels(tiny, tmp_path, detail, categories):
    run_dir, full = tiny
    write_trace(run_dir, tmp_path / "d.json", detail=detail)
    events = _strict_json(tmp_path / "d.json")["traceEvents"]
    assert {e["cat"] for e in events if "cat" in e} == categories
    # What a level keeps, it keeps whole.
    kept = Counter(e["cat"] for e in events if "cat" in e)
    assert kept == Counter(e["cat"] for e in full["traceEvents"] if e.get("cat") in categories)


@pytest.mark.parametrize(
    "text,us",
    [("250000", 250000), ("250ms", 250000), ("1.5s", 1500000), ("800us", 800), ("800 µs", 800), ("2e3", 2000), ("2x", None), ("-5ms", None), ("ms", None)],
)
def test_times_on_the_command_line(text, us):
    from velmora_lab import cli

    if us is None:
        with pytest.raises(Exception, match="is not a time"):
            cli._time_us(text)
    else:
        assert cli._time_us(text) == us


def test_a_large_trace_is_announced_before_it_is_written(tiny, tmp_path, monkeypatch):
    from velmora_lab.trace import export as trace

    run_dir, _ = tiny
    out = tmp_path / "t.json"
    heard = []
    monkeypatch.setattr(trace, "WARN_BYTES", 1000)
    write_trace(run_dir, out, notify=lambda text: heard.append((text, out.exists())))
    ((text, existed),) = heard
    assert not existed and "the trace will be about" in text
    # A window small enough brings it under the limit: not a word.
    heard.clear()
    write_trace(run_dir, out, start_us=0, end_us=0, detail="counters", notify=lambda text: heard.append(text))
    assert heard == []
