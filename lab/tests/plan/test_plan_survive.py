"""velmora-lab plan --survive: the answer under faults against a brute-force
grid where a configuration meets when it meets under every fault, the
binding fault, headroom under a fault, the fault arguments it refuses, and
resuming a plan whose runs differ only by their fault."""

import csv
import itertools
import json

import pytest

from conftest import run_lab
from test_plan_command import FIXTURES, _judge
from velmora_lab import plan_headroom, plan_size
from velmora_lab.judge import settle_of
from velmora_lab.plan import driver
from velmora_lab.scenario.ranges import Range

SCENARIO = FIXTURES / "survive.json"
VARY = {"topology.storage_nodes": (1, 6), "topology.rdma_rails": (1, 3)}


def _brute(vary, design, survive):
    """The full grid, each point run under each fault (striking at the
    settle time, to the end): least cost among the points that meet under
    every one."""
    grid = driver.make_grid([driver.Vary(k, Range(*r)) for k, r in vary.items()], {}, {k: {"kind": "integer"} for k in vary})
    doc = driver.base_document(SCENARIO)
    settle = settle_of(doc["duration_us"])
    faults = driver.check_survive([f for text in survive for f in driver.parse_survive(text)], doc) or [None]
    keys = list(vary)
    meeting = []
    for index in itertools.product(*(range(len(a.values)) for a in grid.axes)):
        base = driver.with_values(doc, design, keys, grid.values(index))
        if all(_judge(driver.with_fault(base, f, settle), design, settle).meets for f in faults):
            meeting.append(index)
    best = min(meeting, key=grid.order) if meeting else None
    return dict(zip(keys, grid.values(best))) if best else None


SURVIVE_CASES = [
    # name, --survive, the faults as the outputs name them, the one expected to bind storage_nodes
    ("storage node", ["storage_node"], ["storage_node:1"], "storage_node:1"),
    ("two storage nodes", ["storage_node:2"], ["storage_node:2"], "storage_node:2"),
    ("the worse of two", ["storage_speed:0.9,storage_node:2"], ["storage_speed:0.9", "storage_node:2"], "storage_node:2"),
]


@pytest.fixture(scope="module")
def without_faults(tmp_path_factory):
    return plan_size(SCENARIO, VARY, tmp_path_factory.mktemp("plain") / "out", design="pcs", workers=0)


@pytest.mark.parametrize("name, survive, labels, binding", SURVIVE_CASES, ids=[c[0] for c in SURVIVE_CASES])
def test_size_under_faults_equals_a_brute_force_grid(tmp_path, without_faults, name, survive, labels, binding):
    result = plan_size(SCENARIO, VARY, tmp_path / "out", design="pcs", workers=0, survive=survive)
    answer = json.loads((tmp_path / "out" / "plan.json").read_text())
    got = answer["designs"]["pcs"]
    assert got["values"] == _brute(VARY, "pcs", survive)
    assert got["values"]["topology.storage_nodes"] > without_faults.values("pcs")["topology.storage_nodes"]
    assert got["binding_fault"]["topology.storage_nodes"] == binding
    assert got["binding"]["topology.storage_nodes"] == "txg_lag_us"
    assert answer["survive"] == labels
    rows = list(csv.DictReader(open(tmp_path / "out" / "plan.csv")))
    assert len(rows) == answer["runs"] == len(result.runs)
    # One run per point and fault: each point judged appears under every fault.
    faults = {r["fault"] for r in rows}
    assert faults == set(labels)
    points = {(r["topology.storage_nodes"], r["topology.rdma_rails"]) for r in rows}
    assert len(rows) == len(points) * len(faults)
    md = (tmp_path / "out" / "plan.md").read_text().splitlines()
    assert binding in next(line for line in md if line.startswith("- **pcs**")).split("binding fault ")[1]
    assert next(line for line in md if line.startswith("| topology.storage_nodes |")).endswith(f"under {binding} |")


def test_without_faults_the_outputs_name_none(without_faults):
    assert "survive" not in without_faults.answer
    assert "binding_fault" not in without_faults.answer["designs"]["pcs"]
    assert "fault" not in without_faults.runs.columns


def test_headroom_under_a_fault_is_lower_and_named(tmp_path):
    # Only the storage targets bind in this scenario: a rail lost changes nothing.
    scenario = FIXTURES / "storage.json"
    plain = plan_headroom(scenario, tmp_path / "plain", design="pcs", workers=0)
    faulted = plan_headroom(scenario, tmp_path / "faulted", design="pcs", workers=0, survive=["rdma_rail", "storage_node:2"])
    m = faulted.multiplier("pcs")
    assert 0 < m < plain.multiplier("pcs")
    got = faulted.answer["designs"]["pcs"]
    assert got["binding_fault"] == "storage_node:2"
    # The multiplier meets under the fault and the one just above breaks under it.
    doc = driver.base_document(scenario)
    resolved = {k: r.value for k, r in driver.core_.InProcess().resolve(doc).items()}
    settle = faulted.answer["settle_us"]
    fault = driver.Survive("storage_node", count=2)
    for multiplier, meets in ((m, True), (got["above"], False)):
        run = driver.with_fault(driver.with_load(doc, "pcs", multiplier, resolved, set()), fault, settle)
        assert _judge(run, "pcs", settle).meets is meets


@pytest.mark.parametrize(
    "survive, message",
    [
        ("storage_nodes", "--survive storage_nodes: not a fault kind"),
        ("storage_node:0", "--survive storage_node:0: the units lost are a whole number of 1 or more"),
        ("storage_node:1.5", "--survive storage_node:1.5: the units lost are a whole number of 1 or more"),
        ("storage_node:-1", "--survive storage_node:-1: the units lost"),
        ("storage_node:²", "--survive storage_node:²: the units lost"),
        ("storage_node:", "give KIND[:N]"),
        ("rail_speed", "--survive rail_speed: a speed takes its factor"),
        ("rail_speed:1.5", "--survive rail_speed:1.5: a speed takes its factor"),
        ("rail_speed:0", "--survive rail_speed:0: a speed takes its factor"),
        ("gpu_speed:nan", "--survive gpu_speed:nan: a speed takes its factor"),
        ("storage_node,storage_node:1", "--survive storage_node:1: given twice"),
        ("rdma_rail:99999999999999999999", "--survive rdma_rail:99999999999999999999: an integer outside the signed 64-bit range"),
    ],
)
@pytest.mark.parametrize("mode", ["size", "headroom"])
def test_fault_arguments_refused_in_one_line_with_nothing_created(tmp_path, mode, survive, message):
    vary = ["--vary", "topology.storage_nodes=1..4"] if mode == "size" else []
    done = run_lab("plan", mode, SCENARIO, *vary, "--survive", survive, "--out", tmp_path / "out")
    assert done.returncode == 2, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and message in lines[0], done.stderr
    assert not (tmp_path / "out").exists()


def test_resume_tells_the_faults_apart(tmp_path):
    out = tmp_path / "out"
    base = ["plan", "size", SCENARIO, "--vary", "topology.storage_nodes=1..6", "--vary", "topology.rdma_rails=3..4", "--design", "pcs", "--out", out, "--workers", "1"]
    first = run_lab(*base, "--survive", "storage_node")
    assert first.returncode == 0, first.stderr
    assert "binding fault storage_node:1" in first.stdout.splitlines()[0]
    table = (out / "plan.csv").read_text()
    (out / "plan.csv").write_text(table[:-5])
    again = run_lab(*base, "--survive", "storage_node")
    assert again.returncode == 0, again.stderr
    assert "(1 made now" in again.stdout
    assert (out / "plan.csv").read_text() == table
    # A second fault: the first fault's runs are read back, not made again;
    # the same points under the new fault are new runs.
    before = len(table.splitlines()) - 1
    both = run_lab(*base, "--survive", "storage_node,storage_speed:0.5")
    assert both.returncode == 0, both.stderr
    rows = list(csv.DictReader(open(out / "plan.csv")))
    assert f"({len(rows) - before} made now" in both.stdout
    runs = [(r["fault"], r["topology.storage_nodes"], r["topology.rdma_rails"]) for r in rows]
    assert len(set(runs)) == len(runs)
    assert {r["fault"] for r in rows[before:]} >= {"storage_speed:0.5"}
    # The same points without a fault are another plan's runs.
    plain = run_lab(*base)
    assert plain.returncode == 2 and "holds another plan's runs" in plain.stderr, plain.stderr


def test_nothing_in_range_meets_under_a_fault_and_the_fault_is_named(tmp_path):
    # Two storage nodes meet without a fault (see the cases above) but not with one lost;
    # six rails hold with one lost.
    vary = {"topology.storage_nodes": (1, 2), "topology.rdma_rails": (6, 6)}
    result = plan_size(SCENARIO, vary, tmp_path / "out", design="pcs", workers=0, survive=["rdma_rail", "storage_node"])
    got = result.answer["designs"]["pcs"]
    assert _brute(vary, "pcs", ["rdma_rail", "storage_node"]) is None
    assert got["meets"] is False and got["values"] is None
    assert got["failing_fault"] == "storage_node:1"
    assert "txg_lag_us" in got["failing_at_upper_ends"]
    assert "breaks under storage_node:1" in (tmp_path / "out" / "plan.md").read_text()
