"""The verdict: which design is better on each summary.json metric, by the
lab's rule for that metric (the direction that is better, and why).

The rules are the lab's judgement, kept apart from the facts about the
files (io.outputs): each summary metric has one, and the final topology is
capacity, judged by no rule.
"""

import math
from dataclasses import dataclass

from ..io import outputs

LOWER = "lower"
HIGHER = "higher"
NEUTRAL = "neither"


@dataclass(frozen=True)
class Rule:
    better: str  # LOWER, HIGHER or NEUTRAL
    why: str


RULES = {
    "requests_total": Rule(NEUTRAL, "offered load, not a quality"),
    "admitted_total": Rule(HIGHER, "more requests served"),
    "rejected_total": Rule(LOWER, "fewer requests turned away"),
    "rdma_packets_total": Rule(NEUTRAL, "traffic volume, not a quality"),
    "roce_p99_us": Rule(LOWER, "lower fabric latency"),
    "roce_util_p99": Rule(LOWER, "more fabric headroom"),
    "ecn_marks_total": Rule(LOWER, "less fabric congestion"),
    "cnp_packets_total": Rule(LOWER, "less fabric congestion"),
    "pfc_pause_us_total": Rule(LOWER, "less time paused by PFC"),
    "gpu_kernel_p99_us": Rule(LOWER, "shorter GPU kernels"),
    "gpu_util_p99": Rule(LOWER, "more GPU headroom"),
    "txg_lag_p99_us": Rule(LOWER, "less TXG write-back lag"),
    "metadata_p99_us": Rule(LOWER, "lower metadata latency"),
    "metadata_queue_age_p99_us": Rule(LOWER, "younger metadata queue"),
    "scaling_actions": Rule(LOWER, "fewer scaling actions needed"),
}
TOPOLOGY_RULE = Rule(NEUTRAL, "capacity at the end")
OVERFLOWED = "overflowed"
OVERFLOWED_WHY = "a count past 2**63 − 1 wraps to a negative total: not compared"


def is_finite(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool) and math.isfinite(x)


def _better(rule, a, b, labels):
    if rule.better == NEUTRAL:
        return "—"
    if not (is_finite(a) and is_finite(b)):
        return "n/a"
    if a == b:
        return "tie"
    lower_wins = rule.better == LOWER
    return labels[0] if (a < b) == lower_wins else labels[1]


def overflowed(member, *values):
    """Whether a running count of summary.json wrapped: velmora counts in
    64 bits and lets a count that passes 2**63 - 1 wrap, so a negative total
    is no number to compare."""
    return member.kind == "int" and member.key.endswith("_total") and any(v < 0 for v in values if is_finite(v))


def verdict_rows(sides):
    """One row per summary metric and final topology member: both values,
    the difference (second minus first), the relative change, the better
    side's label (or "tie", "n/a", "—", "overflowed") and the rule's text."""
    labels = [s.label for s in sides]
    rows = []
    groups = (
        ((m, RULES[m.key]) for m in outputs.SUMMARY_METRICS),
        ((m, TOPOLOGY_RULE) for m in outputs.FINAL_TOPOLOGY),
    )
    for sub, members in zip((None, "final_topology"), groups):
        for m, rule in members:
            a, b = (s.summary[sub][m.key] if sub else s.summary[m.key] for s in sides)
            if not sub and overflowed(m, a, b):
                rows.append(dict(key=m.key, metric=m, a=a, b=b, diff=math.nan, rel=math.nan, better=OVERFLOWED, rule=OVERFLOWED_WHY))
                continue
            diff = b - a if is_finite(a) and is_finite(b) else math.nan
            rel = diff / abs(a) if is_finite(diff) and a != 0 else math.nan
            rows.append(
                dict(
                    key=f"{sub}.{m.key}" if sub else m.key,
                    metric=m,
                    a=a,
                    b=b,
                    diff=diff,
                    rel=rel,
                    better=_better(rule, a, b, labels),
                    rule=f"{rule.better} is better ({rule.why})" if rule.better != NEUTRAL else rule.why,
                )
            )
    return rows
