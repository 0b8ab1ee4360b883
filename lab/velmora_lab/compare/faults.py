"""What each scenario fault did to a run: its interval (the ticks it strikes
and is repaired at, as velmora.faults resolves the run's scenario), shaded on
the timelines, and a table per fault with, for each target, the ticks over
target while the fault held, the peak then, and the time to recover.

The time to recover runs from the fault's tick to the first tick from which
the target holds for a whole settle window (the core's window length,
velmora.WINDOW_SAMPLES ticks: the windows the autoscaler judges); "not within
the run" when no such window starts before the run's last tick minus the
window. A target that never breaks during the fault recovers in 0. A run
without faults reads nothing more than it did."""

import json
import os
import re
from dataclasses import dataclass, field

import numpy as np

from .. import core as core_
from ..errors import ScenarioError
from ..io.run import iter_table
from ..scenario.targets import over

SHADE_COLOR = "#d62728"
NOT_WITHIN = "not within the run"


@dataclass
class FaultInterval:
    fault: int  # its place in the scenario's "faults"
    what: str  # the part: rdma_rail, storage_speed, ...
    start_us: int
    end_us: object = None  # the repair's tick; None: to the end of the run
    description: str = ""  # the fault as velmora describes it


@dataclass
class TargetEffect:
    over: int = 0  # ticks over target while the fault held
    peak: float = float("nan")  # the largest value then
    recover_us: object = None  # µs from the fault to the settled tick; None: not within the run


@dataclass
class SideFaults:
    intervals: list = field(default_factory=list)
    effects: dict = field(default_factory=dict)  # (fault, target column) -> TargetEffect


def read_intervals(scenario):
    """The faults of a run of `scenario` (a scenario file's path) that strike
    within it, in the scenario's order, as velmora.faults resolves them."""
    velmora = core_.load_module()
    try:
        faults = velmora.faults(os.fspath(scenario))
    except velmora.Error as e:
        raise ScenarioError(f"{os.fspath(scenario)}: {e}") from None
    return [FaultInterval(f["index"], f["what"], f["start_us"], f["end_us"], f["description"]) for f in faults if f["start_us"] is not None]


class _Recovery:
    """The first tick from which a target holds for `settle` ticks, fed
    chunk by chunk from the fault's tick on."""

    def __init__(self, settle):
        self.settle = settle
        self.run_start = None  # time of the first tick of the current run of holding ticks
        self.run_length = 0
        self.settled_at = None

    def add(self, times, holds):
        if self.settled_at is not None:
            return
        for t, ok in zip(times.tolist(), holds.tolist()):
            if not ok:
                self.run_start, self.run_length = None, 0
                continue
            if self.run_start is None:
                self.run_start = t
            self.run_length += 1
            if self.run_length >= self.settle:
                self.settled_at = self.run_start
                return


def settle_ticks():
    """The ticks a target must hold for to have recovered: the length of
    the core's metric windows."""
    return core_.load_module().WINDOW_SAMPLES


def measure(path, intervals, targets, settle=None):
    """SideFaults of one run: per fault and target, read from its timeline in
    one pass. `targets` are the report's (scenario.targets.Target)."""
    side = SideFaults(list(intervals))
    if not intervals or not targets:
        return side
    columns = {t.column for t in targets}
    effects = {(f.fault, t.column): TargetEffect() for f in intervals for t in targets}
    recoveries = {key: _Recovery(settle or settle_ticks()) for key in effects}
    for chunk in iter_table(path, "timeline", usecols={"time_us", *columns}):
        times = chunk["time_us"].to_numpy()
        for f in intervals:
            after = times >= f.start_us
            if not after.any():
                continue
            during = after & (times < f.end_us if f.end_us is not None else True)
            for t in targets:
                values = chunk[t.column].to_numpy(dtype=float)
                effect = effects[(f.fault, t.column)]
                held = values[during]
                effect.over += int(over(held, t.value).sum())
                if len(held) and not np.isnan(held).all():
                    effect.peak = float(np.nanmax([effect.peak, np.nanmax(held)]))
                recoveries[(f.fault, t.column)].add(times[after], ~over(values[after], t.value))
    for key, effect in effects.items():
        settled = recoveries[key].settled_at
        start = next(f.start_us for f in intervals if f.fault == key[0])
        effect.recover_us = None if settled is None else settled - start
    side.effects = effects
    return side


def scenario_of(path, given=None):
    """The scenario a run directory's faults are read from: its own
    scenario.json, else `given` (compare's --scenario), else None."""
    own = os.path.join(os.fspath(path), "scenario.json")
    if os.path.isfile(own):
        return own
    return given


def has_faults(scenario):
    """Whether a scenario file lists a fault (False for one that cannot be
    read: the core says what is wrong with it where it matters)."""
    try:
        with open(scenario, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError):
        return False
    return isinstance(doc, dict) and bool(doc.get("faults"))


def fault_effects(path, targets, scenario=None):
    """SideFaults of a run directory, or None when it has no fault: its
    faults are those of its scenario (scenario_of)."""
    scenario = scenario_of(path, scenario)
    if scenario is None or not has_faults(scenario):
        return None
    intervals = read_intervals(scenario)
    return measure(path, intervals, targets) if intervals else None


def spans(sides, end_us):
    """Each fault's interval as (start, end) in µs, an interval both runs
    share once; one not repaired ends at `end_us`."""
    result = []
    for side in sides:
        for f in side.faults.intervals if side.faults is not None else ():
            span = (f.start_us, f.end_us if f.end_us is not None else end_us)
            if span not in result:
                result.append(span)
    return result


SHADE_LABEL = "fault (shaded until its repair)"


def shade(ax, sides, scale, end_us):
    """Each fault's interval as a shaded span, labelled once per axis."""
    for i, (start, end) in enumerate(spans(sides, end_us)):
        ax.axvspan(start / scale, end / scale, color=SHADE_COLOR, alpha=0.08, lw=0, label=None if i else SHADE_LABEL)


def _time_text(us):
    if us is None:
        return "to the end"
    return f"{us / 1e6:g} s"


def _recover_text(us):
    return NOT_WITHIN if us is None else f"{us / 1e6:g} s"


def _peak_text(v, unit):
    return "–" if v != v else f"{v:.6g} {unit}".strip()


def table_rows(report):
    """Per fault of any side: (title, [(side label, target label, over, peak, recover)])."""
    tables = []
    for side in report.sides:
        sf = side.faults
        if sf is None:
            continue
        for f in sf.intervals:
            title = f"{side.label}: fault {f.fault}, {f.what}, from {_time_text(f.start_us)} to {_time_text(f.end_us)} ({f.description})"
            rows = []
            for t in report.targets:
                e = sf.effects.get((f.fault, t.column))
                if e is None:
                    continue
                rows.append((t.label, f"{t.value:g} {t.unit}".strip(), str(e.over), _peak_text(e.peak, t.unit), _recover_text(e.recover_us)))
            tables.append((title, rows))
    return tables


HEADER = ("target", "value", "ticks over during the fault", "peak during the fault", "time to recover")
