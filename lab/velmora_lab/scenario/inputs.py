"""Everything a run reads, as one digest: its scenario document, the
contents of the files the document names (a load schedule's CSV) and the
core that runs it (the velmora module's files, or the program's). Plans and
sweeps store their runs under this digest, so a stored run is reused only
when none of its inputs has changed since it was made: an edited schedule
file or a rebuilt core makes every run again.
"""

import hashlib
import json
import os

from ..core import InProcess

BLOCK = 1 << 20  # bytes read at once from a file being digested


def named_files(doc):
    """The paths of the files a scenario document has the run read."""
    workload = doc.get("workload") if isinstance(doc, dict) else None
    schedule = workload.get("schedule") if isinstance(workload, dict) else None
    path = schedule.get("file") if isinstance(schedule, dict) else None
    return [path] if isinstance(path, str) and path else []


def file_digest(path):
    """The digest of a file's contents; for one that cannot be read, the
    reason (the run refuses it with its own message)."""
    h = hashlib.sha256()
    try:
        with open(path, "rb") as f:
            while block := f.read(BLOCK):
                h.update(block)
    except OSError as e:
        return f"unreadable: {e.strerror or e}"
    return h.hexdigest()


def files_text(doc):
    """The named files' paths and contents' digests, as text."""
    return json.dumps({path: file_digest(os.path.abspath(path)) for path in named_files(doc)}, sort_keys=True)


def module_digest():
    """The digest of the velmora module this process runs (and ships its
    workers' path to): every file of its package."""
    folder = os.path.dirname(os.path.abspath(InProcess().module.__file__))
    h = hashlib.sha256()
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            h.update(f"{name}\n{file_digest(path)}\n".encode())
    return h.hexdigest()


def core_digest(program=None):
    """The digest of the core: the program `program` when runs go through
    it, else the module."""
    return file_digest(os.path.abspath(program)) if program is not None else module_digest()


def inputs_digest(doc, core, extra=""):
    """One digest of a run's scenario document `doc`, its named files, the
    core's digest `core` (core_digest's) and `extra` (what else sets the
    run apart, such as its judgement's settle time)."""
    text = json.dumps(doc, sort_keys=True, ensure_ascii=False, separators=(",", ":"))
    return hashlib.sha256("\n".join((text, files_text(doc), core, extra)).encode()).hexdigest()
