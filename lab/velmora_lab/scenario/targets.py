"""The targets a report draws on the timelines, with the values the run
resolves them to (core.targets() says which there are and what they bound)."""

import math
import os
from dataclasses import dataclass

from .. import core as core_
from ..errors import CoreError
from ..io import outputs
from ..judge.counts import over  # noqa: F401 - the reports' test of a value against its limit

# The lab's names for the targets, in the figures' legends.
LABELS = {
    "policy.target_roce_p99_us": "fabric p99 target",
    "policy.max_roce_util": "fabric utilisation limit",
    "policy.target_txg_lag_us": "TXG lag target",
    "policy.target_gpu_kernel_p99_us": "GPU kernel p99 target",
    "policy.max_gpu_util": "GPU utilisation limit",
    "policy.target_metadata_p99_us": "metadata p99 target",
    "policy.max_queue_age_us": "metadata queue age limit",
    "topology.zfs_dirty_data_max_mb": "TXG dirty data limit",
}


@dataclass(frozen=True)
class Target:
    key: str  # the key's name in its group
    value: float  # in `unit`
    label: str
    unit: str  # the bounded timeline column's
    column: str
    from_scenario: bool
    group: str

    @property
    def policy(self):
        """Policy targets are always drawn; other limits only near the data."""
        return self.group == "policy"


def policy_targets(scenario=None, core=None):
    """The targets drawn on the timelines, as the run resolves them, from a
    scenario file's path or a scenario document; None (or a document that is
    not an object) gives every default. `core` resolves them (default: the
    module in this process)."""
    if not isinstance(scenario, (dict, str, os.PathLike)):
        scenario = None
    return targets_from((core or core_.InProcess()).resolve(scenario))


def targets_from(resolved):
    """The targets of resolved values (Core.resolve's result)."""
    result = []
    for fact in core_.targets():
        value = resolved.get(fact.key)
        if value is None or not isinstance(value.value, (int, float)):
            raise CoreError(f"velmora resolves no number for {fact.key}")
        group, key = fact.key.split(".", 1)
        unit = outputs.unit("timeline", fact.column)
        result.append(Target(key, float(value.value), LABELS[fact.key], unit, fact.column, value.source == "file", group))
    return result


def targets_by_column(targets):
    return {t.column: t for t in targets if math.isfinite(t.value)}
