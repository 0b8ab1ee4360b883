"""DataFrames from the columns the C++ half returns, typed by the core's
output registry (velmora.tables()): its columns, kinds, units and decimals,
each kind as the dtype dtype_of gives it. Reals hold the run's doubles, not
the decimals the files print; df.attrs["decimals"] says how many those
are. NumPy and pandas are imported by the first table made, not with the
module: a run that asks for none never loads them."""

import json

from . import _core

# The registry, read once: the CSV files (those with columns; summary.json
# has members instead) by the name run() takes ("timeline").
TABLES_BY_KEY = {t["table"]: t for t in json.loads(_core.tables()) if t["columns"]}

# The dtype of a column of each kind, as the tables' DataFrames hold it.
_DTYPES = {"int": "int64", "optint": "Int64", "real": "float64", "category": "category", "text": "object"}


def dtype_of(kind):
    """The pandas dtype of a column of `kind` (a kind of velmora.tables():
    "int", "optint", "real", "category" or "text") as the DataFrames of
    velmora.run() hold it: "int64", "Int64" (nullable: an optint's empty
    fields are <NA>), "float64", "category" or "object" (str values)."""
    if not isinstance(kind, str) or kind not in _DTYPES:
        raise ValueError(f"no column kind {kind!r}; the kinds are {', '.join(_DTYPES)}")
    return _DTYPES[kind]

# What the C++ half's sink keeps for a column of each kind.
_HELD_AS = {"int": "int", "optint": "int", "real": "real", "category": "text", "text": "text"}


def table_frame(key, names_and_columns):
    """The table `key` ("timeline", ...) as a DataFrame."""
    import pandas as pd  # noqa: PLC0415 - the first table pays for it

    table = TABLES_BY_KEY[key]
    columns = table["columns"]
    names = [c["name"] for c in columns]
    held_names, held = names_and_columns
    if held_names != names:
        raise RuntimeError(f"{table['file']}: the run's columns {held_names} are not the registry's {names}")
    data = {c["name"]: _values(table, c, raw) for c, raw in zip(columns, held)}
    df = pd.DataFrame(data, columns=names)
    df.attrs["file"] = table["file"]
    df.attrs["units"] = {c["name"]: c["unit"] for c in columns}
    df.attrs["decimals"] = {c["name"]: c["decimals"] for c in columns if c["kind"] == "real"}
    return df


def _values(table, column, raw):
    import numpy as np  # noqa: PLC0415 - loaded with pandas by table_frame
    import pandas as pd  # noqa: PLC0415

    held, values, texts, empty, rows, decimals = raw
    kind = column["kind"]
    if held not in (_HELD_AS[kind], "none") or (empty is not None and kind in ("int", "real")):
        raise RuntimeError(f"{table['file']}: column {column['name']} holds {held} values")
    if decimals is not None and decimals != column["decimals"]:
        raise RuntimeError(f"{table['file']}: column {column['name']} prints {decimals} decimals")
    if kind == "optint":
        if held == "none":
            return pd.arrays.IntegerArray(np.zeros(rows, np.int64), np.ones(rows, bool))
        mask = np.zeros(rows, bool) if empty is None else empty.astype(bool)
        return pd.arrays.IntegerArray(values, mask)
    if held == "none":
        # Every field empty, or no rows: only text columns may be empty (and are "").
        if rows and kind in ("int", "real"):
            raise RuntimeError(f"{table['file']}: column {column['name']} is empty")
        values = np.zeros(rows, np.float64 if kind == "real" else np.int64)
        texts = [""] if rows else []
    if kind in ("int", "real"):
        return values
    texts = np.asarray(texts, dtype=object)
    if kind == "text":
        return texts[values]
    # As read_csv makes a category column: the categories sorted.
    order = np.argsort(texts, kind="stable")
    rank = np.empty(len(order), np.int64)
    rank[order] = np.arange(len(order))
    return pd.Categorical.from_codes(rank[values], categories=pd.Index(texts[order], dtype=object))
