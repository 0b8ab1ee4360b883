"""One run of a sweep, as a Dask worker does it.

Standard library only: the sweep ships this module to the workers by value, so
a worker needs Python, Dask distributed and the velmora program at the path
the sweep gives, not this package.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

STDERR_KEEP = 4000  # characters of standard error kept in a run's record


def write_atomic(path, text):
    """Writes a file under a temporary name and renames it into place, so a
    reader never sees half of it."""
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def execute(binary, design, scenario, run_dir, timeout=None, collect=False):
    """Runs velmora once and returns the run's record: status ("ok",
    "failed", "crashed", "timeout"), exit code, wall seconds and the end of
    standard error. With `collect` the run goes to a private folder on the
    worker and the record carries summary.json's text back."""
    private = tempfile.mkdtemp(prefix="velmora-run-") if collect else None
    out = private or run_dir
    try:
        os.makedirs(out, exist_ok=True)
        scenario_path = os.path.join(out, "scenario.json")
        write_atomic(scenario_path, json.dumps(scenario, indent=2, ensure_ascii=False) + "\n")
        summary_path = os.path.join(out, "summary.json")
        cmd = [binary, design, "--scenario", scenario_path, "--out", out]
        record = {"exit_code": None, "signal": None}
        start = time.monotonic()
        try:
            done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
            stderr = done.stderr
            record["exit_code"] = done.returncode
            if done.returncode < 0:
                record["status"] = "crashed"
                record["signal"] = _signal_name(-done.returncode)
            elif done.returncode != 0:
                record["status"] = "failed"
            elif not os.path.isfile(summary_path):
                record["status"] = "failed"
                stderr += b"\nexit status 0 but no summary.json was published"
            else:
                record["status"] = "ok"
        except subprocess.TimeoutExpired as e:
            record["status"] = "timeout"
            stderr = (e.stderr or b"") + f"\nkilled after the run's timeout of {timeout:g} s".encode()
        except OSError as e:
            record["status"] = "failed"
            stderr = f"cannot run {binary}: {e.strerror or e}".encode()
        record["wall_seconds"] = time.monotonic() - start
        text = stderr.decode("utf-8", "replace").strip()
        record["stderr"] = text[-STDERR_KEEP:]
        record["worker"] = f"{socket.gethostname()}:{os.getpid()}"
        if collect and record["status"] == "ok":
            with open(summary_path, encoding="utf-8") as f:
                record["summary"] = f.read()
        return record
    finally:
        if private:
            shutil.rmtree(private, ignore_errors=True)


def _signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"
