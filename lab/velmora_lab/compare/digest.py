"""What compare keeps of a run: only what it draws and tabulates.

The files are read in chunks, and each chunk is folded into summaries whose
size depends on the plot, not the run: per bucket of ticks (one pixel column
or so) the first time, smallest, largest and mean of every plotted timeline
column; the topology where it changes; the ticks over each target and the
peak; fabric congestion per traffic class and per bucket. Memory stays flat
however long the run.
"""

import os
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

from ..charts.pyramid import BLOCK_TICKS, Pyramid
from ..io.run import iter_table, read_table
from ..io.runcheck import Tally
from ..scenario.targets import over
from . import figures


class Envelope:
    """Per bucket of `ticks` rows: first time, minimum, maximum, sum and
    count of the non-NaN samples, fed chunk by chunk (a bucket may span two
    chunks). A bucket of NaN only stays NaN."""

    def __init__(self, ticks):
        self.ticks = max(1, int(ticks))
        self.rows = 0
        self.parts = []
        self.last_bucket = -1

    def add(self, times, values):
        times = np.asarray(times)
        values = np.asarray(values, dtype=float)
        n = len(values)
        if not n:
            return
        bucket = (self.rows + np.arange(n)) // self.ticks
        starts = np.flatnonzero(np.r_[True, bucket[1:] != bucket[:-1]])
        with np.errstate(invalid="ignore"):
            lo = np.fmin.reduceat(values, starts)
            hi = np.fmax.reduceat(values, starts)
        finite = ~np.isnan(values)
        sums = np.add.reduceat(np.where(finite, values, 0.0), starts)
        counts = np.add.reduceat(finite.astype(np.int64), starts)
        part = [times[starts], lo, hi, sums, counts]
        if self.parts and bucket[0] == self.last_bucket:
            _, plo, phi, psum, pcount = self.parts[-1]
            plo[-1] = np.fmin(plo[-1], lo[0])
            phi[-1] = np.fmax(phi[-1], hi[0])
            psum[-1] += sums[0]
            pcount[-1] += counts[0]
            part = [a[1:] for a in part]
        if len(part[0]):
            self.parts.append(part)
        self.last_bucket = bucket[-1]
        self.rows += n

    def result(self):
        """(first time, min, max, mean) per bucket."""
        if not self.parts:
            empty = np.array([], dtype=float)
            return np.array([], dtype=np.int64), empty, empty, empty
        t, lo, hi, sums, counts = (np.concatenate(a) for a in zip(*self.parts))
        with np.errstate(invalid="ignore", divide="ignore"):
            mean = sums / counts
        return t, lo, hi, mean


class Changes:
    """A series that changes rarely (the topology): its first row, the rows
    where it changes and its last row."""

    def __init__(self):
        self.times, self.values = [], []
        self.previous = None
        self.end = None

    def add(self, times, values):
        times, values = np.asarray(times), np.asarray(values)
        if not len(values):
            return
        keep = np.ones(len(values), dtype=bool)
        keep[1:] = values[1:] != values[:-1]
        if self.previous is not None:
            keep[0] = values[0] != self.previous
        self.times.append(times[keep])
        self.values.append(values[keep])
        self.previous = values[-1]
        self.end = (times[-1], values[-1])

    def result(self):
        if self.end is None:
            return np.array([], dtype=np.int64), np.array([])
        t, v = np.concatenate(self.times), np.concatenate(self.values)
        if t[-1] != self.end[0]:
            t, v = np.append(t, self.end[0]), np.append(v, self.end[1])
        return t, v

    def at(self, when):
        """The value in force at each time of `when`."""
        t, v = self.result()
        return v[np.clip(np.searchsorted(t, when, side="right") - 1, 0, len(v) - 1)]


@dataclass
class Peak:
    """Ticks over a limit, and the largest value with its first time."""

    limit: float
    over: int = 0
    peak: float = float("nan")
    at: object = None
    ticks: int = 0

    def add(self, times, values):
        values = np.asarray(values, dtype=float)
        self.ticks += len(values)
        self.over += int(over(values, self.limit).sum())
        if len(values) and not np.isnan(values).all():
            i = int(np.nanargmax(values))
            if self.at is None or values[i] > self.peak:
                self.peak, self.at = float(values[i]), int(times[i])


@dataclass
class Side:
    """One run as compare keeps it."""

    label: str
    path: str
    summary: dict
    decisions: pd.DataFrame
    ticks: int = 0
    series: dict = field(default_factory=dict)  # column -> (t, lo, hi, mean)
    steps: dict = field(default_factory=dict)  # column -> Changes
    peaks: dict = field(default_factory=dict)  # column -> Peak
    pyramids: dict = field(default_factory=dict)  # column -> Pyramid.payload()
    t0_us: int = 0  # µs, the first tick's time
    congestion: pd.DataFrame = None
    congestion_time: pd.DataFrame = None
    faults: object = None  # faults.SideFaults: the scenario's faults, when it has any


def read_side(path, label, summary, bucket_ticks, targets, levels=0):
    """Reads a run directory in chunks into a Side. `bucket_ticks` maps each
    plotted timeline column to the ticks per bucket it is drawn with;
    `targets` the column each target bounds to its value; each plotted
    column, and each topology column, is also kept as a pyramid of `levels`
    levels above single ticks for the interactive charts. The rows are checked against summary.json
    as they pass."""
    tally = Tally(path, summary)
    envelopes = {c: Envelope(n) for c, n in bucket_ticks.items()}
    t0 = None
    steps = {c: Changes() for c, _ in figures.TOPOLOGY_PANELS}
    pyramids = {c: Pyramid(levels) for c in [*bucket_ticks, *steps]}
    peaks = {c: Peak(v) for c, v in targets.items()}
    columns = {"time_us", *envelopes, *steps, *peaks} | Tally.columns("timeline")
    # Chunks of a pyramid's block: its pending rows stay one chunk.
    for chunk in iter_table(path, "timeline", usecols=columns, chunksize=BLOCK_TICKS):
        tally.add("timeline", chunk)
        t = chunk["time_us"].to_numpy()
        if t0 is None and len(t):
            t0 = int(t[0])
        for groups in (envelopes, steps, peaks):
            for c, acc in groups.items():
                acc.add(t, chunk[c].to_numpy())
        for c, acc in pyramids.items():
            acc.add(chunk[c].to_numpy())
    tally.done("timeline")
    # The events are read for their checks only: each tick's arrivals, and
    # the faults the decisions' chain runs through, read before it.
    for chunk in iter_table(path, "sst_events", usecols=Tally.columns("sst_events")):
        tally.add("sst_events", chunk)
    tally.done("sst_events")
    decisions = read_table(path, "scaling_decisions")
    tally.add("scaling_decisions", decisions)
    tally.done("scaling_decisions")
    side = Side(label, os.fspath(path), summary, decisions, ticks=tally.rows.get("timeline", 0))
    side.series = {c: e.result() for c, e in envelopes.items()}
    side.pyramids = {c: p.payload() for c, p in pyramids.items()}
    side.t0_us = t0 or 0
    side.steps, side.peaks = steps, peaks
    return side, tally


def add_congestion(side, tally, bucket_us):
    """Per traffic class totals and per (time bucket, class) sums."""
    cols = {"time_us", "traffic_class", "packet_count", *figures.CONGESTION_COLUMNS} | Tally.columns("rdma_packets")
    sums = ["batches", "packet_count", *figures.CONGESTION_COLUMNS]
    # Per chunk the groups are few (classes by buckets), so the lists stay small.
    totals, over_time = [], []
    for chunk in iter_table(side.path, "rdma_packets", usecols=cols):
        tally.add("rdma_packets", chunk)
        chunk["traffic_class"] = chunk["traffic_class"].astype(str)
        chunk["batches"] = 1
        totals.append(chunk.groupby("traffic_class")[sums].sum())
        chunk["bucket_us"] = (chunk["time_us"] // bucket_us) * bucket_us
        over_time.append(chunk.groupby(["bucket_us", "traffic_class"])[["ecn_marks", "pfc_pause_us"]].sum())
    tally.done("rdma_packets")
    if totals:
        side.congestion = pd.concat(totals).groupby(level=0).sum()
        side.congestion_time = pd.concat(over_time).groupby(level=[0, 1]).sum().reset_index()
    else:
        side.congestion = pd.DataFrame(columns=sums)
        side.congestion_time = pd.DataFrame(columns=["bucket_us", "traffic_class", "ecn_marks", "pfc_pause_us"])
