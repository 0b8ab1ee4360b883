"""Capacity plans from Python: the same plans as `velmora-lab plan`, with
the same outputs in `out`, returning a PlanResult (the answer as plan.json
has it, and the runs as a DataFrame)."""

import os

from ..cluster.settings import ClusterSettings
from ..errors import PlanError, RangeError
from ..judge.defaults import DEFAULT_ALLOW
from ..scenario import ranges
from .defaults import DEFAULT_BUDGET, DEFAULT_TOLERANCE
from .driver import PlanSettings, Vary, parse_survive, run_plan
from .report import result_of


def _path(name, value):
    """A path argument as the command line takes one: text or a path object
    (bytes decoded as the file system does). A NUL, at which the core would
    cut the name, is refused."""
    try:
        text = os.fsdecode(os.fspath(value))
    except TypeError:
        raise PlanError(f"{name}: {value!r} is not a path") from None
    if "\0" in text:
        raise PlanError(f"{name}: {value!r} holds a NUL character")
    return text


def _vary(vary):
    """{key: range}: a range's text ("1..16", "100..800:100", "1..16/5
    geometric") or (lo, hi) or (lo, hi, step)."""
    out = []
    for key, r in vary.items():
        if isinstance(r, str):
            try:
                out.append(Vary(key, ranges.parse(r), r.strip()))
            except RangeError as e:
                raise PlanError(f"vary {key}={r}: {e}") from None
        else:
            out.append(Vary(key, ranges.Range(float(r[0]), float(r[1]), float(r[2]) if len(r) > 2 else None)))
    return out


def _survive(survive):
    """["storage_node", "rdma_rail:2", "rail_speed:0.5"] (or one such
    text), as --survive."""
    if isinstance(survive, str):
        survive = [survive]
    return [f for text in survive or () for f in parse_survive(text)]


def plan_size(scenario, vary, out, *, costs=None, design="both", settle_us=None, allow=DEFAULT_ALLOW, budget=DEFAULT_BUDGET, workers=None, scheduler=None, survive=None):
    """The least-cost values of the `vary` topology keys ({key: range}, a
    range as --vary writes it or (lo, hi[, step])) that meet every target
    (under each fault of `survive`, as --survive takes them); `workers=0`
    runs in this process."""
    settings = PlanSettings(
        "size", _path("scenario", scenario), _path("out", out), _vary(vary), dict(costs or {}), design, settle_us, allow, budget,
        cluster=ClusterSettings(workers=workers, scheduler=scheduler), survive=_survive(survive),
    )
    return result_of(run_plan(settings))


def plan_headroom(scenario, out, *, design="both", settle_us=None, allow=DEFAULT_ALLOW, tolerance=DEFAULT_TOLERANCE, budget=DEFAULT_BUDGET, workers=None, scheduler=None, survive=None):
    """The largest load multiplier at which the scenario's own topology meets
    every target (under each fault of `survive`), per design."""
    settings = PlanSettings(
        "headroom", _path("scenario", scenario), _path("out", out), design=design, settle_us=settle_us, allow=allow, budget=budget, tolerance=tolerance,
        cluster=ClusterSettings(workers=workers, scheduler=scheduler), survive=_survive(survive),
    )
    return result_of(run_plan(settings))
