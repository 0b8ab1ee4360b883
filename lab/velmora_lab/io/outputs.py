"""What a velmora run writes: files, columns, types and units.

The CSV files and their columns are the core's (`velmora.tables()`, the
program's own output registry): read once, on first use, so every unit and
kind the lab shows is the one the files are written with. summary.json's
members, which no registry lists, are below. This module holds facts about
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
    )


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
    """A number of summary.json."""

    key: str
    kind: str
    unit: str


IDENTITY_KEYS = ("scenario", "system", "duration_us", "tick_us", "seed", "scale_mode")
IDENTITY_KINDS = {
    "scenario": "str",
    "system": "str",
    "duration_us": "int",
    "tick_us": "int",
    "seed": "int",
    "scale_mode": "str",
}

SUMMARY_METRICS = (
    Member("requests_total", "int", "requests"),
    Member("admitted_total", "int", "requests"),
    Member("rejected_total", "int", "requests"),
    Member("rdma_packets_total", "int", "packets"),
    Member("roce_p99_us", "float", US),
    Member("roce_util_p99", "float", FRACTION),
    Member("ecn_marks_total", "int", "packets"),
    Member("cnp_packets_total", "int", "packets"),
    Member("pfc_pause_us_total", "float", US),
    Member("gpu_kernel_p99_us", "float", US),
    Member("gpu_util_p99", "float", FRACTION),
    Member("txg_lag_p99_us", "float", US),
    Member("metadata_p99_us", "float", US),
    Member("metadata_queue_age_p99_us", "float", US),
    Member("scaling_actions", "int", "actions"),
)

FINAL_TOPOLOGY = (
    Member("pods", "int", "pods"),
    Member("gpu_nodes", "int", "nodes"),
    Member("gpus", "int", "GPUs"),
    Member("rdma_rails", "int", "rails"),
    Member("roce_gbps_per_rail", "float", GBPS),
    Member("storage_nodes", "int", "nodes"),
    Member("zfs_write_gbps_per_node", "float", GBPS),
    Member("zfs_sync_threads_per_node", "int", "threads"),
    Member("metadata_domains", "int", "domains"),
    Member("metadata_shards", "int", "shards"),
    Member("api_nodes", "int", "nodes"),
    Member("orchestrators", "int", "nodes"),
)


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
