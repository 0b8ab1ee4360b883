"""One command at a time in an output folder: an advisory lock on the folder
itself, as velmora takes on a run's, held from the first file a sweep or a
plan writes to its last."""

import contextlib
import fcntl
import os


@contextlib.contextmanager
def folder_lock(out_dir, error):
    """Holds `out_dir` for this command alone; raises `error` (a LabError
    class) when another holds it: a plan or a sweep, which the lock cannot
    tell. A file system without locks goes unlocked."""
    fd = os.open(out_dir, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise error(f"{out_dir}: another plan or sweep is writing into this folder") from None
        except OSError:
            pass
        yield
    finally:
        os.close(fd)
