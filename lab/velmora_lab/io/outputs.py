"""What a velmora run writes: files, columns, types and units.

The CSV files and their columns, and summary.json's members, are the
core's (`velmora.tables()`, the program's own output registry): read once,
on first use, so every unit and kind the lab shows is the one the files are
written with. This module holds facts about
the files only: what the lab makes of them (which value of a metric is
better, labels) lives with the command that judges or draws.

Column kinds, as the lab reads them:
  int     64-bit integer, never empty
  optint  64-bit integer or empty ("empty until set"), read as pandas Int64
  float   double as printed by printf ("nan", "inf" included)
  cat     short repeated text (design, traffic class, kernel type ...)
  str     free text
"""

import functools
from dataclasses import dataclass

US = "µs"
FRACTION = "fraction of capacity"
MIB = "MiB"
GBPS = "Gbit/s"
BYTES = "bytes"

# The registry's kinds as the lab names them.
_KINDS = {"int": "int", "optint": "optint", "real": "float", "category": "cat", "text": "str"}
_REGISTRY_KINDS = {lab: kind for kind, lab in _KINDS.items()}


def dtype_of(kind):
    """The pandas dtype of a column of the lab's `kind`: the module's rule
    (velmora.dtype_of), so a run's tables read from its files are typed as
    velmora.run's are."""
    from ..core import load_module  # noqa: PLC0415

    return load_module().dtype_of(_REGISTRY_KINDS[kind])


@dataclass(frozen=True)
class Column:
    name: str
    kind: str
    unit: str = ""
    note: str = ""
    decimals: int = None  # a real's printed decimals


@dataclass(frozen=True)
class Table:
    file: str
    row: str
    columns: tuple

    @property
    def key(self):
        return self.file.rsplit(".", 1)[0]

    @property
    def names(self):
        return [c.name for c in self.columns]

    @property
    def header(self):
        return ",".join(self.names)

    def column(self, name):
        for c in self.columns:
            if c.name == name:
                return c
        raise KeyError(f"{self.file} has no column {name!r}")


@functools.cache
def _tables():
    from ..core import load_module  # noqa: PLC0415 - the module is found on first use

    return tuple(
        Table(
            t["file"],
            t["row"],
            tuple(Column(c["name"], _KINDS[c["kind"]], c["unit"], c["meaning"], c["decimals"]) for c in t["columns"]),
        )
        for t in load_module().tables()
        if t["columns"]
    )


@functools.cache
def _summary():
    """summary.json's entry of the registry: (identity members, metrics,
    final_topology's members), each a tuple of Member in document order.
    Identity members repeat a scenario key (scenario_key); the others are the
    run's own figures."""
    from ..core import load_module  # noqa: PLC0415

    (entry,) = [t for t in load_module().tables() if t["file"] == SUMMARY_FILE]
    identity, metrics, topology = [], [], ()
    for m in entry["members"]:
        if m["kind"] == "object":
            topology = tuple(Member(c["name"], _MEMBER_KINDS[c["kind"]], c["unit"]) for c in m["members"])
        elif m["scenario_key"] is not None:
            identity.append(Member(m["name"], _MEMBER_KINDS[m["kind"]], m["unit"]))
        else:
            metrics.append(Member(m["name"], _MEMBER_KINDS[m["kind"]], m["unit"]))
    return tuple(identity), tuple(metrics), topology


@functools.cache
def _tables_by_key():
    return {t.key: t for t in _tables()}


# The tables by the names the lab uses for them.
_BY_NAME = {
    "TIMELINE": "timeline",
    "RDMA_PACKETS": "rdma_packets",
    "OPENZFS_TXG": "openzfs_txg",
    "GPU_KERNELS": "gpu_kernels",
    "SST_EVENTS": "sst_events",
    "SST_COMPONENTS": "sst_components",
    "SCALING_DECISIONS": "scaling_decisions",
}


def __getattr__(name):
    # TABLES, TABLES_BY_KEY, TIMELINE, ... and TIMELINE_DECIMALS, made from
    # the registry when first asked for.
    if name == "TABLES":
        return _tables()
    if name == "TABLES_BY_KEY":
        return _tables_by_key()
    if name in _BY_NAME:
        return next(t for t in _tables() if t.key == _BY_NAME[name])
    if name in ("IDENTITY_KEYS", "IDENTITY_KINDS", "SUMMARY_METRICS", "FINAL_TOPOLOGY"):
        identity, metrics, topology = _summary()
        return {
            "IDENTITY_KEYS": tuple(m.key for m in identity),
            "IDENTITY_KINDS": {m.key: m.kind for m in identity},
            "SUMMARY_METRICS": metrics,
            "FINAL_TOPOLOGY": topology,
        }[name]
    if name == "TIMELINE_DECIMALS":
        # The timeline's reals all print with the same decimals; its last
        # row holds the final topology at that precision.
        timeline = __getattr__("TIMELINE")
        (decimals,) = {c.decimals for c in timeline.columns if c.kind == "float"}
        return decimals
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


SUMMARY_FILE = "summary.json"


@dataclass(frozen=True)
class Member:
    """A member of summary.json: its name, the lab's kind ("int", "float" or
    "str") and its unit."""

    key: str
    kind: str
    unit: str


# The registry's kinds of summary.json's members as the lab names them.
_MEMBER_KINDS = {"int": "int", "real": "float", "category": "str", "text": "str"}


def unit(table_key, column):
    """The unit of a column of one of the CSV files ('' when it has none)."""
    return _tables_by_key()[table_key].column(column).unit


# Totals of summary.json that the CSV files hold row by row, so a file that
# does not belong with the summary (another run's, or cut short) shows:
# (summary key, table, column whose sum it is).
SUMMARY_SUMS = (
    ("requests_total", "timeline", "requests"),
    ("admitted_total", "timeline", "admitted"),
    ("rejected_total", "timeline", "rejected"),
    ("rdma_packets_total", "timeline", "rdma_packets"),
    ("rdma_packets_total", "rdma_packets", "packet_count"),
    ("ecn_marks_total", "rdma_packets", "ecn_marks"),
    ("cnp_packets_total", "rdma_packets", "cnp_packets"),
)
# summary.json counts that are a table's number of rows.
SUMMARY_ROWS = (("scaling_actions", "scaling_decisions"),)
