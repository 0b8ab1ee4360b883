"""Reading a JSON input of the lab's (a sweep file, a scenario, a run's
summary.json) within the limits velmora's own loader keeps.

- Only a regular file is read: a device, pipe or socket where a file is
  expected is refused before a byte is read (/dev/zero would never end).
- At most 256 MiB, the program's cap on a scenario file.
- At most MAX_DEPTH levels of arrays and objects, checked before parsing:
  Python's parser recurses per level and would fail deep inside with a
  RecursionError. The program accepts 1023 levels; the lab stops at 512,
  which leaves its own recursion room, far above any scenario.
"""

import os
import re
import stat

from ..errors import InputError

MAX_BYTES = 256 << 20
MAX_DEPTH = 512
_STRING = re.compile(rb'"(?:[^"\\]|\\.)*"', re.DOTALL)
_NOT_BRACKET = re.compile(rb"[^\[\]{}]+")


def read_input(path):
    """The bytes of the file at `path`. InputError when it is no regular
    file or is over MAX_BYTES; OSError as opening or reading raises it."""
    path = os.fspath(path)
    # O_NONBLOCK: opening a pipe must not wait for a writer before it is refused.
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise InputError(f"{path}: is not a regular file")
        data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise InputError(f"{path}: is over {MAX_BYTES >> 20} MiB, the limit of velmora's loader")
    return data


def nesting_problem(data):
    """Why JSON text (bytes or str) is nested too deep for the lab, or None.
    Brackets inside strings do not count."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    if data.count(b"[") + data.count(b"{") <= MAX_DEPTH:
        return None
    # Only a text with that many brackets pays for NumPy: a command's own
    # refusals come before it is loaded.
    import numpy as np  # noqa: PLC0415

    brackets = _NOT_BRACKET.sub(b"", _STRING.sub(b"", data))
    codes = np.frombuffer(brackets, dtype=np.uint8)
    depth = np.cumsum(np.where((codes == ord("[")) | (codes == ord("{")), 1, -1))
    if len(depth) and int(depth.max()) > MAX_DEPTH:
        return f"nested deeper than {MAX_DEPTH} levels of arrays and objects"
    return None
