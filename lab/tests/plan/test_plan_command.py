"""velmora-lab plan: the answers against brute force on real runs, the
headroom against a fine sweep of the multiplier, the arguments it refuses,
Ctrl-C, resuming from plan.csv, and a separately started cluster."""

import csv
import errno
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from cluster_helper import Cluster
from conftest import LAB, run_lab
from velmora_lab import plan_headroom, plan_size
from velmora_lab.core import load_module
from velmora_lab.errors import OutputError
from velmora_lab.plan import driver
from velmora_lab.judge import Judgement, settle_of
from velmora_lab.scenario.ranges import Range

FIXTURES = Path(__file__).parent / "fixtures"


def _judge(doc, design, settle_us, allow=0.01):
    return Judgement.of(load_module().run(doc, design, settle_us=settle_us).judged, allow)


def _brute(scenario, vary, design):
    """The full grid, run by run: least cost (ties: smaller values, first key
    first) among the configurations that meet."""
    grid = driver.make_grid([driver.Vary(k, Range(*r)) for k, r in vary.items()], {}, {k: {"kind": "integer"} for k in vary})
    doc = driver.base_document(scenario)
    settle = settle_of(doc["duration_us"])
    keys = list(vary)
    meeting = []
    for index in itertools.product(*(range(len(a.values)) for a in grid.axes)):
        values = grid.values(index)
        if _judge(driver.with_values(doc, design, keys, values), design, settle).meets:
            meeting.append(index)
    best = min(meeting, key=grid.order) if meeting else None
    return (dict(zip(keys, grid.values(best))) if best else None), grid.size


SIZE_CASES = [
    ("fabric", {"topology.rdma_rails": (1, 8), "topology.storage_nodes": (1, 4)}, "topology.rdma_rails", "roce_p99_us"),
    ("storage", {"topology.rdma_rails": (1, 4), "topology.storage_nodes": (1, 8)}, "topology.storage_nodes", "txg_lag_us"),
    ("metadata", {"topology.metadata_domains": (1, 8), "topology.storage_nodes": (1, 4)}, "topology.metadata_domains", "metadata_p99_us"),
    ("infeasible", {"topology.rdma_rails": (1, 8), "topology.storage_nodes": (1, 4)}, None, None),
]


@pytest.mark.parametrize("name, vary, binding_key, binding", SIZE_CASES, ids=[c[0] for c in SIZE_CASES])
def test_size_equals_a_brute_force_grid(tmp_path, name, vary, binding_key, binding):
    scenario = FIXTURES / f"{name}.json"
    result = plan_size(scenario, vary, tmp_path / "out", workers=0)
    answer = json.loads((tmp_path / "out" / "plan.json").read_text())
    assert answer == json.loads(json.dumps(result.answer))
    for design in ("pcs", "usm"):
        expected, size = _brute(scenario, vary, design)
        got = answer["designs"][design]
        assert got["values"] == expected
        assert got["meets"] is (expected is not None)
        assert got["runs"] < size
        if expected is None:
            assert "roce_p99_us" in got["failing_at_upper_ends"]
        else:
            assert got["binding"][binding_key] == binding
    rows = list(csv.DictReader(open(tmp_path / "out" / "plan.csv")))
    assert len(rows) == answer["runs"] == len(result.runs)
    assert {"plan.md", "plan.html", "plan.png", "plan.json", "plan.csv"} <= set(os.listdir(tmp_path / "out"))


def test_a_grid_of_500_points_takes_at_most_a_fifth_of_its_runs(tmp_path):
    vary = {"topology.rdma_rails": (1, 16), "topology.storage_nodes": (1, 8), "topology.metadata_domains": (1, 4)}
    scenario = FIXTURES / "fabric.json"
    result = plan_size(scenario, vary, tmp_path / "out", design="pcs", workers=0)
    expected, size = _brute(scenario, vary, "pcs")
    assert size == 512
    assert result.values("pcs") == expected
    assert result.answer["runs"] <= size / 5


def test_headroom_agrees_with_a_fine_sweep_of_the_multiplier(tmp_path):
    scenario = FIXTURES / "storage.json"
    tolerance = 0.01
    result = plan_headroom(scenario, tmp_path / "out", design="pcs", tolerance=tolerance, workers=0)
    found = result.multiplier("pcs")
    doc = driver.base_document(scenario)
    resolved = {k: r.value for k, r in driver.core_.InProcess().resolve(doc).items()}
    settle = settle_of(doc["duration_us"])
    # The first multiplier of a fine sweep (steps of 0.25%) that breaks a target.
    step = 1.0025
    m = found / 1.05
    while _judge(driver.with_load(doc, "pcs", m, resolved, set()), "pcs", settle).meets:
        m *= step
    assert m > found / 1.05, "the sweep starts below the answer"
    assert found < m <= found * (1 + tolerance) * step
    assert result.answer["designs"]["pcs"]["breaks_first"] == "txg_lag_us"


def test_a_schedule_is_scaled_through_its_scale(tmp_path):
    doc = {"workload": {"interactive_rps": 100, "batch_rps": 7, "schedule": {"scale": 2, "points": [{"at_us": 0, "interactive_rps": 300}]}}}
    resolved = {f"workload.{r}": 1.0 for r in driver.RATES} | {"workload.batch_rps": 7.0}
    out = driver.with_load(doc, "usm", 1.5, resolved, {"interactive_rps"})
    assert out["workload"]["schedule"]["scale"] == 3.0
    assert out["workload"]["batch_rps"] == 10.5  # no point sets it: the workload's own, multiplied
    assert out["workload"]["interactive_rps"] == 100  # its point sets it, scaled by the schedule
    assert doc["workload"]["schedule"]["scale"] == 2  # the base is left as it was


@pytest.mark.parametrize(
    "args, message",
    [
        (["size", "{fabric}", "--vary", "workload.interactive_rps=1..4"], "--vary workload.interactive_rps: not a topology key"),
        (["size", "{fabric}", "--vary", "topology.rdma_railz=1..4"], "--vary topology.rdma_railz: not a topology key"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails=4..1"], "--vary topology.rdma_rails=4..1: an empty range"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails=-1..4"], "--vary topology.rdma_rails=-1..4: outside the key's valid range"),
        (["size", "{fabric}", "--vary", "topology.roce_gbps_per_rail=100..400"], "a real key takes a step"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails=1..4", "--cost", "topology.storage_nodes=2"], "--cost topology.storage_nodes: not a varied key"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails"], "give KEY=LO..HI"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails=1..16/4 sideways"], "--vary topology.rdma_rails=1..16/4 sideways: 'sideways' after a range: only linear or geometric"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails=16..1/4"], "--vary topology.rdma_rails=16..1/4: an empty range"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails=1..4:0.5"], "--vary topology.rdma_rails=1..4:0.5: the step is a positive whole number"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails=1..x"], "--vary topology.rdma_rails=1..x: the range's end, 'x', is not a number"),
        (["size", "{fabric}"], "plan size needs at least one --vary"),
        (["headroom", "{fabric}", "--allow", "1.5"], "--allow 1.5: a share"),
        (["headroom", "{fabric}", "--settle", "2s"], "--settle 2000000 µs: outside the run"),
        (["headroom", "{fabric}", "--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "1"], "cannot reach the Dask scheduler tcp://127.0.0.1:1"),
        (["headroom", "{fabric}", "--design", "both2"], "--design 'both2': pcs, usm or both"),
        # A cap of the scenario's own policy below the range's end.
        (["size", "{capped}", "--vary", "topology.rdma_rails=1..12"], '--vary topology.rdma_rails=1..12: outside the key\'s valid range: "max_rdma_rails" is 8'),
        # Prices whose costs no number holds.
        (["size", "{fabric}", "--vary", "topology.rdma_rails=1..12", "--cost", "topology.rdma_rails=1e308"], "--cost topology.rdma_rails=1e+308: 12 of it costs more than a number holds"),
        (["size", "{fabric}", "--vary", "topology.rdma_rails=1..12", "--vary", "topology.storage_nodes=1..4", "--cost", "topology.rdma_rails=1e307", "--cost", "topology.storage_nodes=1.5e307"], "--cost: the grid's largest point costs more than a number holds"),
        # Ranges too long to search are refused at once, never listed.
        (["size", "{fabric}", "--vary", "topology.storage_nodes=1..1e9"], "--vary topology.storage_nodes=1..1e9: 1,000,000,000 values; a plan takes at most 10,000 a key"),
        (["size", "{fabric}", "--vary", "topology.roce_gbps_per_rail=100..800:1e-7"], "--vary topology.roce_gbps_per_rail=100..800:1e-7: 7,000,000,001 values; a plan takes at most"),
    ],
)
def test_refused_in_one_line_with_nothing_created(tmp_path, args, message):
    args = [a.format(fabric=FIXTURES / "fabric.json", capped=FIXTURES / "capped.json") for a in args]
    done = run_lab("plan", *args, "--out", tmp_path / "out")
    assert done.returncode == 2, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and message in lines[0], done.stderr
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize(
    "key, given, values",
    [
        ("topology.rdma_rails", "1..4", (1, 2, 3, 4)),
        ("topology.rdma_rails", (1, 4), (1, 2, 3, 4)),
        ("topology.rdma_rails", "2..8:3", (2, 5, 8)),
        ("topology.rdma_rails", (2, 8, 3), (2, 5, 8)),
        ("topology.rdma_rails", "1..16/5 geometric", (1, 2, 4, 8, 16)),
        # Rounded onto each other: each value once, upward.
        ("topology.rdma_rails", "1..3/5", (1, 2, 3)),
        ("topology.roce_gbps_per_rail", "100..400:100", (100.0, 200.0, 300.0, 400.0)),
        ("topology.roce_gbps_per_rail", (100, 400, 100), (100.0, 200.0, 300.0, 400.0)),
        ("topology.roce_gbps_per_rail", "100..400/3", (100.0, 250.0, 400.0)),
        ("topology.roce_gbps_per_rail", "0.1..0.3:0.1", (0.1, 0.2, 0.3)),
    ],
)
def test_a_range_gives_the_keys_values(key, given, values):
    """--vary KEY=RANGE and plan_size's {key: range} or {key: (lo, hi[,
    step])}: one range, the same values, integers for an integer key."""
    from velmora_lab.plan import api

    vary = [driver.parse_vary(f"{key}={given}")] if isinstance(given, str) else api._vary({key: given})
    if isinstance(given, str):
        assert api._vary({key: given}) == vary
    got = driver.make_grid(vary, {}, driver.core_.InProcess().keys()).axes[0].values
    assert got == values and [type(v) for v in got] == [type(v) for v in values]


@pytest.mark.parametrize(
    "keys, whole",
    [
        (["topology.rdma_rails", "topology.storage_nodes"], False),
        (["topology.roce_gbps_per_rail"], False),
        (["topology.zfs_txg_timeout_us"], True),
        (["topology.rdma_rails", "topology.roce_hops"], True),
        # The metadata mesh's growth adds API nodes, though no description says so.
        (["topology.api_nodes"], False),
        (["topology.bulk_workers"], True),
    ],
)
def test_keys_not_known_as_capacity_are_searched_whole(keys, whole):
    vary = [driver.parse_vary(f"{k}=1..4:1") for k in keys]
    assert driver.make_grid(vary, {}, driver.core_.InProcess().keys()).whole is whole


def test_resume_runs_nothing_again(tmp_path):
    out = tmp_path / "out"
    args = ["plan", "size", FIXTURES / "fabric.json", "--vary", "topology.rdma_rails=1..8", "--design", "pcs", "--out", out, "--workers", "1"]
    first = run_lab(*args)
    assert first.returncode == 0, first.stderr
    table = (out / "plan.csv").read_text()
    # A kill that cut the last line short: the line is dropped and run again.
    (out / "plan.csv").write_text(table[:-5])
    again = run_lab(*args)
    assert again.returncode == 0, again.stderr
    assert "(1 made now" in again.stdout
    assert (out / "plan.csv").read_text() == table
    assert first.stdout.splitlines()[0] == again.stdout.splitlines()[0]
    third = run_lab(*args)
    assert "(0 made now" in third.stdout


def test_a_resumed_plan_makes_again_the_runs_of_an_edited_schedule(tmp_path):
    """Runs are stored under everything they read: an edited schedule file
    makes them again, and the answer is the fresh one."""
    scenario = json.loads((FIXTURES / "fabric.json").read_text())
    scenario["workload"]["schedule"] = {"file": "load.csv"}
    (tmp_path / "s.json").write_text(json.dumps(scenario))
    vary = {"topology.rdma_rails": (1, 8)}

    def plan(out, rps):
        (tmp_path / "load.csv").write_text(f"at_us,interactive_rps\n0,{rps}\n")
        return plan_size(tmp_path / "s.json", vary, tmp_path / out, design="pcs", workers=0)

    light = plan("out", 2000)
    heavy = plan("out", 16000)
    fresh = plan("fresh", 16000)
    assert heavy.outcome.resumed == 0 and heavy.outcome.ran > 0
    assert heavy.answer["designs"] == fresh.answer["designs"] != light.answer["designs"]


@pytest.fixture(scope="module")
def stored_plan(tmp_path_factory):
    """A plan's folder, its answer and its plan.csv's lines."""
    out = tmp_path_factory.mktemp("stored") / "out"
    result = plan_size(FIXTURES / "fabric.json", {"topology.rdma_rails": (1, 8)}, out, design="pcs", workers=0)
    return out, result.answer, (out / "plan.csv").read_bytes()


def _answer_row(table, answer):
    """The index of the answer's row among plan.csv's lines, and its cells."""
    lines = table.split(b"\n")
    header = lines[0].decode().split(",")
    rails = str(answer["designs"]["pcs"]["values"]["topology.rdma_rails"])
    for n, line in enumerate(lines[1:], 1):
        cells = line.split(b",")
        if cells and cells[header.index("topology.rdma_rails")] == rails.encode():
            return lines, header, n
    raise AssertionError("no row of the answer")


DAMAGE = [
    ("letters", "ticks", lambda cell: b"abc"),
    ("an exponent", "requests", lambda cell: b"1e3"),
    ("an empty cell", "rejected", lambda cell: b""),
    ("5000 digits", "rejected", lambda cell: b"9" * 5000),
    ("a byte that is no UTF-8", "design", lambda cell: cell + b"\xff"),
    ("a raised count over a target", "over_roce_p99_us", lambda cell: str(int(cell) + 1000).encode()),
]


@pytest.mark.parametrize("name, column, damage", DAMAGE, ids=[d[0] for d in DAMAGE])
def test_a_row_that_does_not_read_back_is_run_again(tmp_path, stored_plan, name, column, damage):
    out, answer, table = stored_plan
    shutil.copytree(out, tmp_path / "out")
    lines, header, n = _answer_row(table, answer)
    cells = lines[n].split(b",")
    cells[header.index(column)] = damage(cells[header.index(column)])
    lines[n] = b",".join(cells)
    (tmp_path / "out" / "plan.csv").write_bytes(b"\n".join(lines))
    again = plan_size(FIXTURES / "fabric.json", {"topology.rdma_rails": (1, 8)}, tmp_path / "out", design="pcs", workers=0)
    assert again.answer["designs"] == answer["designs"]
    assert again.outcome.ran == 1
    assert again.outcome.warnings == [f"{tmp_path / 'out' / 'plan.csv'}: 1 row(s) did not read back as written; their runs are made again"]
    # The damaged row is gone from the file, its run made again in its place.
    assert sorted((tmp_path / "out" / "plan.csv").read_bytes().splitlines()) == sorted(table.splitlines())


def test_a_plan_csv_without_check_values_is_made_again_whole(tmp_path, stored_plan):
    out, answer, table = stored_plan
    (tmp_path / "out").mkdir()
    rows = [line.rsplit(b",", 1)[0] for line in table.splitlines()]
    (tmp_path / "out" / "plan.csv").write_bytes(b"".join(r + b"\n" for r in rows))
    done = run_lab("plan", "size", FIXTURES / "fabric.json", "--vary", "topology.rdma_rails=1..8", "--design", "pcs", "--out", tmp_path / "out", "--workers", "1")
    assert done.returncode == 0, done.stderr
    assert done.stderr.splitlines() == [f"velmora-lab: plan: warning: {tmp_path / 'out' / 'plan.csv'}: written without check values; its {len(rows) - 1} run(s) are made again"]
    assert f"({len(rows) - 1} made now, 0 from plan.csv)" in done.stdout
    assert (tmp_path / "out" / "plan.csv").read_bytes() == table


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda p: p.mkdir(), "plan.csv: not a regular file"),
        (lambda p: p.write_bytes(b"\xff\xfe,design\n"), "plan.csv: holds another plan's runs (other columns)"),
    ],
    ids=["a folder", "a header that is no text"],
)
def test_a_plan_csv_that_cannot_be_read_is_refused_in_one_line(tmp_path, make, message):
    (tmp_path / "out").mkdir()
    make(tmp_path / "out" / "plan.csv")
    done = run_lab("plan", "size", FIXTURES / "fabric.json", "--vary", "topology.rdma_rails=1..2", "--design", "pcs", "--out", tmp_path / "out", "--workers", "1")
    assert done.returncode == 2
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and message in lines[0], done.stderr
    assert sorted(os.listdir(tmp_path / "out")) == ["plan.csv"]


def test_a_full_disk_names_plan_csv(tmp_path, monkeypatch):
    real_open = open

    class Full:
        def __init__(self, file):
            self.file = file

        def write(self, text):
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

        def __getattr__(self, name):
            return getattr(self.file, name)

    def full_open(path, mode="r", *args, **kwargs):
        file = real_open(path, mode, *args, **kwargs)
        return Full(file) if str(path).endswith("plan.csv") and "a" in mode else file

    monkeypatch.setattr(driver, "open", full_open, raising=False)
    with pytest.raises(OutputError) as e:
        plan_size(FIXTURES / "fabric.json", {"topology.rdma_rails": (1, 2)}, tmp_path / "out", design="pcs", workers=0)
    assert str(e.value) == f"{tmp_path / 'out' / 'plan.csv'}: cannot be written: No space left on device"


# The closing line's running phase: where and how long, the one thing that
# may differ with where the runs went.
PHASE = re.compile(r" in [0-9.e+-]+ s (in this process|on 1 local worker \(cluster start [0-9.e+-]+ s\))$", re.M)

# (what is planned, the status) the same in this process and on a cluster
BOTH_WAYS = [
    (["size", "fabric.json", "--vary", "topology.rdma_rails=1..8", "--vary", "topology.storage_nodes=1..4"], 0),
    (["headroom", "storage.json", "--survive", "storage_node"], 0),
    # Out of budget: the one line, and the runs made kept alike.
    (["size", "fabric.json", "--vary", "topology.rdma_rails=1..8", "--budget", "3"], 1),
]


@pytest.mark.parametrize("args, status", BOTH_WAYS, ids=["size", "headroom under a fault", "out of budget"])
def test_a_plan_in_this_process_equals_one_on_a_cluster(tmp_path, args, status):
    """--workers 0 makes every run here, --workers 1 on a local cluster of
    as many slots: the same lines, files and status, and a second time
    each resumes from the other's plan.csv."""
    args = [str(FIXTURES / a) if a.endswith(".json") else a for a in args]
    done = {w: run_lab("plan", *args, "--out", tmp_path / w, "--workers", w) for w in ("0", "1")}
    for w, d in done.items():
        assert d.returncode == status, d.stderr
    assert "in this process" in done["0"].stdout or status
    assert [PHASE.sub("", d.stdout.replace(str(tmp_path / w), "OUT")) for w, d in done.items()] == [
        PHASE.sub("", done["0"].stdout.replace(str(tmp_path / "0"), "OUT"))
    ] * 2
    assert [d.stderr.replace(str(tmp_path / w), "OUT") for w, d in done.items()] == [done["0"].stderr.replace(str(tmp_path / "0"), "OUT")] * 2
    names = sorted(os.listdir(tmp_path / "0"))
    assert names == sorted(os.listdir(tmp_path / "1"))
    for name in names:
        assert (tmp_path / "0" / name).read_bytes() == (tmp_path / "1" / name).read_bytes(), name
    if status == 0:
        swapped = {w: run_lab("plan", *args, "--out", tmp_path / w, "--workers", "1" if w == "0" else "0") for w in ("0", "1")}
        assert all("(0 made now" in d.stdout for d in swapped.values()), swapped


@pytest.mark.parametrize(
    "cluster_seconds, where",
    [(None, "in this process"), (0.0, "on 2 local workers")],
    ids=["small work stays here", "work a cluster pays for starts one"],
)
def test_where_a_plan_runs_when_left_to_the_lab(tmp_path, monkeypatch, cluster_seconds, where):
    """Left to the lab, the plan's estimated work against what a local
    cluster costs to start decides; the answer is the same either way."""
    from velmora_lab.cluster import settings

    monkeypatch.setattr(settings, "default_workers", lambda: 2)
    if cluster_seconds is not None:
        monkeypatch.setattr(settings, "LOCAL_CLUSTER_SECONDS", cluster_seconds)
    result = plan_size(FIXTURES / "fabric.json", {"topology.rdma_rails": (1, 8)}, tmp_path / "out", design="pcs")
    assert result.outcome.where.startswith(where)
    here = plan_size(FIXTURES / "fabric.json", {"topology.rdma_rails": (1, 8)}, tmp_path / "here", design="pcs", workers=0)
    assert result.answer["designs"]["pcs"]["values"] == here.answer["designs"]["pcs"]["values"]


def test_a_headroom_kept_in_this_process_bisects_as_the_cluster_would(tmp_path, monkeypatch):
    """A headroom round of one design takes as many multipliers as there
    are workers, so the bisection's path and answer depend on it: kept in
    this process, the rounds are those of the local cluster the lab did not
    start."""
    from velmora_lab.cluster import settings

    monkeypatch.setattr(settings, "default_workers", lambda: 2)
    here = plan_headroom(FIXTURES / "fabric.json", tmp_path / "here", design="usm")
    assert here.outcome.where.startswith("in this process")
    there = plan_headroom(FIXTURES / "fabric.json", tmp_path / "there", workers=2, design="usm")
    assert there.outcome.where.startswith("on 2 local workers")
    assert (tmp_path / "here" / "plan.csv").read_bytes() == (tmp_path / "there" / "plan.csv").read_bytes()
    assert here.answer["designs"] == there.answer["designs"]


def _interruptible():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


@pytest.mark.parametrize("workers", ["2", "0"], ids=["on a local cluster", "in this process"])
def test_ctrl_c_is_one_line_and_keeps_the_runs(tmp_path, workers):
    out = tmp_path / "out"
    slow = json.loads((FIXTURES / "fabric.json").read_text())
    slow["duration_us"] = 200_000_000
    (tmp_path / "slow.json").write_text(json.dumps(slow))
    cmd = [str(LAB), "plan", "size", str(tmp_path / "slow.json"), "--vary", "topology.rdma_rails=1..16", "--vary", "topology.storage_nodes=1..16", "--out", str(out), "--workers", workers]
    lab = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True, preexec_fn=_interruptible)
    try:
        deadline = time.monotonic() + 120
        while not ((out / "plan.csv").exists() and len((out / "plan.csv").read_text().splitlines()) > 1):
            assert time.monotonic() < deadline and lab.poll() is None, "no run came back"
            time.sleep(0.05)
    finally:
        os.killpg(lab.pid, signal.SIGINT)
        _, err = lab.communicate(timeout=60)
    assert lab.returncode == 130
    assert err.splitlines() == ["velmora-lab: plan interrupted; plan.csv keeps the runs done: run the same command again to resume"]
    assert not (out / "plan.json").exists()


@pytest.fixture
def cluster(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("unshare -m (a mount namespace) is not allowed here")
    cluster = Cluster(tmp_path, out)
    try:
        cluster.wait_for_workers(2)
        yield cluster, out
    finally:
        cluster.close()


def test_a_plan_on_a_separately_started_cluster(tmp_path, cluster):
    cluster, out = cluster
    vary = ["--vary", "topology.metadata_domains=1..8", "--vary", "topology.storage_nodes=1..4"]
    done = run_lab("plan", "size", FIXTURES / "metadata.json", *vary, "--out", out / "plan", "--scheduler", cluster.address)
    # The workers cannot write the output folder: only this process does.
    assert done.returncode == 0, done.stderr
    local = run_lab("plan", "size", FIXTURES / "metadata.json", *vary, "--out", tmp_path / "local", "--workers", "1")
    assert done.stdout.splitlines()[:2] == local.stdout.splitlines()[:2]
    # The answer and its proof; the runs made depend on the workers (a round holds one point per worker).
    fields = ("values", "cost", "binding", "margins", "meets")
    answers = [json.loads(p.read_text())["designs"] for p in (out / "plan" / "plan.json", tmp_path / "local" / "plan.json")]
    assert [{d: {f: a[d][f] for f in fields} for d in a} for a in answers] == [{d: {f: answers[1][d][f] for f in fields} for d in answers[1]}] * 2


def test_a_scheduler_left_without_workers_is_one_line(tmp_path, cluster):
    """Workers of an existing scheduler are the user's: with none left, the
    plan says so after the connect timeout instead of waiting for ever."""
    cluster, out = cluster
    for worker in cluster.workers:
        cluster.kill(worker)
    done = run_lab(
        "plan", "size", FIXTURES / "metadata.json", "--vary", "topology.metadata_domains=1..8",
        "--out", out / "plan", "--scheduler", cluster.address, "--connect-timeout", "2",
    )
    assert done.returncode == 2, done.stderr
    assert done.stderr.splitlines() == [
        f"velmora-lab: the Dask scheduler {cluster.address} has had no worker for 2 s; plan.csv keeps the runs done: "
        "start workers and run the same command again to resume"
    ]
    assert not (out / "plan" / "plan.json").exists()
