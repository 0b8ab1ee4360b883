"""One task of a sweep, as a Dask worker does it: a batch of runs, each
through the velmora module in the worker's own process or through the velmora
program in a private folder, and a record of each to send back.

Standard library, cluster.worker, judge.counts and judge.defaults only: the sweep ships
these modules to the workers by value, so a worker needs Python, Dask distributed and the velmora
module (or program) at the paths the sweep gives, not the lab.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings

from ..cluster.worker import pack, unpack, velmora_module, worker_name
from ..judge.counts import count_timeline
from ..judge.defaults import settle_of

STDERR_KEEP = 4000  # characters of standard error kept in a run's record
POLL_SECONDS = 0.1  # how often a program run looks for its timeout or a cancel
CANCEL_POLL_SECONDS = 0.05  # how often, at most, a task looks for a cancel between runs
PR_SET_PDEATHSIG = 1
# A program run's private folder: the prefix, then the worker's process id.
PRIVATE_PREFIX = "velmora-run-"


def write_atomic(path, text):
    """Writes a file under a temporary name and renames it into place, so a
    reader never sees half of it."""
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


_PATH_STEP = re.compile(r"([^.\[\]]+)((?:\[\d+\])*)")


def path_steps(path):
    """The steps of a key path: names and list indexes ("faults[0].count"
    gives "faults", 0, "count"); None when a step is malformed."""
    steps = []
    for part in path.split("."):
        m = _PATH_STEP.fullmatch(part)
        if m is None:
            return None
        steps.append(m.group(1))
        steps += [int(i) for i in re.findall(r"\d+", m.group(2))]
    return steps


def scenario_for(base, paths, point, seed, design):
    """The scenario one run is given: the base with the point's values at
    their key paths, the seed, and "system" set to the design (a scenario's
    own "system" would override the design). Only the objects and lists on
    the way to a changed key are copied: the base is shared by every run. An
    index step ("faults[0]") goes into a list the base has (the plan checks
    that it has it)."""
    return _scenario_at(base, [path_steps(path) for path in paths], point, seed, design)


def _scenario_at(base, steps_of, point, seed, design):
    """scenario_for with each path already cut into its steps."""
    doc = dict(base)
    for steps, value in zip(steps_of, point):
        node = doc
        for step, next_step in zip(steps[:-1], steps[1:]):
            child = node[step] if isinstance(node, list) else node.get(step)
            if isinstance(next_step, int):
                child = list(child) if isinstance(child, list) else []
            else:
                child = dict(child) if isinstance(child, dict) else {}
            node[step] = child
            node = child
        node[steps[-1]] = value
    doc["seed"] = seed
    doc["system"] = design
    return doc


def execute(job, packed):
    """Runs a batch on a worker: `packed` holds its runs, (name, design,
    seed, point) each (see cluster.worker.pack); `job` says how (see
    driver.job). Returns their records (see records), in order, packed."""
    return pack(list(records(job, unpack(packed))))


def records(job, runs, cancelled=None):
    """Makes `runs`, (name, design, seed, point) each, taken one at a time,
    and yields a record of each as it ends: name, status ("ok", "failed",
    "crashed", "timeout", "cancelled"), exit code, signal, wall seconds, the
    end of standard error, the worker, the run's "cost_seconds" and, for a
    run that completed, "values": its summary's values at the job's
    "summary_keys", in their order (a flat list pickles and travels back
    far faster than the summary), and "judged": its judged counts as
    judged_values lays them out. Ends early once `cancelled()` (default:
    the Dask task was dropped) says so; a program's run is stopped by it.

    A run's cost is the time from the previous record to its own: the wall
    seconds of the run and the work around it here, which a short run's
    wall seconds leave out and which sizes tasks truly."""
    cancelled = cancelled or _cancelled
    module = velmora_module(job["module_paths"]) if job["program"] is None else None
    texts = DocumentText(job["base"], job["paths"]) if module is not None else None
    worker = worker_name()
    steps = [path_steps(path) for path in job["paths"]]
    places = summary_places(job["summary_keys"])
    last = checked = time.monotonic()
    with warnings.catch_warnings():
        # A wrapped count is in the summary for the report; no warning
        # lines from the workers.
        if module is not None:
            warnings.simplefilter("ignore", module.CountWrapWarning)
        for name, design, seed, point in runs:
            if last - checked >= CANCEL_POLL_SECONDS:
                checked = last
                if cancelled():
                    break  # the runs are no longer wanted
            doc = _scenario_at(job["base"], steps, point, seed, design)
            keep = os.path.join(job["keep"], name) if job["keep"] else None
            settle_us = settle_at(job["judge"], point)
            if module is not None:
                record = _run_module(module, doc, texts.of(doc), design, keep, settle_us)
            else:
                record = _run_program(job["program"], doc, design, keep, job["timeout"], limits_at(job["judge"], point, design), settle_us, cancelled)
            summary = record.pop("summary", None)
            if summary is not None:
                record["values"] = summary_values(summary, places)
            judged = record.pop("judged", None)
            if judged is not None:
                record["judged"] = judged_values(judged, job["judge"]["columns"])
            record["name"] = name
            record["worker"] = worker
            if keep:
                kept = {k: v for k, v in record.items() if k != "values"}  # summary.json has them
                write_atomic(os.path.join(keep, "run.json"), json.dumps(kept, indent=2) + "\n")
            now = time.monotonic()
            record["cost_seconds"] = now - last
            last = now
            yield record


class DocumentText:
    """json.dumps of the scenarios scenario_for makes from one base for the
    varied `paths`, with the members no run changes encoded once: a run
    encodes only its point's, seed's and design's members. The members'
    order is the same for every run, so the text between those is kept as
    it stands."""

    def __init__(self, base, paths):
        self.base = base
        self.changed = {"seed", "system"} | {path_steps(path)[0] for path in paths}
        self.order = None  # the members' names in a run's document
        self.changed_order = None  # the changed ones among them, in order
        self.pieces = None  # the text around the changed members, in order

    def of(self, doc):
        if self.order != tuple(doc):
            self._lay_out(doc)
        values = [json.dumps(doc[k]) for k in self.changed_order]
        text = [self.pieces[0]]
        for value, piece in zip(values, self.pieces[1:]):
            text += (value, piece)
        return "".join(text)

    def _lay_out(self, doc):
        self.order = tuple(doc)
        self.changed_order = [k for k in self.order if k in self.changed]
        pieces, current = [], "{"
        for i, k in enumerate(self.order):
            current += (", " if i else "") + json.dumps(k) + ": "
            if k in self.changed:
                pieces.append(current)
                current = ""
            else:
                current += json.dumps(self.base[k])
        pieces.append(current + "}")
        self.pieces = pieces


def summary_places(keys):
    """Where each of `keys` sits in a summary: (None, KEY) for a top-level
    key, ("final_topology", KEY) for "final_topology.KEY"."""
    return [tuple(key.split(".", 1)) if "." in key else (None, key) for key in keys]


def summary_values(summary, places):
    """The summary's values at `places` (see summary_places), None where it
    has none."""
    values = []
    for parent, name in places:
        holder = summary if parent is None else summary.get(parent)
        values.append(holder.get(name) if isinstance(holder, dict) else None)
    return values


def settle_at(judge, point):
    """The settle time (µs) of a run at `point`: the sweep's --settle, else
    judge.settle_of's share of the run's duration (the point's, when it
    varies it)."""
    at = judge["duration_place"]
    return settle_of(judge["duration_us"] if at is None else point[at], judge["settle_us"])


def limits_at(judge, point, design):
    """{column: limit} of a run of `design` at `point`, for the targets the
    design is judged on: the base scenario's, with the values of the
    targets' keys the sweep varies (the check has made sure each is one the
    run takes)."""
    limits = {c: limit for c, limit in judge["limits"].items() if c in judge["judged"][design]}
    for column, at in judge["limit_places"].items():
        if column in limits:
            limits[column] = float(point[at])
    return limits


def judged_values(judged, columns):
    """A run's judged counts as one flat list: the settle time, ticks,
    requests, rejected, then the ticks over each of `columns` (None for one
    the run's design is not judged on)."""
    return [judged["settle_us"], judged["ticks"], judged["requests"], judged["rejected"], *(judged["over"].get(c) for c in columns)]


def ready(job):
    """On a worker before its first task: what would stop its runs (the
    module that does not import, the program that is not there), or None.
    Importing the module here also takes its cost out of the first task."""
    try:
        if job["program"] is None:
            velmora_module(job["module_paths"])
        elif not os.access(job["program"], os.X_OK):
            return f"{job['program']}: not an executable file"
    except Exception as e:  # noqa: BLE001 - whatever stops the import is the answer
        return f"cannot import the velmora module: {e}"
    return None


def _scenario_file(folder, doc):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "scenario.json")
    write_atomic(path, json.dumps(doc, indent=2, ensure_ascii=False) + "\n")
    return path


def _run_module(module, doc, text, design, keep, settle_us):
    """In this process: with no folder nothing is formatted or written, and
    the run holds one thread; the core counts its judged ticks."""
    record = {"exit_code": None, "signal": None, "stderr": ""}
    start = time.monotonic()
    try:
        if keep:
            _scenario_file(keep, doc)
        result = module.run(text, design, out=keep, settle_us=settle_us)
        record.update(status="ok", exit_code=0, summary=result.summary, judged=result.judged)
    except module.Error as e:
        record.update(status="failed", exit_code=2, stderr=str(e)[-STDERR_KEEP:])
    except OSError as e:
        record.update(status="failed", stderr=f"{keep}: {e.strerror or e}")
    record["wall_seconds"] = time.monotonic() - start
    return record


def _die_with_parent():
    """What the child runs before exec: the program gets SIGKILL when the
    worker thread that started it goes, the worker with it (that thread
    waits for the program, so only the worker's death ends it first).
    Looked up here, in the worker: the child of a threaded process must not
    import anything."""
    import ctypes  # noqa: PLC0415

    prctl = ctypes.CDLL(None, use_errno=True).prctl
    return lambda: prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _run_program(program, doc, design, keep, timeout, limits, settle_us, cancelled=None):
    """The program in its own process group, in `keep` or a private folder
    removed afterwards. Its group is killed on the run's timeout and when the
    task is cancelled. Its judged counts are read back from its timeline
    (judge.counts), against `limits`."""
    folder = keep or tempfile.mkdtemp(prefix=f"{PRIVATE_PREFIX}{os.getpid()}-")
    record = {"exit_code": None, "signal": None}
    start = time.monotonic()
    try:
        scenario = _scenario_file(folder, doc)
        cmd = [program, design, "--scenario", scenario, "--out", folder]
        with tempfile.TemporaryFile() as err:
            try:
                proc = subprocess.Popen(
                    cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                    start_new_session=True, preexec_fn=_die_with_parent(),
                )
            except OSError as e:
                record.update(status="failed", stderr=f"cannot run {program}: {e.strerror or e}", wall_seconds=0.0)
                return record
            ended = _wait(proc, start, timeout, cancelled)
            err.seek(0)
            stderr = err.read().decode("utf-8", "replace").strip()
        code = proc.returncode
        record["exit_code"] = code
        if ended == "timeout":
            record["status"] = "timeout"
            stderr += f"\nkilled after the run's timeout of {timeout:g} s"
        elif ended == "cancelled":
            record["status"] = "cancelled"
        elif code < 0:
            record.update(status="crashed", signal=_signal_name(-code))
        elif code != 0:
            record["status"] = "failed"
        else:
            try:
                with open(os.path.join(folder, "summary.json"), encoding="utf-8") as f:
                    summary = json.load(f)
                record.update(status="ok", summary=summary, judged=count_timeline(folder, limits, settle_us))
            except (OSError, ValueError, IndexError) as e:
                record["status"] = "failed"
                stderr += f"\nexit status 0 but its summary.json or timeline.csv was not read: {e}"
        record["stderr"] = stderr.strip()[-STDERR_KEEP:]
        record["wall_seconds"] = time.monotonic() - start
        return record
    finally:
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)


def remove_orphans():
    """Removes the private folders that workers killed mid-run left in this
    machine's temporary folder (their process is gone); returns how many."""
    removed = 0
    for entry in os.scandir(tempfile.gettempdir()):
        pid = entry.name[len(PRIVATE_PREFIX) :].split("-")[0] if entry.name.startswith(PRIVATE_PREFIX) else ""
        if not pid.isdigit() or _alive(int(pid)):
            continue
        shutil.rmtree(entry.path, ignore_errors=True)
        removed += 1
    return removed


def _alive(pid):
    """Whether process `pid` still runs: a killed worker its parent has not
    reaped yet (a zombie) runs no more, and its folder is an orphan too."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            # "PID (COMMAND) STATE ...": the command may hold spaces and parentheses.
            state = f.read().rpartition(")")[2].split()[:1]
    except OSError:
        return True
    return state not in (["Z"], ["X"])


def _wait(proc, start, timeout, cancelled=None):
    """Waits for the program; kills its group on the timeout or a cancel
    (`cancelled()`, default: the Dask task was dropped). Returns "exited",
    "timeout" or "cancelled"."""
    cancelled = cancelled or _cancelled
    while True:
        wait = POLL_SECONDS
        if timeout is not None:
            # Never past the timeout: a run shorter than the poll is timed too.
            wait = max(0.0, min(wait, start + timeout - time.monotonic()))
        try:
            proc.wait(timeout=wait)
            return "exited"
        except subprocess.TimeoutExpired:
            pass
        why = "timeout" if timeout is not None and time.monotonic() - start >= timeout else None
        why = why or ("cancelled" if cancelled() else None)
        if why:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
            return why


def _cancelled():
    """Whether the scheduler has dropped the task this thread runs (the
    client went, or cancelled it). False outside a Dask worker, where
    distributed, never imported, is not imported for it."""
    if "distributed" not in sys.modules:
        return False
    try:
        from distributed import get_worker  # noqa: PLC0415
        from distributed.worker import thread_state  # noqa: PLC0415

        key = thread_state.key
        task = get_worker().state.tasks.get(key)
    except (ImportError, ValueError, AttributeError):
        return False
    return task is None or task.state in ("cancelled", "released", "forgotten")


def _signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"
