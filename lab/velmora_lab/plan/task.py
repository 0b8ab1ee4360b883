"""One task of a capacity plan, as a Dask worker does it: a batch of runs
through the velmora module, each judged by the core as it ticks (the ticks
over each target from the settle time on), and a record of each to send
back.

Standard library only: the plan ships this module to the workers by value,
so a worker needs Python, Dask distributed and the velmora module at the
paths the plan gives, not the lab. A run is given its whole scenario
document, so whatever the plan changes in it (the topology's values, the
load's scale, a fault to survive) travels with it.
"""

import inspect
import os
import pickle
import socket
import sys
import time

STDERR_KEEP = 4000  # characters of an error kept in a run's record


def run_point(module, doc, design, settle_us):
    """Runs `doc` as `design` with no files and returns its record: status
    ("ok" or "failed"), the core's judgement (see velmora.Result.judged),
    the summary's scale mode, the wall seconds and, for a failed run, the
    module's message."""
    start = time.monotonic()
    record = {"status": "ok", "judged": None, "error": "", "scale_mode": None}
    try:
        result = module.run(doc, design, settle_us=settle_us)
        record["judged"] = result.judged
        record["scale_mode"] = result.summary.get("scale_mode")
    except module.Error as e:
        record.update(status="failed", error=str(e)[-STDERR_KEEP:])
    record["wall_seconds"] = time.monotonic() - start
    return record


def pack(items):
    """A list as the one value that crosses Dask: a batch's runs, (name,
    design, doc) each, and its records back. Bytes pass through Dask as
    they are; nested lists and dicts are walked element by element by
    Dask's serialisation at each end, which costs the results tenfold."""
    return pickle.dumps(list(items), protocol=pickle.HIGHEST_PROTOCOL)


def unpack(packed):
    """The list `pack` made."""
    return pickle.loads(packed)


def execute(job, packed):
    """Runs a batch: `packed` holds its runs (see pack); `job` holds
    "module_paths" and "settle_us". Returns one record per run, in order,
    packed."""
    module = _module(job["module_paths"])
    worker = f"{socket.gethostname()}:{os.getpid()}"
    records = []
    for name, design, doc in unpack(packed):
        record = run_point(module, doc, design, job["settle_us"])
        record["name"] = name
        record["worker"] = worker
        records.append(record)
    return pack(records)


def ready(job):
    """On a worker before its first task: why its runs cannot go (the module
    does not import, or is one that cannot judge a run), or None."""
    try:
        module = _module(job["module_paths"])
    except Exception as e:  # noqa: BLE001 - whatever stops the import is the answer
        return f"cannot import the velmora module: {e}"
    if "settle_us" not in inspect.signature(module.run).parameters:
        return f"the velmora module at {os.path.dirname(module.__file__)} cannot judge a run (too old)"
    return None


def _module(paths):
    try:
        import velmora  # noqa: PLC0415
    except ImportError:
        sys.path[:0] = [p for p in paths if p not in sys.path]
        import velmora  # noqa: PLC0415
    return velmora
