"""A scenario argument: a path, JSON text or a dict, as the C++ half takes it.

The C++ half takes a path as a C string: a NUL character would end it early
and a run would read or write another file than the one named, so a path
holding one is refused here, the scenario's schedule file included.
"""

import json
import os
import stat

# A NUL in a JSON string is written escaped; a text without the escape has none.
_NUL_ESCAPE = "\\u0000"


def no_nul(text, what):
    """`text` (a path or a word) unless it holds a NUL character."""
    if "\0" in text:
        raise ValueError(f"{what} {text!r} holds a NUL character")
    return text


def scenario_argument(scenario):
    """(text, is_path). A dict is serialised and read as text, so the loader's
    leniency is the same as for a file; a str is text when, after white
    space, it is empty or starts with "{" or "[", else a path; bytes are text,
    and refused when they cannot be (a path given as bytes)."""
    if isinstance(scenario, dict):
        # NaN and the infinities are written as the words the run refuses,
        # with the place and key of the first.
        text, is_path = json.dumps(scenario), False
    elif isinstance(scenario, (bytes, bytearray)):
        text, is_path = bytes(scenario), False
        # Bytes are a document, never a path: one that cannot be JSON is
        # most likely a path given as bytes, which would read as a JSON error.
        if text.lstrip().removeprefix(b"\xef\xbb\xbf")[:1] not in (b"", b"{", b"["):
            raise ValueError(
                f"the scenario as bytes is JSON text, and {text[:40]!r} does not start with '{{' or '[': "
                "give a path as a str or a pathlib.Path"
            )
    elif isinstance(scenario, os.PathLike):
        text, is_path = os.fspath(scenario), True
    elif isinstance(scenario, str):
        start = scenario.lstrip()[:1]
        text, is_path = scenario, start not in ("", "{", "[")
    else:
        raise TypeError(f"a scenario is a path, JSON text or a dict, not {type(scenario).__name__}")
    if is_path:
        no_nul(os.fsdecode(text), "the scenario path")
        # As bytes: a name that is not UTF-8 (os.fsdecode's surrogates)
        # reaches the file system as it was given.
        text = os.fsencode(text)
    _no_nul_in_schedule_file(_document_text(text, is_path))
    return text, is_path


def path_argument(path):
    """A path for the C++ half, as bytes the file system takes."""
    return os.fsencode(path)


def _document_text(text, is_path):
    """The scenario's JSON text when it may name a file with a NUL (it holds
    the escape), else None. A path is read only when it is a regular file:
    a pipe must be left to the run."""
    if is_path:
        try:
            if not stat.S_ISREG(os.stat(text).st_mode):
                return None
            with open(text, "rb") as f:
                text = f.read()
        except OSError:
            return None  # the run says why it cannot read it
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    return text if _NUL_ESCAPE in text else None


def _no_nul_in_schedule_file(text):
    if text is None:
        return
    try:
        # The first of duplicate keys counts, as in the loader.
        doc = json.loads(text, object_pairs_hook=lambda pairs: dict(reversed(pairs)))
    except (ValueError, RecursionError):
        return  # the run says what is wrong with it
    workload = doc.get("workload") if isinstance(doc, dict) else None
    schedule = workload.get("schedule") if isinstance(workload, dict) else None
    path = schedule.get("file") if isinstance(schedule, dict) else None
    if isinstance(path, str):
        no_nul(path, "workload.schedule.file")
