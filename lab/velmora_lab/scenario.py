"""Scenario files: the policy targets a report draws, and the per-design copy
of a scenario that compare hands to velmora.

Scenario keys are read the way velmora reads them: every key is optional, the
first of duplicate keys wins, a double key takes an integer, a floating-point
number or a numeric string, and anything else takes the built-in default.
"""

import json
import math
import os
import re
from dataclasses import dataclass


# (group, key, default, label, unit, timeline column it bounds)
TARGETS = (
    ("policy", "target_roce_p99_us", 18.0, "fabric p99 target", "µs", "roce_p99_us"),
    ("policy", "max_roce_util", 0.72, "fabric utilisation limit", "fraction of capacity", "roce_util"),
    ("policy", "target_txg_lag_us", 250000.0, "TXG lag target", "µs", "txg_lag_us"),
    ("policy", "target_gpu_kernel_p99_us", 1400.0, "GPU kernel p99 target", "µs", "gpu_p99_us"),
    ("policy", "max_gpu_util", 0.78, "GPU utilisation limit", "fraction of capacity", "gpu_util"),
    ("policy", "target_metadata_p99_us", 1500.0, "metadata p99 target", "µs", "metadata_p99_us"),
    ("policy", "max_queue_age_us", 80000.0, "metadata queue age limit", "µs", "metadata_queue_age_us"),
    ("topology", "zfs_dirty_data_max_mb", 4096.0, "TXG dirty data limit", "MiB", "txg_dirty_mb"),
)

# A numeric string for a double key: one optional "+", then a decimal number
# with optional sign, fraction and exponent; no blanks. Non-finite results
# take the default.
_NUMERIC_TEXT = re.compile(r"\+?-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")


class ScenarioError(Exception):
    pass


@dataclass(frozen=True)
class Target:
    key: str
    value: float
    label: str
    unit: str
    column: str
    from_scenario: bool
    group: str

    @property
    def policy(self):
        """Policy targets are always drawn; other limits only near the data."""
        return self.group == "policy"


def _first_key_wins(pairs):
    doc = {}
    for k, v in pairs:
        doc.setdefault(k, v)
    return doc


def read_scenario(path):
    """The scenario document as velmora sees it (first of duplicate keys)."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ScenarioError(f"{path}: cannot be read: {e.strerror or e}") from None
    except UnicodeDecodeError as e:
        raise ScenarioError(f"{path}: not UTF-8 text: {e}") from None
    try:
        doc = json.loads(text, object_pairs_hook=_first_key_wins)
    except json.JSONDecodeError as e:
        raise ScenarioError(f"{path}:{e.lineno}: invalid JSON at column {e.colno}: {e.msg}") from None
    if not isinstance(doc, dict):
        raise ScenarioError(f"{path}: the scenario is not a JSON object")
    return doc


def _double(group, key, default):
    if not isinstance(group, dict) or key not in group:
        return default, False
    v = group[key]
    if isinstance(v, bool) or v is None:
        return default, False
    if isinstance(v, int) and not -(2**63) <= v < 2**63:
        return default, False  # velmora refuses such a scenario outright
    if isinstance(v, (int, float)):
        return float(v), True
    if isinstance(v, str) and _NUMERIC_TEXT.match(v):
        x = float(v.removeprefix("+"))
        if math.isfinite(x):
            return x, True
    return default, False


def policy_targets(doc):
    """The targets drawn on the timelines, from a scenario document (None
    gives every default)."""
    doc = doc if isinstance(doc, dict) else {}
    result = []
    for group, key, default, text, unit, column in TARGETS:
        value, given = _double(doc.get(group), key, default)
        result.append(Target(key, value, text, unit, column, given, group))
    return result


def targets_by_column(targets):
    return {t.column: t for t in targets if math.isfinite(t.value)}


def write_design_scenario(doc, system, path):
    """Writes the scenario with its "system" set to the design, so that a
    scenario naming one design can be run with the other."""
    copy = dict(doc)
    copy["system"] = system
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(copy, f, indent=2, ensure_ascii=False, allow_nan=False)
        f.write("\n")
