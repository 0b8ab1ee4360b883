"""One task of a capacity plan, as a Dask worker does it: a batch of runs
through the velmora module, each judged by the core as it ticks (the ticks
over each target from the settle time on), and a record of each to send
back.

Standard library and cluster.worker only: the plan ships both modules to the
workers by value, so a worker needs Python, Dask distributed and the velmora
module at the paths the plan gives, not the lab. A run is given its whole
scenario document, so whatever the plan changes in it (the topology's values,
the load's scale, a fault to survive) travels with it.
"""

import inspect
import os
import time

from ..cluster.worker import pack, unpack, velmora_module, worker_name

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


def execute(job, packed):
    """Runs a batch: `packed` holds its runs, (name, design, doc) each (see
    cluster.worker.pack); `job` holds "module_paths" and "settle_us".
    Returns one record per run, in order, packed."""
    module = velmora_module(job["module_paths"])
    worker = worker_name()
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
        module = velmora_module(job["module_paths"])
    except Exception as e:  # noqa: BLE001 - whatever stops the import is the answer
        return f"cannot import the velmora module: {e}"
    if "settle_us" not in inspect.signature(module.run).parameters:
        return f"the velmora module at {os.path.dirname(module.__file__)} cannot judge a run (too old)"
    return None
