"""Capacity plans from Python: the same plans as `velmora-lab plan`, with
the same outputs in `out`, returning a PlanResult (the answer as plan.json
has it, and the runs as a DataFrame)."""

from .driver import PlanSettings, Vary, run_plan
from .report import result_of


def _vary(vary):
    """{key: (lo, hi)} or {key: (lo, hi, step)}."""
    return [Vary(key, float(r[0]), float(r[1]), float(r[2]) if len(r) > 2 else None) for key, r in vary.items()]


def plan_size(scenario, vary, out, *, costs=None, design="both", settle_us=None, allow=0.01, budget=2000, workers=None, scheduler=None):
    """The least-cost values of the `vary` topology keys ({key: (lo, hi[,
    step])}) that meet every target; `workers=0` runs in this process."""
    settings = PlanSettings(
        "size", str(scenario), str(out), _vary(vary), dict(costs or {}), design, settle_us, allow, budget, workers=workers, scheduler=scheduler
    )
    return result_of(run_plan(settings))


def plan_headroom(scenario, out, *, design="both", settle_us=None, allow=0.01, tolerance=0.01, budget=2000, workers=None, scheduler=None):
    """The largest load multiplier at which the scenario's own topology meets
    every target, per design."""
    settings = PlanSettings(
        "headroom", str(scenario), str(out), design=design, settle_us=settle_us, allow=allow, budget=budget, tolerance=tolerance, workers=workers, scheduler=scheduler
    )
    return result_of(run_plan(settings))
