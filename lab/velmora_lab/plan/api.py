"""Capacity plans from Python: the same plans as `velmora-lab plan`, with
the same outputs in `out`, returning a PlanResult (the answer as plan.json
has it, and the runs as a DataFrame)."""

from .driver import PlanSettings, Vary, parse_survive, run_plan
from .report import result_of


def _vary(vary):
    """{key: (lo, hi)} or {key: (lo, hi, step)}."""
    return [Vary(key, float(r[0]), float(r[1]), float(r[2]) if len(r) > 2 else None) for key, r in vary.items()]


def _survive(survive):
    """["storage_node", "rdma_rail:2", "rail_speed:0.5"] (or one such
    text), as --survive."""
    if isinstance(survive, str):
        survive = [survive]
    return [f for text in survive or () for f in parse_survive(text)]


def plan_size(scenario, vary, out, *, costs=None, design="both", settle_us=None, allow=0.01, budget=2000, workers=None, scheduler=None, survive=None):
    """The least-cost values of the `vary` topology keys ({key: (lo, hi[,
    step])}) that meet every target (under each fault of `survive`, as
    --survive takes them); `workers=0` runs in this process."""
    settings = PlanSettings(
        "size", str(scenario), str(out), _vary(vary), dict(costs or {}), design, settle_us, allow, budget, workers=workers, scheduler=scheduler, survive=_survive(survive)
    )
    return result_of(run_plan(settings))


def plan_headroom(scenario, out, *, design="both", settle_us=None, allow=0.01, tolerance=0.01, budget=2000, workers=None, scheduler=None, survive=None):
    """The largest load multiplier at which the scenario's own topology meets
    every target (under each fault of `survive`), per design."""
    settings = PlanSettings(
        "headroom", str(scenario), str(out), design=design, settle_us=settle_us, allow=allow, budget=budget, tolerance=tolerance, workers=workers, scheduler=scheduler,
        survive=_survive(survive),
    )
    return result_of(run_plan(settings))
