"""Sweeps run on Dask: refused before anything is created, faults recorded,
resumed after a kill, one folder per sweep at a time."""

import contextlib
import csv
import io
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import re
import time
from pathlib import Path

import pandas as pd
import pytest
from PIL import Image

from cluster_helper import Cluster
from conftest import LAB, REPO, run_lab
from sweep_cases import MILLION, SHORT
from velmora_lab.cluster.settings import LOCAL_CLUSTER_SECONDS
from velmora_lab.sweep.driver import Progress


def _interruptible():
    # A test started in the background inherits SIGINT ignored; the sweep
    # under test must hear it.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


SCHEDULER_SWEEP = {"base": SHORT, "designs": ["pcs"], "vary": MILLION}


@pytest.mark.parametrize(
    "args, message",
    [
        ([], "velmora-lab: {sweep}: 1,000,000 runs (1,000,000 points × 1 seed(s) × 1 design(s)) is over --max-runs 100,000; nothing was run (raise it with --max-runs)"),
        (["--max-runs", "10", "--scheduler", "tcp://127.0.0.1:1"], "over --max-runs 10;"),
        (["--max-runs", "1000000", "--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "1"], "velmora-lab: cannot reach the Dask scheduler tcp://127.0.0.1:1: Timed out trying to connect to tcp://127.0.0.1:1 after 1 s"),
        (["--max-runs", "1000000", "--scheduler", "bogus://x"], "velmora-lab: cannot reach the Dask scheduler bogus://x: unknown address scheme 'bogus'"),
    ],
    ids=["too many runs", "too many runs before the scheduler", "unreachable scheduler", "not an address"],
)
def test_refused_before_anything_is_created(tmp_path, args, message):
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps(SCHEDULER_SWEEP))
    done = run_lab("sweep", sweep, "--out", tmp_path / "out", *args)
    assert done.returncode == 2
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and message.format(sweep=sweep) in lines[0], done.stderr
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("workers", ["2", "0"], ids=["on a local cluster", "in this process"])
def test_a_million_runs_start_at_once_and_ctrl_c_is_one_line(tmp_path, workers):
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps(dict(SCHEDULER_SWEEP, base=dict(SHORT, duration_us=1000))))
    results = tmp_path / "out" / "results.csv"
    cmd = [str(LAB), "sweep", str(sweep), "--out", str(tmp_path / "out"), "--max-runs", "1000000", "--workers", workers]
    lab = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True, preexec_fn=_interruptible)
    deadline = time.monotonic() + 60
    while not (results.exists() and len(results.read_text().splitlines()) > 2) and lab.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    rows = len(results.read_text().splitlines()) - 1 if results.exists() else None
    # As a terminal does: to the whole group.
    with contextlib.suppress(ProcessLookupError):
        os.killpg(lab.pid, signal.SIGINT)
    out, err = lab.communicate(timeout=60)
    assert rows is not None and rows >= 2, f"rows after 60 s: {rows}; the sweep said: {err}"
    assert lab.returncode == 130, err
    assert [line for line in err.splitlines() if "sweep check: warning" not in line] == [
        "velmora-lab: sweep interrupted; run the same command again to resume"
    ]


def _cluster_started(pid):
    """Whether the process has started a process of the local cluster (not
    one of the short commands its imports run)."""
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            for child in (task / "children").read_text().split():
                if "multiprocessing" in Path(f"/proc/{child}/cmdline").read_text():
                    return True
        except OSError:
            pass
    return False


@pytest.mark.parametrize("send", [os.kill, os.killpg], ids=["to the lab", "to its group, as a terminal does"])
def test_ctrl_c_while_the_local_cluster_starts_is_held_not_lost(tmp_path, send):
    """Ctrl-C once the local cluster's first process exists, the cluster
    still starting: heard when it is up, so no run starts."""
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": dict(SHORT, duration_us=1000), "designs": ["pcs"], "seeds": 4}))
    cmd = [str(LAB), "sweep", str(sweep), "--out", str(tmp_path / "out"), "--workers", "1"]
    lab = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True, preexec_fn=_interruptible)
    try:
        _wait(lambda: _cluster_started(lab.pid) or lab.poll() is not None, "the cluster's first process", limit=60, step=0.005)
        send(lab.pid, signal.SIGINT)
        out, err = lab.communicate(timeout=60)
    finally:
        if lab.poll() is None:
            os.killpg(lab.pid, signal.SIGKILL)
            lab.wait()
    assert lab.returncode == 130, err
    assert err.splitlines() == ["velmora-lab: sweep interrupted; run the same command again to resume"]
    assert not (tmp_path / "out" / "results.csv").exists()


# ---------------------------------------------------------------- load schedules


# base, a short duration that reaches the schedule's first points
SCHEDULE_BASES = [("spike.json", 200000), ("daily.json", 300000)]


@pytest.mark.parametrize("base, duration", SCHEDULE_BASES)
def test_a_sweep_scales_a_schedule(tmp_path, program, base, duration):
    """The scale goes into the base's own schedule, whose file the runs still
    find from their folders, and the load moves with it."""
    sweep = tmp_path / "s.json"
    sweep.write_text(
        json.dumps(
            {
                "base": str(REPO / "examples" / base),
                "designs": ["pcs"],
                "vary": {"workload.schedule.scale": [0.5, 1, 2], "duration_us": [duration]},
            }
        )
    )
    done = run_lab("sweep", sweep, "--out", tmp_path / "out", "--workers", "2", "--keep", "files", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    table = pd.read_csv(tmp_path / "out" / "results.csv").sort_values("workload.schedule.scale")
    assert table["status"].eq("ok").all()
    requests = table["requests_total"].tolist()
    assert requests[0] < requests[1] < requests[2]
    given = json.loads((REPO / "examples" / base).read_text())["workload"]["schedule"]
    for run, scale in zip(table["run"], table["workload.schedule.scale"]):
        written = json.loads((tmp_path / "out" / "runs" / run / "scenario.json").read_text())["workload"]["schedule"]
        assert written.pop("scale") == scale
        if "file" in given:
            assert written.pop("file") == str(REPO / "examples" / given["file"])
        assert written == {k: v for k, v in given.items() if k != "file"}


@pytest.mark.parametrize(
    "base",
    [str(REPO / "examples" / "default.json"), dict(SHORT, workload={"schedule": "steady"})],
    ids=["no schedule", "not an object"],
)
def test_a_schedule_key_without_a_schedule_is_one_line(tmp_path, base):
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": base, "vary": {"workload.schedule.scale": [1, 2]}}))
    done = run_lab("sweep", sweep, "--out", tmp_path / "out")
    assert done.returncode == 2
    where = base if isinstance(base, str) else "the inline base"
    assert done.stderr == f'velmora-lab: {sweep}: vary "workload.schedule.scale": the base ({where}) has no "workload.schedule" object to vary\n'
    assert not (tmp_path / "out").exists()

# ---------------------------------------------------------------- a stand-in velmora

WRAPPER = """\
#!/usr/bin/python3
# Stands in for velmora in the sweep tests: logs each start and end, then runs
# the real program, unless the scenario's name asks for a fault.
import json, os, signal, subprocess, sys, time
LOG, HOLD, REAL = {log!r}, {hold!r}, {real!r}
args = sys.argv[1:]
scenario = json.load(open(args[args.index("--scenario") + 1]))
name, seed = scenario.get("name"), scenario.get("seed")
def log(word):
    with open(LOG, "a") as f:
        f.write(f"{{word}} {{seed}} {{args[0]}} {{name}}\\n")
log("start")
if os.path.exists(HOLD):
    log("held")
    while os.path.exists(HOLD):
        time.sleep(0.05)
    sys.exit(3)
if name == "fail":
    print("Fatal error: exception disk on fire", file=sys.stderr)
    sys.exit(2)
if name == "crash":
    os.kill(os.getpid(), signal.SIGSEGV)
if name == "hang":
    time.sleep(120)
if name == "die" and args[0] == "pcs":
    time.sleep(0.5)  # the worker hands over the result of its previous run first
    os.kill(os.getppid(), signal.SIGKILL)
    sys.exit(137)
rc = subprocess.call([REAL, *args])
log(f"end{{rc}}")
sys.exit(rc)
"""


class StandIn:
    def __init__(self, tmp_path, real):
        self.log = tmp_path / "runs.log"
        self.hold = tmp_path / "hold"
        self.path = tmp_path / "velmora"
        self.path.write_text(WRAPPER.format(log=str(self.log), hold=str(self.hold), real=str(real)))
        self.path.chmod(0o755)

    def lines(self):
        if not self.log.exists():
            return []
        return [line.split() for line in self.log.read_text().splitlines()]

    def runs(self, word):
        """(seed, design, name) of each run logged with `word`."""
        return [tuple(rest) for w, *rest in self.lines() if w == word]


@pytest.fixture
def stand_in(tmp_path, program):
    return StandIn(tmp_path, program)


def test_check_error_starts_no_run(tmp_path, stand_in):
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": SHORT, "vary": {"workload.interactve_rps": [500, 1000]}}))
    done = run_lab("sweep", sweep, "--out", tmp_path / "out", "--velmora", stand_in.path, "--workers", "2")
    assert done.returncode == 2
    assert 'did you mean "interactive_rps"?' in done.stderr and "no run was started" in done.stderr
    assert stand_in.lines() == [] and not (tmp_path / "out").exists()


# ---------------------------------------------------------------- faults on a LocalCluster

FAULTS = ["ok-a", "fail", "crash", "hang", "die", "ok-b"]
# (name, design) -> status; the worker running "die" with pcs is killed each time.
EXPECTED = {(n, d): "ok" for n in FAULTS for d in ("pcs", "usm")} | {
    ("fail", "pcs"): "failed",
    ("fail", "usm"): "failed",
    ("crash", "pcs"): "crashed",
    ("crash", "usm"): "crashed",
    ("hang", "pcs"): "timeout",
    ("hang", "usm"): "timeout",
    ("die", "pcs"): "lost",
}


@pytest.fixture(scope="module")
def fault_sweep(tmp_path_factory, program):
    """A sweep whose scenarios fail every way a run can, through the
    program (--velmora) on two workers."""
    base = tmp_path_factory.mktemp("faults")
    stand_in = StandIn(base, program)
    sweep = base / "faults.json"
    sweep.write_text(
        json.dumps(
            {
                "base": SHORT,
                "vary": {"name": FAULTS, "workload.interactive_rps": [250, 500, 1000, 2000, 4000, 8000]},
                "combine": "zip",
            }
        )
    )
    out = base / "out"
    args = ["sweep", sweep, "--out", out, "--workers", "2", "--timeout", "3", "--retries", "1"]
    # The workers' private run folders stay under the test's folder.
    env = dict(os.environ, TMPDIR=str(base))
    done = subprocess.run([str(LAB), *map(str, args), "--velmora", str(stand_in.path)], capture_output=True, text=True, env=env)
    return done, out, stand_in


def test_faults_are_recorded_and_do_not_stop_the_sweep(fault_sweep):
    done, out, stand_in = fault_sweep
    assert done.returncode == 1, done.stderr
    table = pd.read_csv(out / "results.csv", keep_default_na=False, na_values=[""])
    assert len(table) == len(EXPECTED)
    assert {(r.name, r.design): r.status for r in table.itertuples()} == EXPECTED
    failed = table[table["name"] == "fail"]
    assert (failed["exit_code"] == 2).all()
    assert failed["error"].str.contains("Fatal error: exception disk on fire").all()
    assert (table.loc[table["name"] == "crash", "exit_code"] == -signal.SIGSEGV).all()
    assert table.loc[table["name"] == "hang", "error"].str.contains("timeout of 3 s").all()
    ok = table[table["status"] == "ok"]
    assert ok["requests_total"].notna().all() and ok["wall_seconds"].gt(0).all()
    assert table.loc[table["status"] != "ok", "requests_total"].isna().all()


def test_a_dying_worker_is_retried_by_dask_then_recorded_as_lost(fault_sweep):
    _, out, stand_in = fault_sweep
    starts = [(n, d) for n, d in ((name, design) for _, design, name in stand_in.runs("start"))]
    # --retries 1: the run that kills its worker is tried twice alone (and
    # maybe before that in a task with others, which are then split).
    assert starts.count(("die", "pcs")) >= 2
    # Every other run finished once: one row each.
    table = pd.read_csv(out / "results.csv")
    assert sorted(zip(table["name"], table["design"])) == sorted(EXPECTED)


def test_summaries_come_home_and_nothing_else_is_kept(fault_sweep):
    _, out, stand_in = fault_sweep
    table = pd.read_csv(out / "results.csv")
    assert sorted(os.listdir(out)) == ["plots", "report.html", "report.md", "results.csv"]
    # Every private run folder is gone, those of killed workers too.
    assert not list(stand_in.log.parent.glob("velmora-run-*"))
    ok = table[table["status"] == "ok"]
    assert (ok["requests_total"] > 0).all() and len(ok) == 5


def test_report_and_plots_are_written(fault_sweep):
    _, out, _ = fault_sweep
    for param in ("name", "workload.interactive_rps"):
        for suffix in ("", "-topology"):
            with Image.open(out / "plots" / f"{param}{suffix}.png") as img:
                assert img.format == "PNG" and img.size[0] > 1000
    report = (out / "report.md").read_text()
    assert "## Runs that did not complete" in report and "disk on fire" in report
    assert "](plots/workload.interactive_rps.png)" in report
    # The interactive page charts each metric with a target against the
    # numeric key (the names are text: no chart against them).
    page = (out / "report.html").read_text()
    assert "id='chart-workload.interactive_rps-roce_p99_us'" in page and "id='chart-name-" not in page
    assert report.count("| timeout |") == 2 and report.count("| lost |") == 1
    # The numeric key has its crossing row, judged from the runs' meets column.
    crossings = report.split("## Crossing points")[1].split("## ")[0]
    assert "| `workload.interactive_rps` |" in crossings


# ---------------------------------------------------------------- resume


def _running(program):
    """Whether a process is running `program` (its command line names it)."""
    for cmdline in Path("/proc").glob("[0-9]*/cmdline"):
        try:
            if str(program).encode() in cmdline.read_bytes():
                return True
        except OSError:
            pass
    return False


def _wait(predicate, what, limit=120, step=0.02):
    deadline = time.monotonic() + limit
    while not predicate():
        if time.monotonic() > deadline:
            pytest.fail(f"gave up waiting for {what}")
        time.sleep(step)


def test_resume_after_a_kill_runs_nothing_twice(tmp_path, stand_in):
    sweep = tmp_path / "seeds.json"
    sweep.write_text(json.dumps({"base": SHORT, "seeds": 10}))
    out = tmp_path / "out"
    cmd = [str(LAB), "sweep", str(sweep), "--out", str(out), "--workers", "2", "--velmora", str(stand_in.path)]
    first = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        results = out / "results.csv"
        _wait(lambda: results.exists() and len(results.read_text().splitlines()) > 4, "four runs' rows")
        # From here every run that starts is held until the sweep is killed.
        stand_in.hold.touch()
        _wait(lambda: stand_in.runs("held"), "a run to be held")
        assert first.poll() is None
    finally:
        os.killpg(first.pid, signal.SIGKILL)
        first.wait()
    # The held run is in a process group of its own, out of the kill's
    # reach: it ends because its worker did.
    try:
        _wait(lambda: not _running(stand_in.path), "the held run to end with its worker", limit=10)
    finally:
        stand_in.hold.unlink()  # a run still held ends now
    rows = pd.read_csv(out / "results.csv")
    complete = set(zip(rows["seed"], rows["design"]))
    assert 4 <= len(complete) < 20 and len(rows) == len(complete)
    before = len(stand_in.lines())

    done = subprocess.run(cmd, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    second = [(int(s), d) for w, s, d, *_ in stand_in.lines()[before:] if w == "start"]
    assert not complete & set(second)
    assert len(second) == len(set(second)) == 20 - len(complete)
    assert re.search(rf"ran {20 - len(complete)} .*, {len(complete)} already complete", done.stdout), done.stdout
    table = pd.read_csv(out / "results.csv")
    assert len(table) == 20 and (table["status"] == "ok").all()
    assert sorted(table["seed"]) == sorted(list(range(1, 11)) * 2)


@pytest.mark.parametrize(
    "keep, cut",
    [(0, "a partial line"), (3, "a partial line"), (5, "")],
    ids=["only the header", "three rows and a cut line", "five whole rows"],
)
def test_resume_from_a_partial_results_file(tmp_path, keep, cut):
    """Rows already there are not run again; a last line a kill cut short
    is dropped, not continued."""
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": SHORT, "seeds": 4}))
    out = tmp_path / "out"
    assert run_lab("sweep", sweep, "--out", out).returncode == 0
    results = out / "results.csv"
    lines = results.read_text().splitlines(keepends=True)
    partial = lines[1 + keep][: len(lines[1 + keep]) // 2] if cut else ""
    results.write_text("".join(lines[: 1 + keep]) + partial)
    done = run_lab("sweep", sweep, "--out", out)
    assert done.returncode == 0, done.stderr
    assert f"ran {8 - keep} " in done.stdout and f", {keep} already complete" in done.stdout, done.stdout
    table = pd.read_csv(results)
    assert len(table) == 8 and table["run"].is_unique and (table["status"] == "ok").all()

def test_results_keep_every_value_as_the_summary_has_it(tmp_path):
    """results.csv, written again at the end, holds each summary's numbers
    to the last digit: as the numbers the summary's text reads as."""
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": SHORT, "seeds": 3, "designs": ["usm"]}))
    out = tmp_path / "out"
    done = run_lab("sweep", sweep, "--out", out, "--keep", "files", "--workers", "1")
    assert done.returncode == 0, done.stderr
    with open(out / "results.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == 3
    for r in rows:
        summary = json.loads((out / "runs" / r["run"] / "summary.json").read_text())
        for key, text in r.items():
            *parent, name = key.split(".")
            value = summary[parent[0]][name] if parent and parent[0] == "final_topology" else summary.get(key)
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                assert text == repr(value), (key, text, value)


# ---------------------------------------------------------------- progress


class Tty(io.StringIO):
    def isatty(self):
        return True


@pytest.mark.parametrize("stream, shown", [(io.StringIO(), False), (Tty(), True)])
def test_progress_bar_only_on_a_terminal(stream, shown):
    bar = Progress(2, stream)
    bar.update("ok")
    assert ("1/2 runs" in stream.getvalue()) == shown
    bar.update("failed")
    bar.finish()
    assert stream.getvalue().endswith("\r\x1b[K") == shown
    assert ("1 failed" in stream.getvalue()) == shown


# ---------------------------------------------------------------- a separately started cluster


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


def _sweep_then_kill(tmp_path, cluster, out, victim):
    """Starts a sweep of 24 runs of about a third of a second on the cluster
    (so it outlasts the kill), kills `victim` once the first row is in and
    waits for the sweep: (the finished process, its stdout, its stderr, the
    rows of results.csv at the kill)."""
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": dict(SHORT, duration_us=300_000_000), "seeds": 12}))
    results = out / "results.csv"
    cmd = [str(LAB), "sweep", str(sweep), "--out", str(out), "--scheduler", cluster.address]
    lab = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        _wait(lambda: results.exists() and len(results.read_text().splitlines()) > 1, "the first row")
        cluster.kill(victim)
        rows = results.read_text().splitlines()
        stdout, stderr = lab.communicate(timeout=120)
    finally:
        if lab.poll() is None:
            os.killpg(lab.pid, signal.SIGKILL)
            lab.wait()
    return lab, stdout, stderr, rows


def test_a_killed_worker_on_a_separate_cluster_loses_no_run(tmp_path, cluster):
    cluster, out = cluster
    lab, _, stderr, rows = _sweep_then_kill(tmp_path, cluster, out, cluster.workers[0])
    assert lab.returncode == 0, stderr
    assert len(rows) - 1 < 24
    table = pd.read_csv(out / "results.csv")
    assert len(table) == 24 and table["run"].is_unique and (table["status"] == "ok").all()
    assert sorted(zip(table["seed"], table["design"])) == sorted((s, d) for s in range(1, 13) for d in ("pcs", "usm"))
    # Only this machine wrote the output folder (the workers could not).
    assert sorted(os.listdir(out)) == ["report.md", "results.csv"]


def test_the_scheduler_dying_mid_sweep_is_one_line_and_keeps_the_results(tmp_path, cluster):
    cluster, out = cluster
    lab, _, stderr, rows = _sweep_then_kill(tmp_path, cluster, out, cluster.scheduler)
    assert lab.returncode == 2, stderr
    assert stderr.splitlines() == [
        f"velmora-lab: lost the Dask scheduler {cluster.address}; results.csv keeps the runs done: "
        "run the same command again to resume"
    ]
    results = out / "results.csv"
    assert results.read_text().splitlines()[: len(rows)] == rows
    assert (pd.read_csv(results)["status"] == "ok").all()


def test_a_scheduler_left_without_workers_is_one_line(tmp_path, cluster):
    """Workers of an existing scheduler are the user's: with none left, the
    sweep says so after the connect timeout instead of waiting for ever."""
    cluster, out = cluster
    for worker in cluster.workers:
        cluster.kill(worker)
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": SHORT, "seeds": 2}))
    done = run_lab("sweep", sweep, "--out", out, "--scheduler", cluster.address, "--connect-timeout", "2")
    assert done.returncode == 2, done.stderr
    assert done.stderr.splitlines() == [
        f"velmora-lab: the Dask scheduler {cluster.address} has had no worker for 2 s; results.csv keeps the runs done: "
        "start workers and run the same command again to resume"
    ]
    assert not (out / "report.md").exists()


# ---------------------------------------------------------------- in this process or on a cluster


# The closing lines' running phase: where and how long, the one thing that
# may differ with where the runs went.
PHASE = re.compile(r"in [0-9.e+-]+ s( \([0-9.]+ runs/s\))? (in this process|on 1 local worker \(cluster start [0-9.e+-]+ s\))")


def _rows_by_run(path):
    """results.csv's rows by run, without the wall seconds (a clock's)."""
    with open(path, newline="") as f:
        return {r["run"]: {k: v for k, v in r.items() if k != "wall_seconds"} for r in csv.DictReader(f)}


def _same_outputs(a, b):
    """Two sweeps' folders hold the same results and reports, but for the
    running phase's time and place and the runs' wall seconds."""
    assert _rows_by_run(a / "results.csv") == _rows_by_run(b / "results.csv")
    for name in ("report.md", "report.html"):
        texts = [PHASE.sub("PHASE", (d / name).read_text()) for d in (a, b)]
        assert texts[0] == texts[1], name
    assert sorted(os.listdir(a / "plots")) == sorted(os.listdir(b / "plots"))


@pytest.mark.parametrize("through", ["module", "program"])
def test_a_sweep_in_this_process_equals_one_on_a_cluster(tmp_path, program, through):
    """--workers 0 makes every run here (a program's too, as a child of
    this process), --workers 1 on a local cluster: the same rows, reports,
    lines and status; a resumed sweep too, started one way and ended the
    other."""
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps(dict(JUDGED_SWEEP, seeds=1)))
    by = ["--velmora", program] if through == "program" else []
    done = {}
    for workers in ("0", "1"):
        done[workers] = run_lab("sweep", sweep, "--out", tmp_path / workers, "--workers", workers, *by)
        assert done[workers].returncode == 0, done[workers].stderr
    assert [PHASE.sub("PHASE", d.stdout.replace(str(tmp_path / w), "OUT")) for w, d in done.items()] == [
        PHASE.sub("PHASE", done["0"].stdout.replace(str(tmp_path / "0"), "OUT"))
    ] * 2
    assert "in this process" in done["0"].stdout and "on 1 local worker" in done["1"].stdout
    _same_outputs(tmp_path / "0", tmp_path / "1")
    # Half the rows kept, the rest made the other way round.
    for first, then in (("0", "1"), ("1", "0")):
        out = tmp_path / f"resumed-{first}"
        shutil.copytree(tmp_path / first, out)
        lines = (out / "results.csv").read_text().splitlines(keepends=True)
        (out / "results.csv").write_text("".join(lines[: 1 + (len(lines) - 1) // 2]))
        again = run_lab("sweep", sweep, "--out", out, "--workers", then, *by)
        assert again.returncode == 0, again.stderr
        assert f", {(len(lines) - 1) // 2} already complete" in again.stdout
        assert _rows_by_run(out / "results.csv") == _rows_by_run(tmp_path / "0" / "results.csv")
    _same_outputs(tmp_path / "resumed-0", tmp_path / "resumed-1")


# (settings, cores, the estimate of the work here in seconds, in this process)
WHERE = [
    ({"scheduler": "tcp://h:1"}, 2, 0.001, False),
    ({"workers": 0}, 2, 1e9, True),
    ({"workers": 1}, 2, 0.001, False),
    ({}, 2, 0.5, True),
    # Two cores save half the work: worth it once that half outweighs the start.
    ({}, 2, 2 * LOCAL_CLUSTER_SECONDS, True),
    ({}, 2, 2 * LOCAL_CLUSTER_SECONDS + 0.1, False),
    ({}, 4, 1.4 * LOCAL_CLUSTER_SECONDS, False),
    ({}, 2, None, False),  # not known: a cluster, as before
    ({}, 1, 1e9, True),  # one core: a cluster saves nothing
]


@pytest.mark.parametrize("given, cores, estimate, here", WHERE)
def test_where_the_runs_go(monkeypatch, given, cores, estimate, here):
    from velmora_lab.cluster import settings

    asked = []

    def estimated(limit):
        asked.append(limit)
        return estimate

    monkeypatch.setattr(settings, "default_workers", lambda: cores)
    assert settings.in_this_process(settings.ClusterSettings(**given), estimated) is here
    # Only a choice left to the lab costs an estimate.
    assert bool(asked) == (not given and cores > 1)


@pytest.mark.parametrize(
    "sweep, args, where",
    [
        ({"base": SHORT, "seeds": 2}, [], "in this process"),
        # Runs through a program go to a cluster unless asked otherwise.
        ({"base": SHORT, "seeds": 1, "designs": ["pcs"]}, ["--velmora", "{program}"], "on 1 local worker"),
    ],
    ids=["small work, module", "a program"],
)
def test_where_a_sweep_runs_when_left_to_the_lab(tmp_path, program, sweep, args, where):
    path = tmp_path / "s.json"
    path.write_text(json.dumps(sweep))
    done = run_lab("sweep", path, "--out", tmp_path / "out", *[a.format(program=program) for a in args])
    assert done.returncode == 0, done.stderr
    assert re.search(rf"; ran \d+ in [0-9.]+ s \([0-9.]+ runs/s\) {where}", done.stdout.splitlines()[0]), done.stdout


@pytest.mark.parametrize("seconds,expected", [(0.02, "timeout"), (5, "exited")])
def test_a_timeout_shorter_than_the_poll_is_kept(seconds, expected):
    """A program run outliving --timeout is stopped at it, however short."""
    from velmora_lab.sweep import task as sweep_task

    start = time.monotonic()
    proc = subprocess.Popen(["sleep", "0.3"], start_new_session=True)
    assert sweep_task._wait(proc, start, seconds) == expected
    assert proc.poll() is not None


def test_a_second_sweep_into_the_same_folder_is_refused(tmp_path, stand_in):
    """While a sweep writes its folder, another one into it would mix its
    rows with the first's: it is refused with one line, status 2."""
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": SHORT, "seeds": 4}))
    out = tmp_path / "out"
    cmd = [str(LAB), "sweep", str(sweep), "--out", str(out), "--workers", "1", "--velmora", str(stand_in.path)]
    stand_in.hold.touch()  # every run is held: the first sweep stays busy
    first = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        _wait(lambda: stand_in.runs("held"), "the first sweep's run to be held")
        second = subprocess.run(cmd, capture_output=True, text=True)
        assert second.returncode == 2
        assert second.stderr.splitlines() == [f"velmora-lab: {out}: another plan or sweep is writing into this folder"]
    finally:
        stand_in.hold.unlink()
        out_text, err_text = first.communicate(timeout=120)
    # The first sweep went on untouched: its held run, let go, exits 3.
    assert first.returncode == 1 and "7 complete, 1 failed" in out_text, out_text + err_text
    rows = pd.read_csv(out / "results.csv")
    assert len(rows) == len(set(zip(rows["seed"], rows["design"]))) == 8


# ---------------------------------------------------------------- judged


# A sweep whose runs sit on both sides of the fabric target: the target is a
# varied key, so a program's run is judged against the value its point gives.
JUDGED_SWEEP = {
    "base": {"duration_us": 100000, "scale_mode": "none", "workload": {"interactive_rps": 5000}},
    "designs": ["pcs", "usm"],
    "seeds": 2,
    "vary": {"topology.rdma_rails": [2, 16], "policy.target_roce_p99_us": [20, 200], "duration_us": [100000, 150000]},
}


@pytest.mark.parametrize(
    "through, settle",
    [("module", None), ("program", None), ("program", "30ms")],
    ids=["module", "program", "program with --settle"],
)
def test_each_run_is_judged_as_a_plan_judges_it(tmp_path, program, through, settle):
    """results.csv's counts are the core's, whichever way the run went, and
    its meets column is the one judge's verdict on them."""
    from velmora_lab.core import load_module
    from velmora_lab.judge import Judgement, columns, settle_of

    velmora = load_module()

    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps(JUDGED_SWEEP))
    out = tmp_path / "out"
    args = ["--workers", "1", *(["--velmora", program] if through == "program" else []), *(["--settle", settle] if settle else [])]
    done = run_lab("sweep", sweep, "--out", out, "--allow", "0.05", *args)
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(open(out / "results.csv", newline="")))
    assert len(rows) == 32
    verdicts = set()
    for r in rows:
        doc = json.loads(json.dumps(JUDGED_SWEEP["base"]))
        doc["topology"] = {"rdma_rails": int(r["topology.rdma_rails"])}
        doc["policy"] = {"target_roce_p99_us": int(r["policy.target_roce_p99_us"])}
        doc.update(duration_us=int(r["duration_us"]), seed=int(r["seed"]), system=r["design"])
        settle_us = 30000 if settle else settle_of(doc["duration_us"])
        judged = velmora.run(doc, r["design"], settle_us=settle_us).judged
        assert int(r["settle_us"]) == settle_us
        assert [int(r[k]) for k in ("ticks", "requests", "rejected")] == [judged[k] for k in ("ticks", "requests", "rejected")]
        assert {c: int(r[f"over_{c}"]) for c in columns()} == judged["over"]
        meets = Judgement.of(judged, 0.05).meets
        assert r["meets"] == ("yes" if meets else "no")
        verdicts.add(meets)
    assert verdicts == {True, False}, "every run on one side: the judgement is not tested"


@pytest.mark.parametrize(
    "vary, message",
    [
        ({}, "--settle 2000000 µs: outside the run (0 to its duration, 50000 µs)"),
        ({"duration_us": [3000000, 1000000]}, "--settle 2000000 µs: outside the run (0 to its duration, 1000000 µs)"),
    ],
    ids=["base", "varied duration"],
)
def test_a_settle_time_past_a_runs_end_is_refused_in_one_line(tmp_path, vary, message):
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": SHORT, "seeds": 1, "vary": vary}))
    done = run_lab("sweep", sweep, "--out", tmp_path / "out", "--workers", "1", "--settle", "2s")
    assert done.returncode == 2
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and message in lines[0], done.stderr
    assert not (tmp_path / "out").exists()
