"""compare, trace and sweep fail with one line on stderr and a documented status,
never a traceback; outputs appear by rename and never through a link."""

import json
import os
import shlex
import signal
import subprocess
import time

import pytest

from conftest import GOLDEN, LAB, REPO, run_lab
from velmora_lab import cli, errors
from velmora_lab.io import publish

RUN = GOLDEN / "short-pcs" / "expect" / "files"
SWEEP = REPO / "examples" / "sweep-interactive.json"


def _shell(command, tmp_path):
    """Runs a shell command line with {lab}, {run} and {tmp} filled in."""
    line = command.format(
        lab=shlex.quote(str(LAB)), run=shlex.quote(str(RUN)), tmp=shlex.quote(str(tmp_path)), sweep=shlex.quote(str(SWEEP))
    )
    # pipefail: a pipe's status is the lab's, not that of its reader.
    return subprocess.run(["bash", "-o", "pipefail", "-c", line], capture_output=True, text=True, cwd=tmp_path)


# command line, exit status, part of the one line on stderr
FAILURES = [
    ("mkdir {tmp}/d && {lab} trace {run} --out {tmp}/d", 1, "d: is a directory"),
    ("touch {tmp}/f && {lab} compare {run} {run} --out {tmp}/f", 1, "f: exists and is not a directory"),
    ("{lab} trace {run} --out /dev/full", 1, "/dev/full: is not a regular file"),
    ("{lab} compare {run} {run} --out {tmp}/o > /dev/full", 1, "standard output: No space left on device"),
    ("{lab} trace {run} --out {tmp}/t.json > /dev/full", 1, "standard output: No space left on device"),
    # The reader has gone before the command prints: a closed pipe.
    ("{lab} compare {run} {run} --out {tmp}/o --format md | true", 1, "standard output was closed"),
    ("{lab} trace {run} --out {tmp}/t.json | true", 1, "standard output was closed"),
    ("{lab} trace {tmp}/none --out {tmp}/t.json", 1, "summary.json: file is missing"),
    # Started with standard output closed: the work is done, the lines lost.
    ("{lab} trace {run} --out {tmp}/t.json >&-", 1, "standard output is closed"),
    ("touch {tmp}/f && {lab} sweep {sweep} --out {tmp}/f", 2, "f: exists and is not a directory"),
    # An empty name says so, not ": cannot be written" alone.
    ("{lab} trace {run} --out ''", 1, ": cannot be written: the name is empty; give a file name"),
    ("{lab} compare {run} {run} --out ''", 1, ": cannot create the directory: the name is empty; give a directory"),
    # The sweep appends to results.csv as runs finish: never through a link.
    (
        "echo '{{\"base\": {{\"duration_us\": 2000}}, \"designs\": [\"pcs\"]}}' > {tmp}/s.json && mkdir {tmp}/o && "
        "ln -s ../victim {tmp}/o/results.csv && {lab} sweep {tmp}/s.json --out {tmp}/o --workers 1",
        2,
        "results.csv: is a symbolic link",
    ),
    # A full disk under results.csv as the runs' rows are appended.
    (
        "echo '{{\"base\": {{\"duration_us\": 2000}}, \"designs\": [\"pcs\"], \"seeds\": 40}}' > {tmp}/s.json && mkdir {tmp}/full && "
        "unshare -rm bash -c 'mount -t tmpfs -o size=4k none {tmp}/full && exec \"$0\" \"$@\"' "
        "{lab} sweep {tmp}/s.json --out {tmp}/full/o --workers 1",
        1,
        "full/o/results.csv: cannot be written: No space left on device",
    ),
    # JSON inputs: regular files only, within velmora's loader's 256 MiB, not nested without end.
    ("{lab} compare {run} {run} --out {tmp}/o --scenario /dev/zero", 2, "/dev/zero: is not a regular file"),
    ("mkfifo {tmp}/p && {lab} compare {run} {run} --out {tmp}/o --scenario {tmp}/p", 2, "p: is not a regular file"),
    ("echo '{{\"base\": \"/dev/zero\"}}' > {tmp}/s.json && {lab} sweep {tmp}/s.json --out {tmp}/o", 2, "/dev/zero: is not a regular file"),
    ("{lab} sweep /dev/stdin --out {tmp}/o < /dev/zero", 2, "/dev/stdin: is not a regular file"),
    ("cp -r {run} {tmp}/r && ln -sf /dev/zero {tmp}/r/summary.json && {lab} trace {tmp}/r --out {tmp}/t.json", 2, "summary.json: is not a regular file"),
    ("truncate -s 257M {tmp}/big.json && {lab} compare {run} {run} --out {tmp}/o --scenario {tmp}/big.json", 2, "big.json: is over 256 MiB"),
    ("cp -r {run} {tmp}/r && python3 -c 'print(\"[\" * 100000)' > {tmp}/r/summary.json && {lab} trace {tmp}/r --out {tmp}/t.json", 1, "summary.json: nested deeper than 512 levels"),
    ("python3 -c 'print(\"{{\\\"base\\\": \" * 100000)' > {tmp}/s.json && {lab} sweep {tmp}/s.json --out {tmp}/o", 2, "s.json: nested deeper than 512 levels"),
    ("python3 -c 'print(\"{{\\\"a\\\": \" * 100000)' > {tmp}/d.json && {lab} compare {run} {run} --out {tmp}/o --scenario {tmp}/d.json", 1, "d.json: nested deeper than 512 levels"),
    # A read-only file system, in a mount namespace of its own.
    (
        "mkdir {tmp}/ro && unshare -rm bash -c 'mount -t tmpfs -o ro none {tmp}/ro && exec \"$0\" \"$@\"' "
        "{lab} compare {run} {run} --out {tmp}/ro/o",
        1,
        "ro/o: cannot create the directory: Read-only file system",
    ),
    (
        "mkdir {tmp}/ro && unshare -rm bash -c 'mount -t tmpfs -o ro none {tmp}/ro && exec \"$0\" \"$@\"' "
        "{lab} trace {run} --out {tmp}/ro/t.json",
        1,
        "ro/t.json: cannot be written: Read-only file system",
    ),
]


def _one_line(stderr, words):
    assert "Traceback" not in stderr
    lines = stderr.splitlines()
    assert len(lines) == 1, stderr
    assert lines[0].startswith("velmora-lab: ") and words in lines[0], stderr


@pytest.mark.parametrize("command,status,words", FAILURES)
def test_failures_are_one_line(tmp_path, command, status, words):
    if "unshare" in command and subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode:
        pytest.skip("no user and mount namespaces here")
    done = _shell(command, tmp_path)
    assert done.returncode == status, done.stderr
    _one_line(done.stderr, words)
    assert not [p for p in tmp_path.rglob(".*.tmp")]


def test_ctrl_c_is_one_line_and_leaves_nothing(program, tmp_path):
    """Interrupted while the trace is being written: status 130, no trace and
    no temporary file left."""
    run_dir = tmp_path / "run"
    scenario = tmp_path / "s.json"
    scenario.write_text(json.dumps({"duration_us": 3_000_000}))
    subprocess.run([str(program), "pcs", "--scenario", str(scenario), "--out", str(run_dir)], check=True, capture_output=True)
    out = tmp_path / "out"
    out.mkdir()
    child = subprocess.Popen([str(LAB), "trace", str(run_dir), "--out", str(out / "t.json")], stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not list(out.glob(".t.json.*.tmp")) and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert child.poll() is None, "the trace was done before it could be interrupted"
    child.send_signal(signal.SIGINT)
    _, stderr = child.communicate(timeout=60)
    assert child.returncode == 130, stderr
    _one_line(stderr, "interrupted")
    assert list(out.iterdir()) == []


@pytest.mark.parametrize("command", ["compare", "trace", "sweep"])
def test_a_link_at_the_output_is_replaced_not_followed(tmp_path, command):
    victim = tmp_path / "victim"
    victim.write_text("keep me")
    out = tmp_path / "o"
    out.mkdir()
    if command == "compare":
        link, args = out / "report.html", ["compare", RUN, RUN, "--out", out]
    elif command == "trace":
        link, args = out / "t.json", ["trace", RUN, "--out", out / "t.json"]
    else:
        sweep = tmp_path / "sweep.json"
        sweep.write_text(json.dumps({"base": {"duration_us": 10000}, "designs": ["pcs"], "vary": {"workload.batch_rps": [10, 20]}}))
        link, args = out / "report.md", ["sweep", sweep, "--out", out, "--workers", "1"]
    link.symlink_to(victim)
    # The name the trace once wrote through first.
    (out / "t.json.part").symlink_to(victim)
    done = run_lab(*args)
    assert done.returncode == 0, done.stderr
    assert victim.read_text() == "keep me"
    assert not link.is_symlink() and link.stat().st_size > 0


def test_a_link_at_a_temporary_name_is_not_followed(tmp_path, monkeypatch):
    """Whatever stands at a temporary name, a link included, is passed over
    for the next name."""
    victim = tmp_path / "victim"
    victim.write_text("keep me")
    names = iter(["aaaa", "bbbb"])
    monkeypatch.setattr(publish.secrets, "token_hex", lambda n: next(names))
    (tmp_path / f".report.html.{os.getpid()}.aaaa.tmp").symlink_to(victim)
    publish.publish_text(tmp_path / "report.html", "new")
    assert victim.read_text() == "keep me"
    assert (tmp_path / "report.html").read_text() == "new"
    assert not (tmp_path / f".report.html.{os.getpid()}.bbbb.tmp").exists()


# error, exit status, the lines on standard error
ERRORS = [
    (errors.LabError("a/b: no"), 1, ["velmora-lab: a/b: no"]),
    (errors.CoreError("velmora: program not found"), 1, ["velmora-lab: velmora: program not found"]),
    (errors.SweepError("s.json: bad"), 2, ["velmora-lab: s.json: bad"]),
    (errors.ResultsError("o/results.csv: not this sweep's"), 2, ["velmora-lab: o/results.csv: not this sweep's"]),
    (errors.TooManyRuns("s.json: 9 runs"), 2, ["velmora-lab: s.json: 9 runs (raise it with --max-runs)"]),
    (
        errors.SweepCheckError("s.json", ["p1", "p2"], ["w1"]),
        2,
        [
            "velmora-lab: sweep check: warning: w1",
            "velmora-lab: sweep check: error: p1",
            "velmora-lab: sweep check: error: p2",
            "velmora-lab: s.json: 2 error(s); no run was started",
        ],
    ),
    (errors.ClusterError("cannot reach the Dask scheduler tcp://h:1: refused"), 2, ["velmora-lab: cannot reach the Dask scheduler tcp://h:1: refused"]),
    (
        errors.SchedulerLost("tcp://h:1", kept="plan.csv"),
        2,
        ["velmora-lab: lost the Dask scheduler tcp://h:1; plan.csv keeps the runs done: run the same command again to resume"],
    ),
    (
        errors.WorkersLost("tcp://h:1", kept="results.csv", seconds=10),
        2,
        [
            "velmora-lab: the Dask scheduler tcp://h:1 has had no worker for 10 s; results.csv keeps the runs done: "
            "start workers and run the same command again to resume"
        ],
    ),
    (errors.RangeError("an empty range"), 2, ["velmora-lab: an empty range"]),
    (errors.Interrupted("sweep interrupted; run it again"), 130, ["velmora-lab: sweep interrupted; run it again"]),
]


@pytest.mark.parametrize("error,status,lines", ERRORS, ids=[type(e[0]).__name__ for e in ERRORS])
def test_every_error_is_its_lines_and_its_status(monkeypatch, capsys, tmp_path, error, status, lines):
    """The command line turns each error into its lines and status, in one
    place, whichever command raised it."""
    from velmora_lab.compare import report

    def fail(*args, **kwargs):
        raise error

    monkeypatch.setattr(report, "compare_runs", fail)
    assert cli.main(["compare", str(RUN), str(RUN), "--out", str(tmp_path / "o")]) == status
    assert capsys.readouterr().err.splitlines() == lines


def test_sweep_collect_is_accepted_and_said_to_do_nothing(tmp_path, capsys):
    sweep = tmp_path / "s.json"
    sweep.write_text(json.dumps({"base": {"duration_us": 1000}, "seeds": 3}))
    assert cli.main(["sweep", str(sweep), "--out", str(tmp_path / "o"), "--collect", "--max-runs", "1"]) == 2
    notice, refusal = capsys.readouterr().err.splitlines()
    assert notice == "velmora-lab: sweep --collect has no effect: summaries always come back to this machine"
    assert refusal.startswith(f"velmora-lab: {sweep}: 6 runs") and not (tmp_path / "o").exists()
    # Nowhere in the usage: it only stays accepted.
    assert "--collect" not in run_lab("sweep", "--help").stdout


# The options of where the runs go, the same for every command that runs on Dask.
CLUSTER_REFUSALS = [
    (["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"], "--workers sizes the local cluster"),
    (["--connect-timeout", "3"], "--connect-timeout goes with --scheduler"),
    (["--workers", "-1"], "--workers is 0 (every run in this process) or more"),
    (["--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "0"], "--connect-timeout is a positive number of seconds"),
    (["--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "1e400"], "--connect-timeout is a positive number of seconds"),
    (["--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "nan"], "--connect-timeout is a positive number of seconds"),
    (["--retries", "-1"], "--retries is 0 or more"),
]
CLUSTER_COMMANDS = {"sweep": ["sweep", SWEEP], "plan": ["plan", "headroom", REPO / "examples" / "default.json"]}


@pytest.mark.parametrize("command", CLUSTER_COMMANDS)
@pytest.mark.parametrize("args, words", CLUSTER_REFUSALS, ids=[w for _, w in CLUSTER_REFUSALS])
def test_cluster_options_are_checked_alike(tmp_path, command, args, words):
    done = run_lab(*CLUSTER_COMMANDS[command], "--out", tmp_path / "o", *args)
    assert done.returncode == 2 and "Traceback" not in done.stderr
    assert done.stderr.splitlines()[-1].startswith(f"velmora-lab: error: {words}"), done.stderr
    assert not (tmp_path / "o").exists()


# How a run is judged, the same options and checks for every command that judges.
JUDGE_REFUSALS = [
    (["--allow", "1"], "--allow 1: a share of at least 0 and below 1"),
    (["--allow=-0.1"], "--allow -0.1: a share of at least 0 and below 1"),
]


@pytest.mark.parametrize("command", CLUSTER_COMMANDS)
@pytest.mark.parametrize("args, words", JUDGE_REFUSALS, ids=[w for _, w in JUDGE_REFUSALS])
def test_judgement_options_are_checked_alike(tmp_path, command, args, words):
    done = run_lab(*CLUSTER_COMMANDS[command], "--out", tmp_path / "o", *args)
    assert done.returncode == 2 and "Traceback" not in done.stderr
    assert done.stderr.splitlines() == [f"velmora-lab: {words}"], done.stderr
    assert not (tmp_path / "o").exists()


# Each plan mode has its own help, naming its own options only; the other
# mode's options are refused in one line.
PLAN_MODES = [
    ("size", ["--vary", "--cost"], ["--tolerance"], "The least-cost values"),
    ("headroom", ["--tolerance"], ["--vary", "--cost"], "The largest load multiplier"),
]


@pytest.mark.parametrize("mode, own, other, opening", PLAN_MODES, ids=[m[0] for m in PLAN_MODES])
def test_each_plan_mode_has_its_own_help(tmp_path, mode, own, other, opening):
    done = run_lab("plan", mode, "--help")
    assert done.returncode == 0 and opening in done.stdout
    assert all(o in done.stdout for o in own) and not any(o in done.stdout for o in other)
    refused = run_lab("plan", mode, REPO / "examples" / "default.json", "--out", tmp_path / "o", other[0], "1")
    assert refused.returncode == 2 and refused.stderr.splitlines()[-1].endswith(f"unrecognized arguments: {other[0]} 1")
    assert not (tmp_path / "o").exists()
