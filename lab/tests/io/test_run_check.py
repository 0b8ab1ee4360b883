"""A run directory whose files do not belong together is one error naming the
file and what disagrees, for compare and for trace alike."""

import json
import os
import shutil

import pytest

from conftest import GOLDEN
from velmora_lab import cli
from velmora_lab.core import find_program, run_program


def _edit_lines(name, change):
    def damage(run_dir):
        path = run_dir / name
        path.write_text(change(path.read_text()))

    return damage


def _edit_summary(change):
    def damage(run_dir):
        path = run_dir / "summary.json"
        doc = json.loads(path.read_text())
        change(doc)
        path.write_text(json.dumps(doc))

    return damage


def _drop_last_rows(n):
    return lambda text: "".join(text.splitlines(keepends=True)[:-n])


def _cut_mid_row(text):
    return text[: len(text) - 20]


def _set(path, value):
    def change(doc):
        *parents, key = path.split(".")
        for p in parents:
            doc = doc[p]
        doc[key] = value

    return change


def _other_summary(run_dir):
    shutil.copy(GOLDEN / "short-usm" / "expect" / "files" / "summary.json", run_dir / "summary.json")


def _extra_field_in_row(row):
    def change(text):
        lines = text.splitlines(keepends=True)
        lines[row] = lines[row].replace("\n", ",1\n")
        return "".join(lines)

    return change


def _scenario(doc):
    return lambda run_dir: (run_dir / "scenario.json").write_text(json.dumps(doc))


def _from_other(case, name):
    def damage(run_dir):
        shutil.copy(GOLDEN / case / "expect" / "files" / name, run_dir / name)

    return damage


def _fifo(name):
    def damage(run_dir):
        (run_dir / name).unlink(missing_ok=True)
        os.mkfifo(run_dir / name)

    return damage


def _link_to(name, target):
    def damage(run_dir):
        (run_dir / name).unlink()
        (run_dir / name).symlink_to(target)

    return damage


def _events_of_seed(seed):
    """The short run's events of another seed, made by the program."""

    def damage(run_dir):
        other = run_dir.parent / f"seed-{seed}"
        other.mkdir()
        (other / "scenario.json").write_text(json.dumps({"name": "short", "duration_us": 50000, "seed": seed}))
        done = run_program(find_program(), "pcs", "--scenario", other / "scenario.json", "--out", other / "run")
        assert done.returncode == 0, done.stderr
        shutil.copy(other / "run" / "sst_events.csv", run_dir / "sst_events.csv")

    return damage


def _swap_arrivals(text):
    # The ticks at 1000 µs and 2000 µs draw 3 and 2 requests.
    a, b = ",1000,workload,scheduler,WorkloadArrival,3,", ",2000,workload,scheduler,WorkloadArrival,2,"
    assert a in text and b in text
    return text.replace(a, a.replace(",3,", ",2,")).replace(b, b.replace(",2,", ",3,"))


def _header_only(name):
    return _edit_lines(name, lambda t: t.splitlines(keepends=True)[0])


# name, damage to a copy of the short-pcs run, file named, what the line says
DAMAGES = [
    ("missing gpu_kernels", lambda d: (d / "gpu_kernels.csv").unlink(), "gpu_kernels.csv", "file is missing"),
    ("timeline cut at a line", _edit_lines("timeline.csv", _drop_last_rows(2)), "timeline.csv", "49 ticks, but summary.json's duration_us 50000 and tick_us 1000 make 51"),
    ("timeline cut mid-row", _edit_lines("timeline.csv", _cut_mid_row), "timeline.csv", "last line has no line feed"),
    ("events cut mid-row", _edit_lines("sst_events.csv", _cut_mid_row), "sst_events.csv", "last line has no line feed"),
    ("kernels cut mid-row at a line feed", _edit_lines("gpu_kernels.csv", lambda t: _cut_mid_row(t) + "\n"), "gpu_kernels.csv", "last line: 14 fields, expected 15"),
    # compare meets the timeline first, trace the fabric batches: either names its file.
    ("another run's summary", _other_summary, ".csv", "does not belong with summary.json"),
    ("a total disagrees", _edit_summary(_set("requests_total", 77)), "timeline.csv", "requests adds up to 76, but summary.json has requests_total 77"),
    ("final topology disagrees", _edit_summary(_set("final_topology.rdma_rails", 2)), "timeline.csv", "last row has rdma_rails 3, but summary.json has final_topology.rdma_rails 2"),
    ("packets cut at a line", _edit_lines("rdma_packets.csv", _drop_last_rows(1)), "rdma_packets.csv", "packet_count adds up to"),
    ("decision left out", _edit_lines("scaling_decisions.csv", _drop_last_rows(1)), "scaling_decisions.csv", "0 rows, but summary.json has scaling_actions 1"),
    ("extra header column", _edit_lines("rdma_packets.csv", lambda t: t.replace("retransmits\n", "retransmits,extra\n", 1)), "rdma_packets.csv", "header is"),
    # compare keeps the scenario each design ran beside its run: one of another run is refused.
    ("scenario of another seed", _scenario({"name": "short", "duration_us": 50000, "seed": 7}), "scenario.json", "seed is 7, but summary.json has seed 42"),
    ("scenario of another design", _scenario({"name": "short", "system": "usm", "duration_us": 50000}), "scenario.json", "system is 'usm', but summary.json has system 'pcs'"),
    ("scenario of another length", _scenario({"name": "short", "duration_us": 60000}), "scenario.json", "duration_us is 60000"),
    ("decisions of a longer run", _from_other("overload-both-pcs", "scaling_decisions.csv"), "scaling_decisions.csv", "is outside the run's ticks (0 to 50000)"),
    ("decisions whose chain breaks", _edit_lines("scaling_decisions.csv", lambda t: t + t.splitlines(keepends=True)[1]), "scaling_decisions.csv", "row 2 starts network from 'rails=2 gbps_per_rail=200.0 mtu=9000', but the decision before it left 'rails=3"),
    ("decisions leave another topology", _edit_lines("scaling_decisions.csv", lambda t: t.replace(",network,", ",storage,").replace("rails=3 gbps_per_rail=230.0 mtu=9000", "storage_nodes=9")), "scaling_decisions.csv", "the last storage decision leaves storage_nodes=9, but summary.json has final_topology.storage_nodes 8"),
    ("a NUL byte in a timeline count", _edit_lines("timeline.csv", lambda t: t.replace("\n1000,", "\n1000\0,", 1)), "timeline.csv:3", "a NUL byte in the line"),
    ("extra field in a row", _edit_lines("timeline.csv", _extra_field_in_row(10)), "timeline.csv:11", "23 fields, expected 22"),
    # Each tick's WorkloadArrival event counts the tick's requests.
    ("events of another seed", _events_of_seed(7), "sst_events.csv", "the WorkloadArrival events count 77 requests, but timeline.csv's requests add up to 76"),
    ("arrivals moved to other ticks", _edit_lines("sst_events.csv", _swap_arrivals), "sst_events.csv", "the WorkloadArrival events count the requests of other ticks"),
    # A pipe would wait for a writer forever, /dev/zero never end.
    ("timeline is a FIFO", _fifo("timeline.csv"), "timeline.csv", "is not a regular file"),
    ("timeline links to /dev/zero", _link_to("timeline.csv", "/dev/zero"), "timeline.csv", "is not a regular file"),
    ("decisions are a FIFO", _fifo("scaling_decisions.csv"), "scaling_decisions.csv", "is not a regular file"),
    ("scenario is a FIFO", _fifo("scenario.json"), "scenario.json", "is not a regular file"),
]  # fmt: skip


@pytest.mark.parametrize("name,damage,file,words", DAMAGES, ids=[d[0] for d in DAMAGES])
def test_files_that_do_not_belong_together(golden_copy, tmp_path, capsys, name, damage, file, words):
    run_dir = golden_copy("short-pcs")
    damage(run_dir)
    for argv in (
        ["compare", str(run_dir), str(run_dir), "--out", str(tmp_path / "report")],
        ["trace", str(run_dir), "--out", str(tmp_path / "t.json")],
    ):
        assert cli.main(argv) == 1, argv
        (line,) = capsys.readouterr().err.splitlines()
        assert line.startswith(f"velmora-lab: {run_dir}/") and file in line and words in line, (argv, line)
    assert not (tmp_path / "t.json").exists() and not (tmp_path / "report" / "report.html").exists()


# Files only trace reads (compare reads the timeline, fabric batches and
# decisions): damage that the rows themselves show. short-pcs against runs of
# another design, seed or length.
TRACE_DAMAGES = [
    ("kernels numbered otherwise", _edit_lines("gpu_kernels.csv", lambda t: t.replace("\n1000,2,", "\n1000,3,", 1)), "gpu_kernels.csv", "row 2 has kernel_id 3, but the ids count from 1"),
    ("kernels of a longer run", _from_other("txg-timeout", "gpu_kernels.csv"), "gpu_kernels.csv", "is outside the run's ticks (0 to 50000)"),
    ("kernels reduced to the header", _header_only("gpu_kernels.csv"), "gpu_kernels.csv", "no kernels, but summary.json has gpu_kernel_p99_us"),
    ("events of the other design", _from_other("short-usm", "sst_events.csv"), "sst_events.csv", "WorkloadArrival events of 'usm'; summary.json says 'pcs'"),
    ("events of a longer run", _from_other("overload-both-pcs", "sst_events.csv"), "sst_events.csv", "151 WorkloadArrival events, but the run has 51 ticks"),
    ("events cut at a line", _edit_lines("sst_events.csv", _drop_last_rows(2)), "openzfs_txg.csv", "5 rows, but sst_events.csv has 3 ZfsTxgStateTransition events"),
    ("events reduced to the header", _header_only("sst_events.csv"), "sst_events.csv", "0 WorkloadArrival events, but the run has 51 ticks"),
    ("transaction groups cut at a line", _edit_lines("openzfs_txg.csv", _drop_last_rows(1)), "openzfs_txg.csv", "4 rows, but sst_events.csv has 5"),
    ("transaction groups of a shorter run", _from_other("seed-min", "openzfs_txg.csv"), "openzfs_txg.csv", "row 2 is at 11000 µs, but its ZfsTxgStateTransition event in sst_events.csv at 51000 µs"),
    ("components of the other design", _from_other("short-usm", "sst_components.csv"), "sst_components.csv", "the components are not the pcs design's 8"),
    ("components cut at a line", _edit_lines("sst_components.csv", _drop_last_rows(1)), "sst_components.csv", "the components are not the pcs design's 8"),
    ("decisions of the other design", _edit_lines("scaling_decisions.csv", lambda t: t.replace(",pcs,", ",usm,")), "scaling_decisions.csv", "system is 'usm' in some rows"),
    ("a NUL byte in a number", _edit_lines("gpu_kernels.csv", lambda t: t.replace("\n1000,2,", "\n1000,2\0 0,", 1)), "gpu_kernels.csv:3", "a NUL byte in the line"),
]  # fmt: skip


@pytest.mark.parametrize("name,damage,file,words", TRACE_DAMAGES, ids=[d[0] for d in TRACE_DAMAGES])
def test_trace_files_that_do_not_belong_together(golden_copy, tmp_path, capsys, name, damage, file, words):
    run_dir = golden_copy("short-pcs")
    damage(run_dir)
    assert cli.main(["trace", str(run_dir), "--out", str(tmp_path / "t.json")]) == 1
    (line,) = capsys.readouterr().err.splitlines()
    assert line.startswith(f"velmora-lab: {run_dir}/{file}") and words in line, line
    assert not (tmp_path / "t.json").exists()


def test_every_golden_run_belongs_together(tmp_path, capsys):
    """No false alarm on what velmora writes, odd runs included, nor on the
    scenario the run was made of beside it."""
    for files in sorted(GOLDEN.glob("*/expect/files")):
        if (files / "timeline.csv").exists():
            assert cli.main(["trace", str(files), "--out", str(tmp_path / "t.json"), "--detail", "slices"]) == 0, capsys.readouterr().err
    run_dir = shutil.copytree(GOLDEN / "short-pcs" / "expect" / "files", tmp_path / "with-scenario")
    shutil.copy(GOLDEN / "short-pcs" / "scenario.json", run_dir / "scenario.json")
    assert cli.main(["trace", str(run_dir), "--out", str(tmp_path / "t.json"), "--detail", "counters"]) == 0, capsys.readouterr().err


# A short overloaded run that scales every dimension, with one fault of a
# kind struck between two decisions and repaired before the next, and one
# struck after the last decision that lasts to the end.
FAULTED_SCENARIO = {
    "name": "faulted stress",
    "duration_us": 200000,
    "seed": 7,
    "workload": {"interactive_rps": 90000, "metadata_ops_rps": 1500000, "bulk_write_mbps": 600000},
    "policy": {"scale_cooldown_us": 30000, "target_txg_lag_us": 100000, "target_metadata_p99_us": "2000"},
}
FAULT_KINDS = ["rdma_rail", "gpu_node", "storage_node", "metadata_shard", "api_node", "sync_thread", "dpu_path", "rail_speed", "storage_speed", "gpu_speed"]


def _faulted_runs(program, folder, what):
    """Both designs' runs of the scenario with `what` faults, by the program."""
    amount = {"factor": 0.5} if what.endswith("_speed") else {"count": 1}
    doc = dict(FAULTED_SCENARIO, faults=[{"at_us": 135000, "what": what, "for_us": 30000, **amount}, {"at_us": 185000, "what": what, **amount}])
    (folder / "scenario.json").write_text(json.dumps(doc))
    runs = []
    for design in ("pcs", "usm"):
        done = run_program(program, design, "--scenario", folder / "scenario.json", "--out", folder / design)
        assert done.returncode == 0, done.stderr
        runs.append(folder / design)
    return runs


@pytest.mark.parametrize("what", FAULT_KINDS)
def test_runs_with_faults_belong_together(program, tmp_path, capsys, what):
    """A fault changes the topology between two scaling decisions, or after
    the last: the decisions' chain and the final topology run through it,
    whether the events are read (compare, a whole trace) or not (a trace of
    counters)."""
    pcs, usm = _faulted_runs(program, tmp_path, what)
    assert cli.main(["compare", str(pcs), str(usm), "--out", str(tmp_path / "report")]) == 0, capsys.readouterr().err
    for run_dir in (pcs, usm):
        for detail in ("all", "counters"):
            argv = ["trace", str(run_dir), "--out", str(tmp_path / "t.json"), "--detail", detail]
            assert cli.main(argv) == 0, (argv, capsys.readouterr().err)


# Files of the faulted runs swapped in where they do not belong: name, the
# fault, damage to a copy of the usm run given the folder of both runs,
# file named, what the line says.
FAULTED_DAMAGES = [
    # The storage decision after the fault starts from one node fewer than
    # the one before it left, with no fault in the events to take it.
    ("decisions beside the events of a run without the fault", "storage_node", lambda d, runs: _events_without_faults(d), "scaling_decisions.csv", "starts storage from 'storage_nodes=8"),
    ("decisions beside the events of a run without the repair", "api_node", lambda d, runs: _events_without_repairs(d), "scaling_decisions.csv", "starts metadata from"),
]  # fmt: skip


def _events_without_faults(run_dir):
    path = run_dir / "sst_events.csv"
    lines = path.read_text().splitlines(keepends=True)
    path.write_text("".join(line.replace(",Fault,", ",ScaleEvaluate,").replace(",Repair,", ",ScaleEvaluate,") for line in lines))


def _events_without_repairs(run_dir):
    path = run_dir / "sst_events.csv"
    path.write_text(path.read_text().replace(",Repair,", ",ScaleEvaluate,"))


@pytest.mark.parametrize("name,what,damage,file,words", FAULTED_DAMAGES, ids=[d[0] for d in FAULTED_DAMAGES])
def test_faulted_files_that_do_not_belong_together(program, tmp_path, capsys, name, what, damage, file, words):
    pcs, usm = _faulted_runs(program, tmp_path, what)
    damage(usm, tmp_path)
    for argv in (
        ["compare", str(pcs), str(usm), "--out", str(tmp_path / "report")],
        ["trace", str(usm), "--out", str(tmp_path / "t.json")],
    ):
        assert cli.main(argv) == 1, argv
        (line,) = capsys.readouterr().err.splitlines()
        assert line.startswith(f"velmora-lab: {usm}/{file}") and words in line, (argv, line)
    assert not (tmp_path / "t.json").exists() and not (tmp_path / "report" / "report.html").exists()
