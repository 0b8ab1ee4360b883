import csv
import json

import pandas as pd
import pytest

from conftest import GOLDEN
from velmora_lab import RunFormatError, load_run
from velmora_lab.io import outputs

GOLDEN_RUNS = sorted(p.parents[2].name for p in GOLDEN.glob("*/expect/files/summary.json"))

DTYPES = {"int": "int64", "optint": "Int64", "float": "float64", "cat": "category", "str": "object"}


@pytest.mark.parametrize("case", GOLDEN_RUNS)
def test_every_golden_run_loads_with_its_rows_and_types(case):
    files = GOLDEN / case / "expect" / "files"
    run = load_run(files)
    for table in outputs.TABLES:
        with open(files / table.file, newline="") as f:
            rows = list(csv.reader(f))
        df = run[table.key]
        assert rows[0] == list(df.columns)
        assert len(df) == len(rows) - 1
        assert {c: str(t) for c, t in df.dtypes.items()} == {c.name: DTYPES[c.kind] for c in table.columns}
    assert run.summary == json.loads((files / "summary.json").read_text())


def test_values_read_exactly(golden_copy):
    run = load_run(golden_copy("short-pcs"))
    assert run.timeline["txg_dirty_mb"][0] == 1.072884
    assert run.timeline.attrs["units"]["txg_dirty_mb"] == "MiB"
    txg = run.openzfs_txg
    assert txg["quiesce_us"].isna()[0] and txg["quiesce_us"][1] == 51000
    assert run.summary["final_topology"]["roce_gbps_per_rail"] == 229.99999999999997
    # A syncing group whose sync never ends is written with the largest
    # 64-bit integer; it must not come back rounded through a double.
    no_dpu = load_run(GOLDEN / "txg-no-dpu" / "expect" / "files", tables=["openzfs_txg"])
    assert no_dpu.openzfs_txg["sync_done_us"].max() == 2**63 - 1


def test_column_reference_names_every_file_and_column_a_run_writes():
    # The reference is the lab's copy of the program's output table (which
    # docs/output.md shows): it must name each file a run writes, with that
    # file's header, or a file or column the program adds goes unread.
    reference = {t.file: t.names for t in outputs.TABLES}
    for case in GOLDEN_RUNS:
        files = GOLDEN / case / "expect" / "files"
        written = {}
        for path in sorted(files.glob("*.csv")):
            with open(path, newline="") as f:
                written[path.name] = next(csv.reader(f))
        assert written == reference, case


IDENTIFIERS = {"batch_id", "kernel_id", "event_id", "txg_id", "qp", "psn_start"}


@pytest.mark.parametrize("table", outputs.TABLES, ids=lambda t: t.key)
def test_units_follow_the_column_names(table):
    for c in table.columns:
        if c.name.endswith("_us"):
            assert c.unit == "µs", c.name
        if c.name.endswith("_mb"):
            assert c.unit == "MiB", c.name
        if "_gbps" in c.name:
            assert c.unit == "Gbit/s", c.name
        if "bytes" in c.name or c.name == "mtu":
            # The events' `bytes` is a count for the events that move no data.
            assert c.unit == ("bytes or a count" if table.key == "sst_events" else "bytes"), c.name
        if c.name.endswith(("util", "utilization", "occupancy")):
            assert c.unit == outputs.FRACTION, c.name
        if c.kind in ("int", "float", "optint") and c.name not in IDENTIFIERS:
            assert c.unit, f"{table.file}: {c.name} has no unit"


def _edit_line(path, lineno, edit):
    lines = path.read_text().split("\n")
    lines[lineno - 1] = edit(lines[lineno - 1])
    path.write_text("\n".join(lines))


def _set_field(index, value):
    def edit(line):
        fields = line.split(",")
        fields[index] = value
        return ",".join(fields)

    return edit


MALFORMED = [
    # file, line to edit, edit, line reported, words in the message
    ("timeline.csv", 4, _set_field(2, "abc"), 4, ["'requests'", "'abc'", "not an integer"]),
    ("timeline.csv", 6, _set_field(6, "1.2.3"), 6, ["'roce_util'", "not a number"]),
    ("timeline.csv", 3, _set_field(0, ""), 3, ["'time_us'"]),
    ("rdma_packets.csv", 5, lambda s: s.rsplit(",", 1)[0], 5, ["20 fields, expected 21"]),
    ("gpu_kernels.csv", 2, lambda s: s + ",7", 2, ["16 fields, expected 15"]),
    ("openzfs_txg.csv", 3, _set_field(7, "soon"), 3, ["'quiesce_us'", "not an integer"]),
    ("openzfs_txg.csv", 1, lambda s: s.replace("txg_id", "txg"), 1, ["header is"]),
    # velmora never quotes a field: a double quote is a character, and a
    # comma after one still ends a field.
    ("sst_events.csv", 9, lambda s: s + ',"open', 9, ["8 fields, expected 7"]),
    ("timeline.csv", 5, _set_field(2, '"5"'), 5, ["'requests'", "'\"5\"'", "not an integer"]),
    ("sst_events.csv", 7, lambda s: "", 7, ["1 fields, expected 7"]),
    ("scaling_decisions.csv", 2, _set_field(0, "99999999999999999999"), 2, ["64-bit"]),
]


@pytest.mark.parametrize("file,lineno,edit,reported,words", MALFORMED)
def test_malformed_file_names_file_and_line(golden_copy, file, lineno, edit, reported, words):
    run_dir = golden_copy("short-pcs")
    _edit_line(run_dir / file, lineno, edit)
    with pytest.raises(RunFormatError) as err:
        load_run(run_dir)
    assert err.value.path == str(run_dir / file)
    assert err.value.line == reported
    assert str(err.value).startswith(f"{run_dir / file}:{reported}: ")
    for w in words:
        assert w in err.value.message


def test_cut_short_file_is_reported_at_its_last_line(golden_copy):
    run_dir = golden_copy("short-pcs")
    path = run_dir / "timeline.csv"
    data = path.read_bytes()
    path.write_bytes(data[: len(data) - 40])
    with pytest.raises(RunFormatError) as err:
        load_run(run_dir)
    assert err.value.line == data[: len(data) - 40].count(b"\n") + 1


@pytest.mark.parametrize(
    "edit,words",
    [
        (lambda s: None, ["file is missing"]),
        (lambda s: s[:-10], ["invalid JSON"]),
        (lambda s: s.replace('"rejected_total":0', '"rejected_total":"0"'), ["'rejected_total'", "an integer"]),
        (lambda s: s.replace('"seed":42,', ""), ["'seed' is missing"]),
        (lambda s: s.replace('"gpus":64', '"gpus":6.4'), ["'final_topology.gpus'"]),
    ],
)
def test_malformed_summary(golden_copy, edit, words):
    run_dir = golden_copy("short-pcs")
    path = run_dir / "summary.json"
    text = edit(path.read_text())
    if text is None:
        path.unlink()
    else:
        path.write_text(text)
    with pytest.raises(RunFormatError) as err:
        load_run(run_dir)
    assert err.value.path == str(path)
    for w in words:
        assert w in str(err.value)


def test_missing_csv_file_is_named(golden_copy):
    run_dir = golden_copy("short-pcs")
    (run_dir / "scaling_decisions.csv").unlink()
    with pytest.raises(RunFormatError, match=r"scaling_decisions\.csv: file is missing"):
        load_run(run_dir)
    # Only the files asked for are read.
    run = load_run(run_dir, tables=["timeline"])
    assert list(run.tables) == ["timeline"] and isinstance(run.timeline, pd.DataFrame)

