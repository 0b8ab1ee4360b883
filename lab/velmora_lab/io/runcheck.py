"""Whether the files of a run directory belong together.

Two kinds of check, both cheap enough for any run length:
- `check_files`: every CSV file is there, starts with its header and ends
  with a whole record (a file cut mid-row), without reading it through;
- `Tally`: fed the chunks a command reads anyway, it compares what the rows
  add up to with summary.json (the totals, the number of ticks, the final
  topology against the timeline's last row, the number of scaling
  decisions), so a file from another run, or one cut at a line boundary,
  is an error naming the file and what disagrees;
- `check_scenario`: a scenario.json in the run directory (compare keeps the
  copy each design ran there) must be the scenario of summary.json, as the
  run resolves it: a copy from another compare, left beside a run that
  failed, would give the report another scenario's targets.
"""

import functools
import math
import os
import stat

import numpy as np

from ..core import InProcess, load_module, tick_count
from ..errors import LabError, RunFormatError
from . import outputs
from .run import field_count_message, open_headed

TAIL_BYTES = 1 << 16


SCENARIO_FILE = "scenario.json"
# summary.json's member and the scenario key it is the resolved value of.
SCENARIO_IDENTITY = (("scenario", "name"), ("system", "system"), ("duration_us", "duration_us"), ("tick_us", "tick_us"), ("seed", "seed"))


def check_files(run_dir, summary):
    """Raises RunFormatError for the first CSV file that is missing, has
    another header or does not end with a whole record, or for a
    scenario.json that is not the run's (check_scenario)."""
    for table in outputs.TABLES:
        _check_ends(os.path.join(os.fspath(run_dir), table.file), table)
    check_scenario(run_dir, summary)


def check_scenario(run_dir, summary):
    """A scenario.json in the run directory, when there is one, must resolve
    to the run's name, system, duration, tick and seed."""
    path = os.path.join(os.fspath(run_dir), SCENARIO_FILE)
    if not os.path.lexists(path):
        return
    try:
        regular = stat.S_ISREG(os.stat(path).st_mode)
    except OSError as e:
        raise RunFormatError(path, f"cannot be read: {e.strerror}") from None
    if not regular:
        raise RunFormatError(path, "is not a regular file")
    try:
        resolved = InProcess().resolve(path)
    except LabError as e:
        raise RunFormatError(path, f"cannot be resolved: {e}") from None
    for member, key in SCENARIO_IDENTITY:
        r = resolved.get(key)
        # A scenario without "system" runs as whichever design is asked for.
        if r is None or (key == "system" and r.source == "default"):
            continue
        if r.value != summary[member]:
            raise RunFormatError(
                path,
                f"does not belong with summary.json: {key} is {r.value!r}, but summary.json has {member} {summary[member]!r}",
            )


def _check_ends(path, table):
    f, header = open_headed(path, table)
    with f:
        size = f.seek(0, os.SEEK_END)
        if size == len(header):
            return
        f.seek(max(len(header), size - TAIL_BYTES))
        tail = f.read()
    if not tail.endswith(b"\n"):
        raise RunFormatError(path, "last line has no line feed (file cut short?)")
    last = tail[:-1].rsplit(b"\n", 1)[-1]
    fields = last.count(b",") + 1
    if fields != len(table.columns):
        raise RunFormatError(path, "last line: " + field_count_message(fields, table))


class Tally:
    """What a run's rows add up to, gathered from the chunks a command reads,
    checked against summary.json once a table has been read through."""

    def __init__(self, run_dir, summary):
        self.run_dir = os.fspath(run_dir)
        self.summary = summary
        self.sums = {(key, column): 0 for _, key, column in outputs.SUMMARY_SUMS}
        self.rows = {}
        self.last = None
        self.complete = set()  # tables read through
        self.arrivals = 0  # WorkloadArrival events: one a tick
        # Times of the transaction groups' records, and of their events.
        self.txg_times = {"openzfs_txg": [], "sst_events": []}
        self.components = []  # sst_components rows
        # Per scaling dimension, (time_us, [(name, value)]) of its last
        # decision's "after".
        self.chain = {}
        # The Fault and Repair events that change a count the decisions
        # print, in order: (time_us, name, the live count after it); known
        # for the ticks before events_to_us (µs; every tick once the events
        # are read through).
        self.faults = []
        self.events_to_us = -math.inf
        # The requests of timeline.csv's ticks and of the WorkloadArrival
        # events, one a tick: (ticks, total, a sum weighted by each tick's
        # place) modulo 2**64, so that memory stays flat.
        self.requests = {"timeline": (0, 0, 0), "sst_events": (0, 0, 0)}

    @staticmethod
    def columns(key):
        """The columns of a table that the checks need."""
        needed = {column for _, k, column in outputs.SUMMARY_SUMS if k == key} | set(_RECORD_CHECKS.get(key, ()))
        if key == "timeline":
            needed |= {"time_us", "system"} | (_topology_keys() & set(outputs.TIMELINE.names))
        return needed

    def add(self, key, chunk):
        if not len(chunk):
            return
        self._check_records(key, chunk)
        self.rows[key] = self.rows.get(key, 0) + len(chunk)
        for (k, column) in self.sums:
            if k == key:
                self.sums[(k, column)] += int(chunk[column].sum())
        if key == "timeline":
            systems = set(chunk["system"].astype(str).unique())
            if systems != {self.summary["system"]}:
                other = sorted(systems - {self.summary["system"]})[0]
                self._fail("timeline", f"system is {other!r} in some rows; summary.json says {self.summary['system']!r}")
            self.last = chunk.iloc[-1]
            self._add_requests("timeline", chunk["requests"].to_numpy())

    def _check_records(self, key, chunk):
        """What a table's own rows make checkable: ids counting from 1 in
        every row, times within the run's ticks, the run's design."""
        first = self.rows.get(key, 0) + 1
        for column in ("kernel_id", "event_id"):
            if column in _RECORD_CHECKS.get(key, ()):
                ids = chunk[column].to_numpy()
                expected = np.arange(first, first + len(ids))
                if not np.array_equal(ids, expected):
                    at = int(np.flatnonzero(ids != expected)[0])
                    self._fail(key, f"row {first + at} has {column} {ids[at]}, but the ids count from 1 in every row")
        if key in _WITHIN_TICKS:
            times = chunk["time_us"].to_numpy()
            last = self._last_tick_us()
            outside = (times < 0) | (times > last)
            if outside.any():
                at = int(np.flatnonzero(outside)[0])
                self._fail(key, f"time_us {times[at]} in row {first + at} is outside the run's ticks (0 to {last})")
        if "system" in _RECORD_CHECKS.get(key, ()):
            systems = set(chunk["system"].astype(str).unique()) - {self.summary["system"]}
            if systems:
                self._fail(key, f"system is {sorted(systems)[0]!r} in some rows; summary.json says {self.summary['system']!r}")
        if key == "sst_events":
            kinds = chunk["event_kind"].astype(str)
            arrivals = kinds == "WorkloadArrival"
            self.arrivals += int(arrivals.sum())
            # An arrival's detail starts with the design it was generated for.
            designs = set(chunk.loc[arrivals, "detail"].astype(str).str.split(" ", n=1).str[0]) - {self.summary["system"]}
            if designs:
                self._fail(key, f"WorkloadArrival events of {sorted(designs)[0]!r}; summary.json says {self.summary['system']!r}")
            self.txg_times["sst_events"].extend(chunk.loc[kinds == "ZfsTxgStateTransition", "time_us"].tolist())
            self._add_requests("sst_events", chunk.loc[arrivals, "bytes"].to_numpy())
            self._add_faults(chunk, kinds)
        if key == "openzfs_txg":
            self.txg_times["openzfs_txg"].extend(chunk["time_us"].tolist())
        if key == "scaling_decisions":
            columns = (chunk["time_us"].tolist(), *(chunk[c].astype(str).tolist() for c in ("dimension", "before", "after")))
            for row, (time_us, dimension, before, after) in enumerate(zip(*columns), first):
                self._check_chain(row, time_us, dimension, before)
                self.chain[dimension] = (time_us, _items(after))
        if key == "sst_components":
            self.components.extend(zip(*(chunk[c].astype(str).tolist() for c in _RECORD_CHECKS[key])))

    def _add_requests(self, key, counts):
        ticks, total, weighted = self.requests[key]
        counts = counts.astype(np.int64).view(np.uint64)
        # Each tick's weight is a mix of its place: counts moved to other
        # ticks change the weighted sum.
        w = np.arange(ticks, ticks + len(counts), dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15) + np.uint64(1)
        w ^= w >> np.uint64(29)
        total = (total + int(counts.sum(dtype=np.uint64))) % 2**64
        weighted = (weighted + int((counts * w).sum(dtype=np.uint64))) % 2**64
        self.requests[key] = (ticks + len(counts), total, weighted)

    def _add_faults(self, chunk, kinds):
        """Keeps the Fault and Repair events of the counts the decisions
        print; the events of a tick may go on in the next chunk."""
        hits = chunk.loc[kinds.isin(("Fault", "Repair")), ["time_us", "detail"]]
        for time_us, detail in zip(hits["time_us"].tolist(), hits["detail"].astype(str).tolist()):
            part, *fields = detail.split(" ")
            name = FAULT_COUNTS.get(part)
            after = dict(f.partition("=")[::2] for f in fields).get("after")
            if name is not None and after is not None:
                self.faults.append((time_us, name, after))
        if len(chunk):
            self.events_to_us = max(self.events_to_us, int(chunk["time_us"].iloc[-1]))

    def _after_faults(self, items, from_us, to_us):
        """A decision's "after" as the faults struck or repaired after its
        tick, up to and including to_us, left it: they strike at the start
        of a tick, before its scaling."""
        items = dict(items)
        for time_us, name, after in self.faults:
            if from_us < time_us <= to_us and name in items:
                items[name] = after
        return list(items.items())

    def _check_chain(self, row, time_us, dimension, before):
        """A decision starts from what the one before it of its dimension
        left, as the faults in between changed it. Before the events are
        read as far (a trace that leaves them out, or one they are read for
        only up to its window), a count a fault can change is not held."""
        previous = self.chain.get(dimension)
        if previous is None:
            return
        left = self._after_faults(previous[1], previous[0], time_us)
        starts = _items(before)
        if time_us >= self.events_to_us:
            left = [(n, None if n in FAULT_NAMES else v) for n, v in left]
            starts = [(n, None if n in FAULT_NAMES else v) for n, v in starts]
        if starts != left:
            self._fail(
                "scaling_decisions",
                f"row {row} starts {dimension} from {before!r}, but the decision before it left {_text(self._after_faults(previous[1], previous[0], time_us))!r}",
            )

    def _last_tick_us(self):
        ticks = tick_count(self.summary["duration_us"], self.summary["tick_us"])
        return (ticks - 1) * self.summary["tick_us"] if ticks > 0 else -1

    def done(self, key):
        """Checks a table read through against summary.json."""
        rows = self.rows.get(key, 0)
        self.complete.add(key)
        if key == "timeline":
            self._check_timeline(rows)
        if key == "gpu_kernels" and rows == 0 and self.summary["gpu_kernel_p99_us"] != 0:
            self._fail(key, f"no kernels, but summary.json has gpu_kernel_p99_us {self.summary['gpu_kernel_p99_us']}")
        if key == "scaling_decisions":
            self._check_final_decisions()
        if key == "sst_components":
            expected = design_components(self.summary["system"])
            if self.components != expected:
                self._fail(key, f"the components are not the {self.summary['system']} design's {len(expected)}")
        if key == "sst_events":
            self.events_to_us = math.inf
        if key == "sst_events" or (key == "openzfs_txg" and "sst_events" in self.complete):
            self._check_events()
        if key in self.requests and {"timeline", "sst_events"} <= self.complete:
            self._check_arrivals()
        # Modulo 2**64: the run's counts wrap in 64 bits, as a sum read in
        # chunks does not.
        for name, k, column in outputs.SUMMARY_SUMS:
            if k == key and (self.sums[(k, column)] - self.summary[name]) % 2**64 != 0:
                self._fail(key, f"{column} adds up to {self.sums[(k, column)]}, but summary.json has {name} {self.summary[name]}")
        for name, k in outputs.SUMMARY_ROWS:
            if k == key and rows != self.summary[name]:
                self._fail(key, f"{rows} rows, but summary.json has {name} {self.summary[name]}")

    def _check_arrivals(self):
        """Each tick's WorkloadArrival event counts the requests timeline.csv
        has at that tick: events of another seed or load disagree."""
        _, arrivals, placed = self.requests["sst_events"]
        _, requests, expected = self.requests["timeline"]
        if arrivals != requests:
            self._fail("sst_events", f"the WorkloadArrival events count {_signed(arrivals)} requests, but timeline.csv's requests add up to {_signed(requests)}")
        if placed != expected:
            self._fail("sst_events", "the WorkloadArrival events count the requests of other ticks than timeline.csv's requests")

    def _check_final_decisions(self):
        """Each dimension's last decision leaves the final topology, as the
        faults after it changed it: a count its "after" names as
        summary.json's final_topology does. Without the run's events, a
        count a fault can change is not held."""
        final = self.summary["final_topology"]
        for dimension, (time_us, after) in self.chain.items():
            for name, value in self._after_faults(after, time_us, math.inf):
                if name in FAULT_NAMES and self.events_to_us != math.inf:
                    continue
                if isinstance(final.get(name), int) and value.lstrip("-").isdigit() and int(value) != final[name]:
                    self._fail(
                        "scaling_decisions",
                        f"the last {dimension} decision leaves {name}={value}, but summary.json has final_topology.{name} {final[name]}",
                    )

    def _check_events(self):
        """Every tick has its workload arrival event, and every transaction
        group record its event: a file cut at a line boundary, or of another
        run, is missing some."""
        ticks = tick_count(self.summary["duration_us"], self.summary["tick_us"])
        if self.arrivals != ticks:
            self._fail("sst_events", f"{self.arrivals} WorkloadArrival events, but the run has {ticks} ticks")
        if "openzfs_txg" in self.complete:
            rows, events = self.txg_times["openzfs_txg"], self.txg_times["sst_events"]
            if len(rows) != len(events):
                self._fail("openzfs_txg", f"{len(rows)} rows, but sst_events.csv has {len(events)} ZfsTxgStateTransition events")
            if rows != events:
                at = next(i for i, (a, b) in enumerate(zip(rows, events)) if a != b)
                self._fail("openzfs_txg", f"row {at + 1} is at {rows[at]} µs, but its ZfsTxgStateTransition event in sst_events.csv at {events[at]} µs")

    def _check_timeline(self, rows):
        ticks = tick_count(self.summary["duration_us"], self.summary["tick_us"])
        if rows != ticks:
            s = self.summary
            self._fail(
                "timeline",
                f"{rows} ticks, but summary.json's duration_us {s['duration_us']} and tick_us {s['tick_us']} make {ticks}",
            )
        if self.last is None:
            return
        final = self.summary["final_topology"]
        for m in outputs.FINAL_TOPOLOGY:
            if m.key not in self.last.index:
                continue
            value, got = final[m.key], self.last[m.key]
            if m.kind == "float":
                value = float(f"{value:.{outputs.TIMELINE_DECIMALS}f}")
            if not (value == got or (value != value and got != got)):
                self._fail("timeline", f"last row has {m.key} {got}, but summary.json has final_topology.{m.key} {final[m.key]}")

    def _fail(self, key, message):
        path = os.path.join(self.run_dir, outputs.TABLES_BY_KEY[key].file)
        raise RunFormatError(path, f"does not belong with summary.json: {message}")


# The count of a scaling decision's "before" and "after" (key=value) that a
# Fault or Repair event of each part changes. Lost GPU nodes and metadata
# shards are counted apart from the factors the decisions print, and a slowed
# speed's factor is not in the topology: their events change no decision.
FAULT_COUNTS = {
    "rdma_rail": "rails",
    "storage_node": "storage_nodes",
    "sync_thread": "sync_threads_per_node",
    "api_node": "api_nodes",
}
FAULT_NAMES = frozenset(FAULT_COUNTS.values())


def _signed(n):
    """A sum modulo 2**64 as the run's 64-bit counts print it."""
    return n - 2**64 if n >= 2**63 else n


def _items(text):
    """A decision's "before" or "after" as [(name, value)]."""
    return [tuple(item.partition("=")[::2]) for item in text.split(" ")]


def _text(items):
    return " ".join(f"{n}={v}" for n, v in items)


# Per table, the columns its own rows are checked by (Tally._check_records).
_RECORD_CHECKS = {
    "gpu_kernels": ("kernel_id", "time_us"),
    "sst_events": ("event_id", "time_us", "event_kind", "bytes", "detail"),
    "openzfs_txg": ("time_us",),
    "scaling_decisions": ("system", "time_us", "dimension", "before", "after"),
    "sst_components": ("component_id", "component_kind", "ports"),
}
# Tables whose rows are all at a tick of the run (events and transaction
# groups also run on through the final drain).
_WITHIN_TICKS = ("gpu_kernels", "scaling_decisions")


@functools.cache
def design_components(system):
    """The components a run of the design has, [(id, kind, ports)], as the
    core lists them for a run of no ticks."""
    velmora = load_module()
    table = velmora.run({"duration_us": 0}, system, tables=["sst_components"]).tables["sst_components"]
    return list(zip(*(table[c].astype(str).tolist() for c in _RECORD_CHECKS["sst_components"])))


def _topology_keys():
    return {m.key for m in outputs.FINAL_TOPOLOGY}
