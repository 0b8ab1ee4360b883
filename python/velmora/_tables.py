"""DataFrames from the columns the C++ half returns, with the columns, types
and units load_run gives for the program's files (velmora_lab.io.outputs).
Reals hold the run's doubles, not the decimals the files print;
df.attrs["decimals"] says how many those are."""

import numpy as np
import pandas as pd
from velmora_lab.io import outputs


def table_frame(key, names_and_columns):
    """The table `key` ("timeline", ...) as a DataFrame."""
    table = outputs.TABLES_BY_KEY[key]
    names, columns = names_and_columns
    if names != table.names:
        raise RuntimeError(f"{table.file}: the run's columns {names} are not the lab's {table.names}")
    data = {c.name: _values(table, c, column) for c, column in zip(table.columns, columns)}
    df = pd.DataFrame(data, columns=table.names)
    df.attrs["file"] = table.file
    df.attrs["units"] = {c.name: c.unit for c in table.columns}
    # The decimals the file prints each real column with (a table without
    # rows has none to tell).
    df.attrs["decimals"] = {c.name: column[5] for c, column in zip(table.columns, columns) if column[5] is not None}
    return df


def _values(table, column, raw):
    kind, values, texts, empty, rows, _ = raw
    expected = {"int": "int", "optint": "int", "float": "real", "cat": "text", "str": "text"}[column.kind]
    if kind not in (expected, "none") or (empty is not None and column.kind in ("int", "float")):
        raise RuntimeError(f"{table.file}: column {column.name} holds {kind} values")
    if column.kind == "optint":
        if kind == "none":
            return pd.arrays.IntegerArray(np.zeros(rows, np.int64), np.ones(rows, bool))
        mask = np.zeros(rows, bool) if empty is None else empty.astype(bool)
        return pd.arrays.IntegerArray(values, mask)
    if kind == "none":
        # Every field empty, or no rows: only text columns may be empty (and are "").
        if rows and column.kind in ("int", "float"):
            raise RuntimeError(f"{table.file}: column {column.name} is empty")
        values = np.zeros(rows, np.float64 if column.kind == "float" else np.int64)
        texts = [""] if rows else []
    if column.kind in ("int", "float"):
        return values
    texts = np.asarray(texts, dtype=object)
    if column.kind == "str":
        return texts[values]
    # As read_csv makes a category column: the categories sorted.
    order = np.argsort(texts, kind="stable")
    rank = np.empty(len(order), np.int64)
    rank[order] = np.arange(len(order))
    return pd.Categorical.from_codes(rank[values], categories=pd.Index(texts[order], dtype=object))
