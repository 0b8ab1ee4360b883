"""A run directory whose files do not belong together is one error naming the
file and what disagrees, for compare and for trace alike."""

import json
import shutil

import pytest

from conftest import GOLDEN
from velmora_lab import cli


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
    ("extra field in a row", _edit_lines("timeline.csv", _extra_field_in_row(10)), "timeline.csv:11", "23 fields, expected 22"),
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


def test_every_golden_run_belongs_together(tmp_path, capsys):
    """No false alarm on what velmora writes, odd runs included, nor on the
    scenario the run was made of beside it."""
    for files in sorted(GOLDEN.glob("*/expect/files")):
        if (files / "timeline.csv").exists():
            assert cli.main(["trace", str(files), "--out", str(tmp_path / "t.json"), "--detail", "slices"]) == 0, capsys.readouterr().err
    run_dir = shutil.copytree(GOLDEN / "short-pcs" / "expect" / "files", tmp_path / "with-scenario")
    shutil.copy(GOLDEN / "short-pcs" / "scenario.json", run_dir / "scenario.json")
    assert cli.main(["trace", str(run_dir), "--out", str(tmp_path / "t.json"), "--detail", "counters"]) == 0, capsys.readouterr().err
