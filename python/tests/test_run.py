"""velmora.run against the program: for every golden scenario the same
summary, tables equal to load_run of the program's files, the same files
byte for byte, as many ticks as velmora.tick_count says, and the program's
message for what it refuses; the tables typed by velmora.tables()."""

import json
import math
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest
import velmora
from conftest import GOLDEN, EXAMPLES, fatal_message, run_program
from velmora_lab import load_run


def golden_runs():
    """(case, design) for every golden case that runs a scenario file with one
    design word; the command line's own errors (help, usage) are not runs."""
    cases = []
    for case in sorted(GOLDEN.iterdir()):
        args = (case / "args").read_text().split("\n")
        if "{scenario}" not in " ".join(args) or any(a in ("-help", "--help", "-v") for a in args):
            continue
        words = [a for i, a in enumerate(args) if a and not a.startswith("-") and args[i - 1] not in ("--scenario", "--out")]
        words = [w for w in words if w not in ("{scenario}", "{out}")]
        if len(words) == 1:
            cases.append(pytest.param(case, words[0], id=case.name))
    return cases


def in_work_dir(case, tmp_path, monkeypatch):
    if (case / "scenario.json").exists():
        shutil.copy(case / "scenario.json", tmp_path / "scenario.json")
    monkeypatch.chdir(tmp_path)


def equal_after_printing(ours, theirs):
    """Tables equal with reals rounded to the decimals the file prints."""
    ours = ours.copy()
    for column, decimals in ours.attrs["decimals"].items():
        # (astype: the map of a column without rows would give objects)
        ours[column] = ours[column].map(lambda v: round(v, decimals)).astype("float64")
    # read_csv gives a table without rows an empty object index, not a range.
    pd.testing.assert_frame_equal(ours, theirs.reset_index(drop=True), check_exact=True)


@pytest.mark.parametrize("case, design", golden_runs())
def test_run_matches_the_program(case, design, tmp_path, monkeypatch):
    in_work_dir(case, tmp_path, monkeypatch)
    status, _, stderr = run_program("velmora", design, "--scenario", "scenario.json", "--out", "prog")
    if status != 0:
        with pytest.raises(velmora.Error) as raised:
            velmora.run("scenario.json", design, tables="all", out="mod")
        assert str(raised.value) == fatal_message(stderr)
        assert not os.path.exists("mod")
        with pytest.raises(velmora.Error) as raised:
            velmora.tick_count("scenario.json", design)
        assert str(raised.value) == fatal_message(stderr)
        return
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        result = velmora.run("scenario.json", design, tables="all", out="mod")
    wrapped = [w for w in warned if issubclass(w.category, velmora.CountWrapWarning)]
    said = [line.removeprefix("warning: ").split(" wrapped:")[0] for line in stderr.splitlines() if " wrapped: " in line]
    assert len(warned) - len(wrapped) == ("warning: CLI system differs" in stderr)
    # A negative total is said aloud, with the program's bytes as they are,
    # by the module as by the program, naming the same counts.
    negative = [k for k, v in result.summary.items() if k.endswith("_total") and v < 0]
    assert set(negative) <= set(said)
    assert bool(wrapped) == bool(said)
    assert not wrapped or str(wrapped[0].message).startswith(", ".join(said) + " passed 2**63 - 1 and wrapped")
    assert result.summary == json.loads((tmp_path / "prog" / "summary.json").read_text())
    theirs = load_run("prog")
    assert list(result.tables) == list(theirs.tables)
    for key, table in theirs.tables.items():
        equal_after_printing(result.tables[key], table)
    assert velmora.tick_count("scenario.json", design) == len(theirs.tables["timeline"])
    assert sorted(os.listdir("mod")) == sorted(os.listdir("prog"))
    for name in os.listdir("prog"):
        assert (tmp_path / "mod" / name).read_bytes() == (tmp_path / "prog" / name).read_bytes(), name


@pytest.mark.filterwarnings("ignore:design")
@pytest.mark.parametrize("case, design", golden_runs())
def test_text_and_path_give_the_same_run(case, design, tmp_path, monkeypatch):
    in_work_dir(case, tmp_path, monkeypatch)
    if not os.path.exists("scenario.json"):
        pytest.skip("no scenario file")
    try:
        expected = velmora.run("scenario.json", design).summary
    except velmora.Error as e:
        with pytest.raises(velmora.Error, match=f"^{e}$"):
            velmora.run(open("scenario.json").read(), design)
        return
    assert velmora.run(open("scenario.json").read(), design).summary == expected


@pytest.mark.parametrize("case", ["default-pcs", "caps-usm", "overload-both-usm", "txg-no-dpu"])
def test_a_dict_runs_as_its_file(case):
    path = GOLDEN / case / "scenario.json"
    assert velmora.run(json.loads(path.read_text())).summary == velmora.run(path).summary


def test_schedule_file_is_found_beside_a_path_and_in_the_working_directory_for_a_dict(tmp_path, monkeypatch):
    path = EXAMPLES / "daily.json"
    scenario = dict(json.loads(path.read_text()), duration_us=300000)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(velmora.Error, match="daily.csv"):
        velmora.run(scenario)
    (tmp_path / "s.json").write_text(json.dumps(scenario))
    shutil.copy(EXAMPLES / "daily.csv", tmp_path / "daily.csv")
    assert velmora.run(scenario).summary == velmora.run(tmp_path / "s.json").summary


@pytest.mark.parametrize(
    "scenario, ticks",
    [
        ({"duration_us": 2500}, 3),
        ({"duration_us": -1, "tick_us": 0}, 0),
        ({"duration_us": 9223372036854775807, "tick_us": 1}, 2**63),
        # 1.5e6 is no integer: the run takes the default 3000000, as the count does
        ({"duration_us": 1.5e6}, 3001),
    ],
)
def test_tick_count_edges(scenario, ticks):
    assert velmora.tick_count(scenario) == ticks


def test_tick_count_of_a_scenario_the_run_refuses():
    with pytest.raises(velmora.Error, match="^tick_us must be positive, got 0$"):
        velmora.tick_count({"tick_us": 0})


KINDS = {"int": "int64", "optint": "Int64", "real": "float64", "category": "category", "text": "object"}


@pytest.mark.parametrize("kind, dtype", KINDS.items())
def test_dtype_of_each_kind(kind, dtype):
    assert velmora.dtype_of(kind) == dtype


@pytest.mark.parametrize("kind", ["object", "float", "", None, 3])
def test_dtype_of_what_no_column_is(kind):
    with pytest.raises(ValueError, match="^no column kind .*; the kinds are int, optint, real, category, text$"):
        velmora.dtype_of(kind)


@pytest.mark.parametrize(
    "scenario, design",
    [(EXAMPLES / "scaling-storm.json", "usm"), ({"duration_us": 0, "scale_mode": "none"}, "pcs")],
    ids=["storm", "rows-or-none"],
)
def test_tables_are_typed_by_the_registry(scenario, design):
    # Kinds, units and decimals come from the registry, even for a table
    # without rows (no scaling decision in a run that does not scale).
    result = velmora.run(scenario, design, tables="all")
    csv_files = [t for t in velmora.tables() if t["columns"]]
    assert [t["table"] for t in csv_files] == list(result.tables)
    for table in csv_files:
        df = result.tables[table["table"]]
        columns = table["columns"]
        assert df.attrs["file"] == table["file"]
        assert {c: str(t) for c, t in df.dtypes.items()} == {c["name"]: velmora.dtype_of(c["kind"]) for c in columns}
        assert df.attrs["units"] == {c["name"]: c["unit"] for c in columns}
        assert df.attrs["decimals"] == {c["name"]: c["decimals"] for c in columns if c["kind"] == "real"}


def test_fast_path_summary_equals_the_one_with_tables():
    scenario = EXAMPLES / "scaling-storm.json"
    assert velmora.run(scenario, "usm").summary == velmora.run(scenario, "usm", tables="all").summary


def a_file_where_out_goes(tmp_path):
    (tmp_path / "file").write_text("x")
    return tmp_path / "file"


def a_dangling_link_where_out_goes(tmp_path):
    (tmp_path / "dang").symlink_to(tmp_path / "nowhere")
    return tmp_path / "dang"


def a_scenario_with_a_bom(tmp_path):
    (tmp_path / "bom.json").write_bytes(b"\xef\xbb\xbf{}")
    return tmp_path / "bom.json"


def a_scenario_cut_in_the_middle(tmp_path):
    (tmp_path / "cut.json").write_text('{"a":1\n "b":2}')
    return tmp_path / "cut.json"


SHORT = lambda tmp_path: GOLDEN / "short-pcs" / "scenario.json"  # noqa: E731


@pytest.mark.parametrize(
    "make_scenario, make_out, design, words",
    [
        pytest.param(SHORT, a_file_where_out_goes, "pcs", ("timeline.csv: Not a directory: ", "file is a file"), id="out-is-a-file"),
        pytest.param(SHORT, a_dangling_link_where_out_goes, "pcs", ("File exists: ", "dang is a dangling symbolic link"), id="out-is-a-dangling-link"),
        pytest.param(SHORT, lambda tmp_path: tmp_path / "run", "Usm", ("unknown system: Usm",), id="unknown-design"),
        pytest.param(a_scenario_with_a_bom, lambda tmp_path: tmp_path / "run", "pcs", (" at line 1, column 1: a UTF-8 byte-order mark",), id="bom"),
        pytest.param(a_scenario_cut_in_the_middle, lambda tmp_path: tmp_path / "run", "pcs", (" at line 2, column 2, in a: expected ',' or '}'",), id="json-place"),
    ],
)
def test_failures_carry_the_programs_message(make_scenario, make_out, design, words, tmp_path):
    out = make_out(tmp_path)
    scenario = make_scenario(tmp_path)
    status, _, stderr = run_program("velmora", design, "--scenario", scenario, "--out", out)
    assert status == 2
    with pytest.raises(velmora.Error) as raised:
        velmora.run(scenario, design, out=out)
    assert str(raised.value) == fatal_message(stderr)
    # What is wrong and where, after the given words.
    for piece in words:
        assert piece in str(raised.value)


@pytest.mark.parametrize(
    "scenario, words",
    [
        pytest.param({"workload": {"interactive_rps": float("nan")}}, " at line 1, column 34, in workload.interactive_rps: NaN, which JSON does not have", id="nan"),
        pytest.param({"policy": {"max_gpu_util": float("-inf")}}, " in policy.max_gpu_util: -Infinity, which JSON does not have", id="minus-infinity"),
        pytest.param({"seed": 2**64}, " in seed: an integer outside the signed 64-bit range", id="integer-past-64-bits"),
    ],
)
def test_a_dict_the_run_cannot_read_names_the_key(scenario, words):
    with pytest.raises(velmora.Error) as raised:
        velmora.run(scenario)
    assert words in str(raised.value)


def test_a_path_that_is_not_utf8_is_opened_as_given(tmp_path):
    name = os.fsdecode(b"\xff-scenario.json")
    (tmp_path / name).write_text('{"duration_us": 0}')
    assert velmora.run(tmp_path / name).summary["duration_us"] == 0
    out = tmp_path / os.fsdecode(b"out-\xfe")
    assert velmora.run(str(tmp_path / name), out=out).summary["duration_us"] == 0
    assert (out / "summary.json").exists()
    with pytest.raises(velmora.Error, match="No such file or directory"):
        velmora.run(tmp_path / os.fsdecode(b"\xfe-none.json"))
    assert velmora.check(tmp_path / name) is not None


# Counts past 2**63 - 1 wrap in the run as in the program; the module says so:
# totals that end negative, and topology totals (products of the topology's
# keys) whatever value they wrap to.
@pytest.mark.parametrize(
    "scenario, design, wrapped",
    [
        pytest.param({"duration_us": 3000, "workload": {"interactive_rps": 1e300}}, "pcs", ["admitted_total"], id="pcs-interactive-1e300"),
        pytest.param({"duration_us": 3000, "tick_us": 2**62}, "pcs", ["rdma_packets_total"], id="tick-2**62"),
        pytest.param({"duration_us": 0}, "usm", [], id="nothing-wrapped"),
        pytest.param({"duration_us": 0, "topology": {"pods": 2**62, "racks_per_pod": 2}}, "pcs", ["final_topology.gpu_nodes", "final_topology.gpus"], id="gpus-wrap-to-0"),
        pytest.param({"duration_us": 0, "topology": {"pods": 2**63 - 1}}, "usm", ["final_topology.gpu_nodes", "final_topology.gpus"], id="pods-at-the-largest"),
        pytest.param({"duration_us": 0, "topology": {"metadata_domains": 2**62, "metadata_shards_per_domain": 4}}, "usm", ["final_topology.metadata_shards"], id="shards"),
    ],
)
def test_a_wrapped_count_is_a_warning(scenario, design, wrapped):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        summary = velmora.run(scenario, design).summary
    said = [str(w.message) for w in caught if issubclass(w.category, velmora.CountWrapWarning)]
    negative = [k for k, v in summary.items() if k.endswith("_total") and v < 0]
    if not wrapped:
        assert not said and not negative
        return
    assert all(key in negative for key in wrapped if key.endswith("_total"))
    assert len(said) == 1 and all(key in said[0] for key in [*wrapped, *negative]) and "wrapped" in said[0]
    assert all(w.filename == __file__ for w in caught)


# An argument the module cannot pass on is one error that names it, never the
# binding's signature or a JSON error about a path.
@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        pytest.param({"settle_us": 2**70}, ValueError, "settle_us is µs within a signed 64-bit int", id="settle-past-64-bits"),
        pytest.param({"settle_us": -(2**63) - 1}, ValueError, "settle_us is µs within a signed 64-bit int", id="settle-below-64-bits"),
        pytest.param({"settle_us": 1.5}, TypeError, "settle_us is an int of µs", id="settle-not-an-int"),
        pytest.param({"scenario": os.fsencode(GOLDEN / "short-pcs" / "scenario.json")}, ValueError, "the scenario as bytes is JSON text", id="bytes-path"),
        pytest.param({"scenario": bytearray(b"short.json")}, ValueError, "the scenario as bytes is JSON text", id="bytearray-path"),
        pytest.param({"out": 5}, TypeError, "the output directory is a path, not int", id="out-not-a-path"),
        pytest.param({"out": b"d\0x"}, ValueError, "the output directory 'd\\x00x' holds a NUL character", id="out-bytes-with-nul"),
    ],
)
def test_an_argument_the_run_cannot_take_is_one_error_naming_it(kwargs, error, words, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    kwargs = {"scenario": {"duration_us": 0}, **kwargs}
    with pytest.raises(error) as raised:
        velmora.run(**kwargs)
    assert words in str(raised.value)
    assert "\n" not in str(raised.value)
    assert not os.listdir(tmp_path)


@pytest.mark.parametrize(
    "scenario",
    [pytest.param(b'  {"duration_us": 0}', id="bytes"), pytest.param(bytearray(b'[]'), id="bytearray"), pytest.param(b"\xef\xbb\xbf{}", id="bom")],
)
def test_bytes_that_can_be_json_are_read_as_json(scenario):
    try:
        velmora.run(scenario)
    except velmora.Error as e:  # read by the run's loader, which names what is wrong
        assert "JSON" in str(e)


@pytest.mark.parametrize(
    "tables, error",
    [("timelines", ValueError), (["timeline", 3], TypeError)],
)
def test_unknown_tables_are_refused_before_running(tables, error):
    with pytest.raises(error):
        velmora.run({"duration_us": 0}, tables=tables)


def _schedule_file_text(tmp_path):
    path = tmp_path / "s.json"
    path.write_text(json.dumps({"workload": {"schedule": {"shape": "step", "file": str(tmp_path / "load.csv\0junk")}}}))
    return path


# A NUL would end the C string the run is given: another file would be read or written.
@pytest.mark.parametrize(
    "call, words",
    [
        pytest.param(lambda tmp: velmora.run(str(GOLDEN / "short-pcs" / "scenario.json") + "\0junk"), "the scenario path", id="scenario-path"),
        pytest.param(lambda tmp: velmora.resolve(GOLDEN / "short-pcs" / "scenario.json\0junk"), "the scenario path", id="scenario-pathlike"),
        pytest.param(lambda tmp: velmora.run({"duration_us": 0}, "pcs\0usm"), "the design", id="design"),
        pytest.param(lambda tmp: velmora.run({"duration_us": 0}, out=tmp / "d\0x"), "the output directory", id="out"),
        pytest.param(lambda tmp: velmora.check({"workload": {"schedule": {"file": "load.csv\0x"}}}), "workload.schedule.file", id="schedule-file-dict"),
        pytest.param(lambda tmp: velmora.tick_count(_schedule_file_text(tmp)), "workload.schedule.file", id="schedule-file-path"),
    ],
)
def test_a_nul_character_is_refused_not_cut(call, words, tmp_path):
    with pytest.raises(ValueError, match=f"^{words} .* holds a NUL character$"):
        call(tmp_path)
    assert not (tmp_path / "d").exists()


LONG = {"duration_us": 600_000_000}


def test_ctrl_c_raises_keyboard_interrupt_and_publishes_nothing(tmp_path):
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            velmora.run(LONG, out=tmp_path / "run")
    finally:
        timer.cancel()
    assert not (tmp_path / "run" / "summary.json").exists()


# A child that calls velmora.CALL on a FIFO nobody writes to, with Python's
# own Ctrl-C handler (a shell may have started the tests with SIGINT ignored).
_FIFO_CHILD = """
import signal, sys, velmora
signal.signal(signal.SIGINT, signal.default_int_handler)
try:
    getattr(velmora, sys.argv[1])(sys.argv[2])
except velmora.Error as e:
    print("velmora.Error", e)
except KeyboardInterrupt:
    print("KeyboardInterrupt")
"""


@pytest.mark.parametrize("call", ["run", "resolve", "offered_load"])
def test_ctrl_c_while_opening_a_fifo_is_keyboard_interrupt(call, tmp_path):
    fifo = tmp_path / "scenario.json"
    os.mkfifo(fifo)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen(
        [sys.executable, "-c", _FIFO_CHILD, call, str(fifo)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env
    )
    try:
        # Until the child waits in the FIFO's open for a writer.
        wchan = pathlib.Path(f"/proc/{child.pid}/wchan")
        deadline = time.monotonic() + 30
        while "partner" not in wchan.read_text() and "fifo" not in wchan.read_text():
            assert time.monotonic() < deadline and child.poll() is None, "the child never opened the FIFO"
            time.sleep(0.02)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert out == "KeyboardInterrupt\n", err


def test_the_interpreter_runs_other_threads_while_a_run_ticks():
    done = threading.Event()
    ran = threading.Thread(target=lambda: (velmora.run({"duration_us": 300_000_000}), done.set()))
    ran.start()
    try:
        # Only this thread's own steps, which need the interpreter: were the
        # run holding it, this would wait for the run to end.
        for _ in range(20):
            threading.Event().wait(0.005)
        assert not done.is_set()
    finally:
        ran.join()


FAULTS = {
    "duration_us": 30000,
    "scale_mode": "none",
    "faults": [
        {"at_us": 9500, "what": "rdma_rail", "count": 1, "for_us": 10000},
        {"at_us": 0, "what": "rail_speed", "factor": 0.5},
        {"at_us": 25000, "what": "storage_node", "count": 2, "for_us": 5001},
        {"at_us": 30001, "what": "gpu_speed", "factor": 0.25, "for_us": 10},
    ],
}


# Each fault as data: what it takes or slows, and the ticks it strikes and is
# repaired at (None: no tick of the run reaches it).
@pytest.mark.parametrize(
    "index, what, key, count, factor, for_us, start_us, end_us",
    [
        (0, "rdma_rail", "topology.rdma_rails", 1, None, 10000, 10000, 20000),
        (1, "rail_speed", "topology.roce_gbps_per_rail", None, 0.5, None, 0, None),
        (2, "storage_node", "topology.storage_nodes", 2, None, 5001, 25000, None),
        (3, "gpu_speed", "topology.gpu_tflops_per_gpu", None, 0.25, 10, None, None),
    ],
)
def test_faults_are_data(index, what, key, count, factor, for_us, start_us, end_us):
    fault = velmora.faults(FAULTS)[index]
    assert fault == dict(
        fault,
        index=index,
        what=what,
        key=key,
        count=count,
        factor=factor,
        at_us=FAULTS["faults"][index]["at_us"],
        for_us=for_us,
        start_us=start_us,
        end_us=end_us,
    )
    assert fault["description"].startswith(f"{what} × ")


@pytest.mark.parametrize("design", ["pcs", "usm"])
def test_faults_strike_and_are_repaired_at_their_events(design):
    # The run's own Fault and Repair events, read the one way the files give
    # them, fall on the ticks faults() names.
    events = velmora.run(FAULTS, design, tables=["sst_events"]).tables["sst_events"]
    happened = {}
    for kind, time_us, detail in zip(events["event_kind"], events["time_us"], events["detail"]):
        if kind in ("Fault", "Repair"):
            index = int(detail.split(" fault=")[1].split(" ")[0])
            happened[(index, kind)] = time_us
    expected = {}
    for f in velmora.faults(FAULTS, design):
        if f["start_us"] is not None:
            expected[(f["index"], "Fault")] = f["start_us"]
        if f["end_us"] is not None:
            expected[(f["index"], "Repair")] = f["end_us"]
    assert happened == expected


def test_faults_of_a_scenario_the_run_refuses():
    with pytest.raises(velmora.Error, match="^tick_us must be positive, got 0$"):
        velmora.faults(dict(FAULTS, tick_us=0))


def test_summary_p99s_cover_the_last_window_of_ticks():
    # Each window the summary's p99s read holds the last WINDOW_SAMPLES
    # ticks of its timeline column (the GPU latency window holds kernels).
    assert velmora.WINDOW_SAMPLES == 512
    result = velmora.run(EXAMPLES / "spike.json", "usm", tables=["timeline"])
    timeline = result.tables["timeline"]
    assert len(timeline) > 2 * velmora.WINDOW_SAMPLES
    for t in velmora.targets():
        if t["summary_key"] is None or t["column"] == "gpu_p99_us":
            continue
        tail = np.sort(timeline[t["column"]].to_numpy()[-velmora.WINDOW_SAMPLES :])
        nearest_rank = math.ceil(0.99 * len(tail) - 1)
        assert result.summary[t["summary_key"]] == tail[nearest_rank], t["column"]
