"""trace: one run as a Chrome Trace Event JSON file (Perfetto, chrome://tracing).

Processes and their tracks:
  GPU kernels     one track per kernel type; a kernel is a slice from its tick
                  for duration_us
  Fabric batches  one track per traffic class; a batch is a slice from its tick
                  for its latency (p99_latency_us)
  OpenZFS TXGs    each transaction group's open, quiescing and syncing phases
                  as consecutive slices ("txg 12 syncing") on one track
  Components      one track per component; every message of sst_events.csv is
                  an instant event on its source's track (destination, bytes
                  and detail in its arguments); scaling decisions on a track
                  of their own
  Timeline        a counter for every numeric column of timeline.csv, named
                  by the column with its unit as the argument, written when
                  the value changes

Slices of one kind that overlap in time (a kernel running past the next tick,
groups syncing at once) go to extra tracks named "<name> #2", "#3" ... so that
slices on a track never overlap. Timestamps and durations are microseconds,
velmora's own unit.

The CSV files are read in chunks and events are written as they are made; the
only state kept is the open transaction groups and the track ends. A window
(--from/--to) keeps what reaches into it, and a file is read no further than
its end; --detail leaves out whole kinds (see DETAIL).
"""

import json
import math
import os

from ..core import tick_count
from ..io import outputs
from ..io.publish import check_file_target, publish
from ..io.run import iter_table, read_summary
from ..io.runcheck import Tally, check_files
from .writer import Lanes, TraceWriter, args_text, json_text, num_text, slice_event

PID_GPU, PID_FABRIC, PID_TXG, PID_COMPONENTS, PID_TIMELINE = 1, 2, 3, 4, 5
PROCESSES = (
    (PID_GPU, "GPU kernels"),
    (PID_FABRIC, "Fabric batches"),
    (PID_TXG, "OpenZFS TXGs"),
    (PID_COMPONENTS, "Components"),
    (PID_TIMELINE, "Timeline"),
)

COUNTER_COLUMNS = [c.name for c in outputs.TIMELINE.columns if c.kind in ("int", "float") and c.name != "time_us"]

# What each --detail level writes, by the file it comes from.
DETAIL = {
    "counters": ("timeline", "scaling_decisions"),
    "slices": ("timeline", "scaling_decisions", "gpu_kernels", "rdma_packets", "openzfs_txg"),
    "all": ("timeline", "scaling_decisions", "gpu_kernels", "rdma_packets", "openzfs_txg", "sst_events"),
}
# Trace bytes per byte of each file, measured on 10 s of
# ../shared/perf/ten-minutes.json with both designs (within 3% of each other).
TRACE_BYTES_PER_BYTE = {
    "timeline": 6.1,
    "scaling_decisions": 1.9,
    "gpu_kernels": 2.1,
    "rdma_packets": 2.35,
    "openzfs_txg": 1.9,
    "sst_events": 2.15,
}
WARN_BYTES = 10**9


class Window:
    """The part of the run a trace covers, in µs, both ends included."""

    def __init__(self, start=None, end=None):
        self.start = -math.inf if start is None else start
        self.end = math.inf if end is None else end

    def past(self, chunk):
        """Whether a chunk (rows in time order) starts after the window."""
        return len(chunk) and chunk["time_us"].iloc[0] > self.end

    def rows(self, chunk, dur=None):
        """The rows of a chunk in the window; with `dur`, rows whose span
        [time_us, time_us + dur] reaches into it."""
        if self.start == -math.inf and self.end == math.inf:
            return chunk
        t = chunk["time_us"]
        ends = t if dur is None else t + chunk[dur].fillna(0).clip(lower=0)
        keep = (t <= self.end) & (ends >= self.start)
        return chunk if keep.all() else chunk[keep]

    def fraction(self, run_end):
        """The share of the run the window covers."""
        if run_end <= 0:
            return 1.0
        covered = min(self.end, run_end) - max(self.start, 0)
        return min(1.0, max(0.0, covered / run_end))


def _read(run_dir, key, window, tally, usecols=None):
    """A file's chunks in the window; the rows are held to summary.json when
    the file is read through."""
    if usecols is not None:
        usecols = list(dict.fromkeys([*usecols, *sorted(Tally.columns(key))]))
    for chunk in iter_table(run_dir, key, usecols=usecols):
        if window.past(chunk):
            return
        tally.add(key, chunk)
        yield chunk
    tally.done(key)


def _gpu(w, run_dir, window, tally):
    lanes = Lanes(w, PID_GPU)
    cols = ["time_us", "kernel_id", "kernel_type", "batch_size", "gpus", "queue_us", "rdma_wait_us", "compute_us", "mem_us", "duration_us"]
    for chunk in _read(run_dir, "gpu_kernels", window, tally, cols):
        chunk = window.rows(chunk, "duration_us")
        for t, kid, ktype, batch, gpus, queue, wait, comp, mem, dur in zip(*(chunk[c].tolist() for c in cols)):
            args = args_text(
                (("kernel_id", kid), ("batch_size", batch), ("gpus", gpus), ("queue_us", queue), ("rdma_wait_us", wait), ("compute_us", comp), ("mem_us", mem), ("duration_us", dur))
            )
            slice_event(w, "gpu_kernel", lanes, ktype, t, dur, args, "gpu")


def _fabric(w, run_dir, window, tally):
    lanes = Lanes(w, PID_FABRIC)
    cols = [
        "time_us", "batch_id", "traffic_class", "opcode", "qp", "packet_count", "wire_bytes", "utilization",
        "serialization_us", "queue_delay_us", "p99_latency_us", "ecn_marks", "cnp_packets", "pfc_pause_us", "retransmits",
    ]  # fmt: skip
    for chunk in _read(run_dir, "rdma_packets", window, tally, cols):
        chunk = window.rows(chunk, "p99_latency_us")
        for row in zip(*(chunk[c].tolist() for c in cols)):
            t, bid, cls, op, qp, pk, wire, util, ser, qd, lat, ecn, cnp, pfc, rtx = row
            args = args_text(
                (
                    ("batch_id", bid), ("opcode", op), ("qp", qp), ("packets", pk), ("wire_bytes", wire),
                    ("utilization", util), ("serialization_us", ser), ("queue_delay_us", qd), ("latency_us", lat),
                    ("ecn_marks", ecn), ("cnp_packets", cnp), ("pfc_pause_us", pfc), ("retransmits", rtx),
                )
            )  # fmt: skip
            slice_event(w, "fabric_batch", lanes, cls, t, lat, args, "fabric")


def _txg(w, run_dir, run_end, window, tally):
    """Open, quiescing and syncing slices of every transaction group. A group
    is written once its sync is done (or at the end for the one left open);
    a sync cut short by the end of the run ends at its completion row."""
    lanes = Lanes(w, PID_TXG)
    opened = {}  # txg id -> open time, until the group quiesces
    syncing = {}  # txg id -> fields of its SYNC_START row
    reasons = {}
    last_time = run_end

    def emit(txg_id, phases, extra):
        # Only the phases that reach into the window.
        phases = [p for p in phases if p[2] >= window.start and p[1] <= window.end]
        if not phases:
            return
        start, end = phases[0][1], phases[-1][2]
        tid = lanes.track("TXGs", start, end)
        for phase, a, b in phases:
            args = args_text((("txg_id", txg_id), ("phase", phase), *extra))
            w.event(
                "txg_phase",
                f'{{"ph":"X","cat":"txg","name":"txg {txg_id} {phase}","pid":{PID_TXG},"tid":{tid},"ts":{a},"dur":{b - a},"args":{{{args}}}}}',
            )

    cols = ["time_us", "txg_id", "event", "dirty_mb", "blocks", "open_us", "quiesce_us", "sync_start_us", "sync_done_us", "estimated_lag_us"]
    for chunk in _read(run_dir, "openzfs_txg", window, tally, cols):
        for t, txg_id, event, dirty, blocks, open_us, q_us, s_us, d_us, lag in zip(*(chunk[c].tolist() for c in cols)):
            last_time = max(last_time, t)
            if event == "OPEN":
                opened[txg_id] = open_us
            elif event.startswith("QUIESCE_"):
                opened.pop(txg_id, None)
                reasons[txg_id] = event.removeprefix("QUIESCE_")
            elif event == "SYNC_START":
                syncing[txg_id] = (open_us, q_us, s_us, d_us, dirty, blocks, lag)
            elif event.endswith("SYNC_DONE_COMMIT") and txg_id in syncing:
                o, q, s, d, dirty0, blocks0, lag0 = syncing.pop(txg_id)
                end, cut = (d, False) if d <= t else (t, True)
                extra = [("dirty_mb", dirty0), ("blocks", blocks0), ("reason", reasons.pop(txg_id, "")), ("estimated_lag_us", lag0), ("sync_done_us", d)]
                if cut:
                    extra.append(("sync_cut_at", event))
                emit(txg_id, [("open", o, q), ("quiescing", q, s), ("syncing", s, max(s, end))], extra)
    for txg_id, (o, q, s, d, dirty0, blocks0, lag0) in syncing.items():
        end = min(d, last_time)
        extra = [("dirty_mb", dirty0), ("blocks", blocks0), ("reason", reasons.get(txg_id, "")), ("sync_done_us", d), ("sync_cut_at", "end of file")]
        emit(txg_id, [("open", o, q), ("quiescing", q, s), ("syncing", s, max(s, end))], extra)
    for txg_id, o in opened.items():
        emit(txg_id, [("open", o, max(o, run_end))], [("still_open", "at the end of the run")])


def _components(w, run_dir, window, tally, messages):
    tids = {}

    def tid_of(component):
        tid = tids.get(component)
        if tid is None:
            tid = tids[component] = len(tids) + 1
            w.metadata(PID_COMPONENTS, tid, "thread_name", {"name": component})
            w.metadata(PID_COMPONENTS, tid, "thread_sort_index", {"sort_index": tid})
        return tid

    for chunk in iter_table(run_dir, "sst_components"):
        tally.add("sst_components", chunk)
        for component in chunk["component_id"].tolist():
            tid_of(component)
    tally.done("sst_components")
    cols = ["event_id", "time_us", "src", "dst", "event_kind", "bytes", "detail"]
    for chunk in _read(run_dir, "sst_events", window, tally) if messages else ():
        chunk = window.rows(chunk)
        for eid, t, src, dst, kind, nbytes, detail in zip(*(chunk[c].tolist() for c in cols)):
            w.event(
                "message",
                f'{{"ph":"i","s":"t","cat":"message","name":{json_text(f"{kind} → {dst}")},"pid":{PID_COMPONENTS},"tid":{tid_of(src)},"ts":{t},'
                f'"args":{{"event_id":{eid},"dst":{json_text(dst)},"bytes":{nbytes},"detail":{json.dumps(detail, ensure_ascii=False)}}}}}',
            )
    scaling_tid = tid_of("scaling decisions")
    table = outputs.SCALING_DECISIONS
    for chunk in _read(run_dir, "scaling_decisions", window, tally):
        chunk = window.rows(chunk)
        for row in zip(*(chunk[c].tolist() for c in table.names)):
            fields = dict(zip(table.names, row))
            args = args_text((k, v) for k, v in fields.items() if k not in ("time_us", "action"))
            w.event(
                "scaling_decision",
                f'{{"ph":"i","s":"t","cat":"scaling","name":{json_text(fields["action"])},"pid":{PID_COMPONENTS},"tid":{scaling_tid},"ts":{fields["time_us"]},"args":{{{args}}}}}',
            )


def _counters(w, run_dir, window, tally):
    last = {}
    pending = {}  # value of the last row, written at the end if not yet written
    last_t = None
    cols = ["time_us", *COUNTER_COLUMNS]
    # A viewer names a counter track by the event's name and the argument's
    # key: the column and its unit here ("roce_p99_us µs").
    heads = {c: f'"name":{json_text(c)},"pid":{PID_TIMELINE},"ts":' for c in COUNTER_COLUMNS}
    keys = {c: json_text(outputs.unit("timeline", c)) for c in COUNTER_COLUMNS}

    def counter(c, t, v):
        n = num_text(v)
        if n is None:
            w.skip("counter")
            return
        w.event("counter", f'{{"ph":"C","cat":"timeline",{heads[c]}{t},"args":{{{keys[c]}:{n}}}}}')

    for chunk in _read(run_dir, "timeline", window, tally, cols):
        chunk = window.rows(chunk)
        series = [chunk[c].tolist() for c in cols]
        for i, t in enumerate(series[0]):
            for c, values in zip(COUNTER_COLUMNS, series[1:]):
                v = values[i]
                if c not in last or not (v == last[c] or (v != v and last[c] != last[c])):
                    counter(c, t, v)
                    last[c] = v
                    pending.pop(c, None)
                else:
                    pending[c] = v
            last_t = t
    # Close every counter track at the last tick, so each spans the whole run.
    for c, v in pending.items():
        counter(c, last_t, v)


def run_end_us(summary):
    """Time at which the run's last tick ends."""
    return tick_count(summary["duration_us"], summary["tick_us"]) * summary["tick_us"]


def estimate_bytes(run_dir, detail, window, run_end):
    """About how large the trace will be, from the sizes of the files it
    comes from and the share of the run in the window."""
    total = 0
    for key in DETAIL[detail]:
        try:
            size = os.path.getsize(os.path.join(os.fspath(run_dir), outputs.TABLES_BY_KEY[key].file))
        except OSError:
            size = 0
        total += size * TRACE_BYTES_PER_BYTE[key]
    return int(total * window.fraction(run_end))


def write_trace(run_dir, out_path, start_us=None, end_us=None, detail="all", notify=None):
    """Writes the trace of one run, of what lies between start_us and end_us
    (µs, None for the run's start or end) at a DETAIL level; returns the
    number of events per kind. `notify` hears, before anything is written,
    that the file will exceed 1 GB."""
    summary = read_summary(run_dir)
    check_files(run_dir, summary)
    check_file_target(out_path)
    window = Window(start_us, end_us)
    run_end = run_end_us(summary)
    tally = Tally(run_dir, summary)
    estimate = estimate_bytes(run_dir, detail, window, run_end)
    if notify is not None and estimate > WARN_BYTES:
        notify(
            f"{os.fspath(out_path)}: the trace will be about {estimate / 1e9:.1f} GB; "
            "--from/--to or a lower --detail make it smaller"
        )
    wanted = DETAIL[detail]
    writer = []

    def write(f):
        w = TraceWriter(f)
        writer.append(w)
        for pid, name in PROCESSES:
            w.metadata(pid, None, "process_name", {"name": name})
            w.metadata(pid, None, "process_sort_index", {"sort_index": pid})
        if "gpu_kernels" in wanted:
            _gpu(w, run_dir, window, tally)
        if "rdma_packets" in wanted:
            _fabric(w, run_dir, window, tally)
        if "openzfs_txg" in wanted:
            _txg(w, run_dir, run_end, window, tally)
        _components(w, run_dir, window, tally, "sst_events" in wanted)
        _counters(w, run_dir, window, tally)
        w.close(
            {
                "source": "velmora",
                "run": os.fspath(run_dir),
                "scenario": summary["scenario"],
                "system": summary["system"],
                "time_unit": "µs",
                "detail": detail,
                "from_us": start_us,
                "to_us": end_us,
            }
        )

    publish(out_path, write)
    return writer[0].counts
