"""What every task does on a worker besides its own runs: its batch and its
records packed into one value each, the velmora module found, the worker
named. Standard library only: a task ships this module to the workers by
value with its own, so a worker needs Python, Dask distributed and the
velmora module, not the lab."""

import os
import pickle
import socket
import sys


def pack(items):
    """A list as the one value that crosses Dask: a batch's runs to its task
    and its records back. Bytes pass through Dask as they are; a list of
    tuples or dicts is walked element by element by Dask's serialisation at
    each end, on the threads that also serve the messages (a batch of 500
    records: about 20 ms against 2)."""
    return pickle.dumps(list(items), protocol=pickle.HIGHEST_PROTOCOL)


def unpack(packed):
    """The list `pack` made."""
    return pickle.loads(packed)


def velmora_module(paths):
    """The velmora module, from the worker's own Python or else from `paths`,
    where the client found it."""
    try:
        import velmora  # noqa: PLC0415
    except ImportError:
        sys.path[:0] = [p for p in paths if p not in sys.path]
        import velmora  # noqa: PLC0415
    return velmora


def worker_name():
    """The worker as a run's record names it: its host and process."""
    return f"{socket.gethostname()}:{os.getpid()}"
