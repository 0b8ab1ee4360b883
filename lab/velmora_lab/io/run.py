"""Reading one run's output directory into pandas.

Every block of a CSV file is checked before pandas sees it: the header must
be the one velmora writes, every record must have the header's number of
fields and the file must end with a line feed. velmora never quotes a field
(no text it writes holds a comma, a double quote or a line feed), so a line
is a record and a comma ends a field; a double quote is a character like
any other. pandas alone would pad a short row with empty
values or drop the extra fields of a long one without a word. When pandas then
fails on a value, the file is scanned once more, record by record, to name the
line and the column at fault.
"""

import csv
import json
import os
import re
import stat
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

from ..errors import RunFormatError
from . import outputs
from .jsonfile import nesting_problem, read_input

CHUNK_ROWS = 50_000

_INT_RE = re.compile(r"-?[0-9]+\Z")
_INT64_MIN = -(2**63)
_INT64_MAX = 2**63 - 1
_FLOAT_NA = ["nan", "-nan", "NaN", "-NaN"]


@dataclass
class Run:
    """One run: its directory, summary.json as a dict and the seven CSV files
    as DataFrames, reachable as run.timeline or run["timeline"]."""

    path: str
    summary: dict
    tables: dict = field(default_factory=dict)

    def __getitem__(self, key):
        if key in ("summary", outputs.SUMMARY_FILE):
            return self.summary
        return self.tables[key.removesuffix(".csv")]

    def __getattr__(self, key):
        tables = self.__dict__.get("tables", {})
        if key in tables:
            return tables[key]
        raise AttributeError(key)


def load_run(run_dir, tables=None):
    """Reads a run directory. `tables` limits which CSV files are read (keys
    such as "timeline"); the summary is always read."""
    run_dir = os.fspath(run_dir)
    if not os.path.isdir(run_dir):
        raise RunFormatError(run_dir, "run directory is missing")
    keys = list(outputs.TABLES_BY_KEY) if tables is None else list(tables)
    run = Run(path=run_dir, summary=read_summary(run_dir))
    for key in keys:
        run.tables[key] = read_table(run_dir, key)
    return run


def read_table(run_dir, key, usecols=None):
    """One CSV file of a run as a DataFrame with the documented column types."""
    chunks = list(iter_table(run_dir, key, usecols=usecols, chunksize=None))
    return chunks[0]


def iter_table(run_dir, key, usecols=None, chunksize=CHUNK_ROWS):
    """Yields a CSV file of a run as DataFrames of at most `chunksize` rows
    (the whole file at once when chunksize is None). The file's structure is
    checked as pandas reads it, a block ahead of the parser, so a file is
    read once; a fault ends the reading with its RunFormatError, after the
    chunks before it."""
    table = outputs.TABLES_BY_KEY[key]
    path = os.path.join(os.fspath(run_dir), table.file)
    f, header = open_headed(path, table)
    names = table.names if usecols is None else [n for n in table.names if n in set(usecols)]
    kwargs = _pandas_args(table, names)
    checked = _Checked(f, header, _Records(path, table))
    with f:
        try:
            if chunksize is None:
                df = pd.read_csv(checked, **kwargs)
                checked.raise_fault()
                _finish(df, table)
                yield df
                return
            with pd.read_csv(checked, chunksize=chunksize, **kwargs) as reader:
                for df in reader:
                    checked.raise_fault()
                    _finish(df, table)
                    yield df
            checked.raise_fault()
        except RunFormatError:
            raise
        except (ValueError, OverflowError, pd.errors.ParserError) as e:
            checked.raise_fault()
            raise _locate_value_error(path, table, e) from e


def _pandas_args(table, names):
    dtype, na = {}, {}
    for c in table.columns:
        if c.name not in names:
            continue
        if c.kind == "optint":
            # Read as text and converted by _convert_optint to its dtype:
            # pandas would pass the values through float64 and round the
            # largest ones.
            dtype[c.name] = "object"
        else:
            dtype[c.name] = outputs.dtype_of(c.kind)
        if c.kind == "float":
            na[c.name] = _FLOAT_NA
    return dict(
        header=0,
        usecols=names,
        dtype=dtype,
        keep_default_na=False,
        na_values=na,
        index_col=False,
        engine="c",
        # No field is quoted: a double quote is part of its field.
        quoting=csv.QUOTE_NONE,
        # Exactly the double printf printed, as Python's float() would read it.
        float_precision="round_trip",
    )


def _finish(df, table):
    for c in table.columns:
        if c.kind == "optint" and c.name in df.columns:
            df[c.name] = _convert_optint(df[c.name])
    df.attrs["file"] = table.file
    df.attrs["units"] = {c.name: c.unit for c in table.columns if c.name in df.columns}


def _convert_optint(series):
    values = []
    for v in series.tolist():
        if v == "":
            values.append(pd.NA)
        elif _INT_RE.match(v) and _INT64_MIN <= int(v) <= _INT64_MAX:
            values.append(int(v))
        else:
            raise ValueError(f"optional integer {v!r}")
    return pd.Series(values, index=series.index, dtype=outputs.dtype_of("optint"))


BLOCK_BYTES = 4 << 20


def open_headed(path, table):
    """A run file opened in binary, past its header, and the header's bytes;
    RunFormatError when the file is missing, unreadable, not a regular file
    or headed otherwise."""
    try:
        # O_NONBLOCK: a pipe must not wait for a writer before it is refused.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        raise RunFormatError(path, "file is missing") from None
    except OSError as e:
        raise RunFormatError(path, f"cannot be read: {e.strerror}") from None
    f = os.fdopen(fd, "rb")
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        # A pipe would block the reading and a device such as /dev/zero
        # never end it: a run file is a regular file, after its links.
        f.close()
        raise RunFormatError(path, "is not a regular file")
    header = f.readline()
    got = header.rstrip(b"\n").decode("utf-8", "replace")
    if got != table.header:
        f.close()
        if not header:
            raise RunFormatError(path, f"file is empty; expected the header {table.header!r}", 1)
        raise RunFormatError(path, f"header is {got!r}, expected {table.header!r}", 1)
    return f, header


class _Checked:
    """A run file as pandas reads it: each block's records are counted (see
    _Records) before pandas gets the block. A fault ends the file for pandas
    (pandas would turn an exception raised in read() into a parse error of
    its own) and is kept for raise_fault."""

    def __init__(self, f, header, records):
        self.f = f
        self.header = header
        self.records = records
        self.rest = b""
        self.fault = None

    def read(self, n=-1):
        if self.fault is not None:
            return b""
        data = self.f.read(n)
        try:
            if data:
                block = self.rest + data
                cut = block.rfind(b"\n") + 1
                self.records.lines(block[:cut])
                self.rest = block[cut:]
            else:
                self.records.lines(self.rest)
                self.rest = b""
                self.records.finish()
        except RunFormatError as e:
            self.fault = e
            return b""
        if self.header:
            data, self.header = self.header + data, b""
        return data

    def __iter__(self):
        # pandas takes an object with read() and __iter__ for a file; it reads.
        return iter(lambda: self.read(BLOCK_BYTES), b"")

    def raise_fault(self):
        if self.fault is not None:
            raise self.fault


class _Records:
    """Counts the fields of each record, whole blocks of lines at a time."""

    def __init__(self, path, table):
        self.path, self.table = path, table
        self.commas = len(table.columns) - 1
        self.lineno = 1
        self.last = b"\n"

    def lines(self, block):
        if not block:
            return
        self.last = block
        data = np.frombuffer(block, dtype=np.uint8)
        ends = np.flatnonzero(data == ord("\n"))
        if not block.endswith(b"\n"):
            ends = np.append(ends, len(data))
        commas = np.searchsorted(np.flatnonzero(data == ord(",")), ends)
        per_line = np.diff(commas, prepend=0)
        bad = np.flatnonzero(per_line != self.commas)
        nul = np.flatnonzero(data == 0)
        if len(nul):
            # velmora writes no NUL: a field holding one is damaged, and
            # pandas would read "52\0 0" as 52.
            i = int(np.searchsorted(ends, nul[0]))
            if not len(bad) or i <= int(bad[0]):
                raise RunFormatError(self.path, "a NUL byte in the line (damaged file?)", self.lineno + i + 1)
        if len(bad):
            i = int(bad[0])
            raise RunFormatError(self.path, field_count_message(int(per_line[i]) + 1, self.table), self.lineno + i + 1)
        self.lineno += len(ends)

    def finish(self):
        if not self.last.endswith(b"\n"):
            raise RunFormatError(self.path, "last line has no line feed (file cut short?)", self.lineno)


def field_count_message(n, table):
    """A record's wrong number of fields, as the lab says it."""
    return f"{n} fields, expected {len(table.columns)} ({table.header})"


def _locate_value_error(path, table, error):
    """Finds the first field that does not have its column's type."""
    with open(path, "rb") as f:
        # Only a line feed ends a line, as in the files velmora writes.
        next(f, None)
        for line, record in enumerate(f, start=2):
            fields = record.removesuffix(b"\n").decode("utf-8", "replace").split(",")
            for c, value in zip(table.columns, fields):
                problem = _field_problem(c.kind, value)
                if problem:
                    return RunFormatError(path, f"column {c.name!r}: {value!r} {problem}", line)
    return RunFormatError(path, f"cannot be read: {error}")


def _field_problem(kind, value):
    if kind in ("int", "optint"):
        if kind == "optint" and value == "":
            return None
        if not _INT_RE.match(value):
            return "is not an integer"
        if not _INT64_MIN <= int(value) <= _INT64_MAX:
            return "is outside the 64-bit integer range"
    elif kind == "float":
        try:
            float(value)
        except ValueError:
            return "is not a number"
    return None


def read_summary(run_dir):
    """summary.json as a dict, checked for every member and its type."""
    path = os.path.join(os.fspath(run_dir), outputs.SUMMARY_FILE)
    try:
        text = read_input(path).decode("utf-8")
    except FileNotFoundError:
        raise RunFormatError(path, "file is missing") from None
    except (OSError, UnicodeDecodeError) as e:
        raise RunFormatError(path, f"cannot be read: {e}") from None
    problem = nesting_problem(text)
    if problem:
        raise RunFormatError(path, problem)
    try:
        # velmora writes non-finite doubles as the bare words NaN, Infinity and
        # -Infinity, which Python's reader accepts.
        doc = json.loads(text)
    except json.JSONDecodeError as e:
        raise RunFormatError(path, f"invalid JSON at column {e.colno}: {e.msg}", e.lineno) from None
    if not isinstance(doc, dict):
        raise RunFormatError(path, "is not a JSON object", 1)
    for key in outputs.IDENTITY_KEYS:
        _check_member(path, doc, key, outputs.IDENTITY_KINDS[key], key)
    for m in outputs.SUMMARY_METRICS:
        _check_member(path, doc, m.key, m.kind, m.key)
    topo = doc.get("final_topology")
    if not isinstance(topo, dict):
        raise RunFormatError(path, "member 'final_topology' is missing or not an object", 1)
    for m in outputs.FINAL_TOPOLOGY:
        _check_member(path, topo, m.key, m.kind, f"final_topology.{m.key}")
    return doc


def _check_member(path, doc, key, kind, name):
    if key not in doc:
        raise RunFormatError(path, f"member {name!r} is missing", 1)
    value = doc[key]
    ok = {
        "str": isinstance(value, str),
        "int": isinstance(value, int) and not isinstance(value, bool),
        "float": isinstance(value, (int, float)) and not isinstance(value, bool),
    }[kind]
    if not ok:
        want = {"str": "a string", "int": "an integer", "float": "a number"}[kind]
        raise RunFormatError(path, f"member {name!r} is {json.dumps(value)}, expected {want}", 1)
    if kind == "float":
        doc[key] = float(value)

