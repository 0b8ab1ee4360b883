"""What a velmora run writes: files, columns, types and units.

This module mirrors the "Output files" table of the README and is the one place
the lab takes units from; axis labels, table headers and the trace's argument
names are all built from it. It holds facts about the files only: what the
lab makes of them (which value of a metric is better, labels) lives with the
command that judges or draws. All times are microseconds, utilisations are
fractions of capacity (they may exceed 1), `_mb` is MiB, `_kb` KiB and `_gbps`
gigabits per second.

Column kinds:
  int     64-bit integer, never empty
  optint  64-bit integer or empty ("empty until set"), read as pandas Int64
  float   double as printed by printf ("nan", "inf" included)
  cat     short repeated text (design, traffic class, kernel type ...)
  str     free text
"""

from dataclasses import dataclass

US = "µs"
FRACTION = "fraction of capacity"
MIB = "MiB"
GBPS = "Gbit/s"
BYTES = "bytes"


@dataclass(frozen=True)
class Column:
    name: str
    kind: str
    unit: str = ""
    note: str = ""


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


def _cols(*specs):
    return tuple(Column(*s) for s in specs)


TOPOLOGY_COLUMNS = _cols(
    ("pods", "int", "pods"),
    ("gpu_nodes", "int", "nodes"),
    ("gpus", "int", "GPUs"),
    ("rdma_rails", "int", "rails"),
    ("roce_gbps_per_rail", "float", GBPS),
    ("storage_nodes", "int", "nodes"),
    ("metadata_domains", "int", "domains"),
    ("metadata_shards", "int", "shards"),
)

TIMELINE = Table(
    "timeline.csv",
    "tick",
    _cols(
        ("time_us", "int", US, "tick time"),
        ("system", "cat", "", "design"),
        ("requests", "int", "requests", "offered this tick"),
        ("admitted", "int", "requests", "admitted this tick"),
        ("rejected", "int", "requests", "rejected this tick"),
        ("rdma_packets", "int", "packets", "this tick"),
        ("roce_util", "float", FRACTION, "fabric utilisation"),
        ("roce_p99_us", "float", US, "fabric p99 latency"),
        ("gpu_util", "float", FRACTION, "GPU utilisation"),
        ("gpu_p99_us", "float", US, "GPU kernel p99 duration"),
        ("txg_dirty_mb", "float", MIB, "open TXG after the tick"),
        ("txg_lag_us", "float", US, "TXG lag"),
        ("metadata_p99_us", "float", US, "metadata p99 latency"),
        ("metadata_queue_age_us", "float", US, "metadata queue age"),
    )
    + TOPOLOGY_COLUMNS,
)

RDMA_PACKETS = Table(
    "rdma_packets.csv",
    "fabric batch (non-empty traffic item)",
    _cols(
        ("time_us", "int", US),
        ("batch_id", "int"),
        ("traffic_class", "cat"),
        ("opcode", "cat"),
        ("qp", "int"),
        ("psn_start", "int"),
        ("payload_bytes", "int", BYTES),
        ("packet_count", "int", "packets"),
        ("wire_bytes", "int", BYTES),
        ("mtu", "int", BYTES),
        ("rails", "int", "rails"),
        ("gbps_per_rail", "float", GBPS),
        ("utilization", "float", FRACTION),
        ("serialization_us", "float", US),
        ("queue_delay_us", "float", US),
        ("base_latency_us", "float", US),
        ("p99_latency_us", "float", US, "this batch's latency"),
        ("ecn_marks", "int", "packets", "ECN-marked packets"),
        ("cnp_packets", "int", "packets", "congestion notifications"),
        ("pfc_pause_us", "float", US, "PFC pause"),
        ("retransmits", "int", "packets", "retransmitted packets"),
    ),
)

OPENZFS_TXG = Table(
    "openzfs_txg.csv",
    "transaction-group transition",
    _cols(
        ("time_us", "int", US),
        ("txg_id", "int"),
        ("event", "cat"),
        ("phase", "cat"),
        ("dirty_mb", "float", MIB),
        ("blocks", "int", "blocks of 128 KiB"),
        ("open_us", "int", US),
        ("quiesce_us", "optint", US, "empty until set"),
        ("sync_start_us", "optint", US, "empty until set"),
        ("sync_done_us", "optint", US, "empty until set"),
        ("storage_nodes", "int", "nodes"),
        ("write_gbps_per_node", "float", GBPS),
        ("sync_threads_per_node", "int", "threads"),
        ("estimated_lag_us", "float", US),
    ),
)

GPU_KERNELS = Table(
    "gpu_kernels.csv",
    "GPU kernel run",
    _cols(
        ("time_us", "int", US),
        ("kernel_id", "int"),
        ("kernel_type", "cat"),
        ("batch_size", "int", "requests"),
        ("gpus", "int", "GPUs"),
        ("node_count", "int", "nodes"),
        ("flops_t", "float", "teraFLOP"),
        ("hbm_bytes", "int", BYTES),
        ("rdma_bytes", "int", BYTES),
        ("occupancy", "float", FRACTION),
        ("compute_us", "float", US),
        ("mem_us", "float", US),
        ("rdma_wait_us", "float", US),
        ("queue_us", "float", US),
        ("duration_us", "float", US),
    ),
)

SST_EVENTS = Table(
    "sst_events.csv",
    "message between components",
    _cols(
        ("event_id", "int"),
        ("time_us", "int", US),
        ("src", "cat"),
        ("dst", "cat"),
        ("event_kind", "cat"),
        ("bytes", "int", BYTES),
        ("detail", "str"),
    ),
)

SST_COMPONENTS = Table(
    "sst_components.csv",
    "component of the design",
    _cols(
        ("component_id", "str"),
        ("component_kind", "str"),
        ("ports", "str", "", "joined by ':'"),
    ),
)

SCALING_DECISIONS = Table(
    "scaling_decisions.csv",
    "recorded scaling action",
    _cols(
        ("time_us", "int", US),
        ("system", "cat"),
        ("scale_mode", "cat"),
        ("action", "cat"),
        ("dimension", "cat"),
        ("reason", "str"),
        ("before", "str", "", "topology description"),
        ("after", "str", "", "topology description"),
        ("roce_p99_us", "float", US, "window p99 the decision saw"),
        ("roce_util", "float", FRACTION, "window p99 the decision saw"),
        ("gpu_p99_us", "float", US, "window p99 the decision saw"),
        ("gpu_util", "float", FRACTION, "window p99 the decision saw"),
        ("txg_lag_us", "float", US, "window p99 the decision saw"),
        ("metadata_p99_us", "float", US, "window p99 the decision saw"),
        ("metadata_queue_age_us", "float", US, "window p99 the decision saw"),
    ),
)

TABLES = (
    TIMELINE,
    RDMA_PACKETS,
    OPENZFS_TXG,
    GPU_KERNELS,
    SST_EVENTS,
    SST_COMPONENTS,
    SCALING_DECISIONS,
)
TABLES_BY_KEY = {t.key: t for t in TABLES}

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
    return TABLES_BY_KEY[table_key].column(column).unit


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
# The timeline prints its reals with "%.6f"; its last row holds the final
# topology at that precision.
TIMELINE_DECIMALS = 6
