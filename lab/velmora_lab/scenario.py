"""Scenario files: the policy targets a report draws, and the per-design copy
of a scenario that compare hands to velmora.

Scenario values are never read here: `velmora.resolve` (or a given
program's `velmora-check --resolved --json`) says what the run makes of every
key (the loader's own leniency, defaults and fallbacks), so the lab and
velmora cannot disagree. Only the document itself
is read here, to write copies of it.
"""

import json
import math
import os
import tempfile
from dataclasses import dataclass
from pathlib import Path

from .errors import LabError
from .publish import publish_text
from .velmora import VelmoraError, core, run_program

# (group, key, label, unit, timeline column it bounds)
TARGETS = (
    ("policy", "target_roce_p99_us", "fabric p99 target", "µs", "roce_p99_us"),
    ("policy", "max_roce_util", "fabric utilisation limit", "fraction of capacity", "roce_util"),
    ("policy", "target_txg_lag_us", "TXG lag target", "µs", "txg_lag_us"),
    ("policy", "target_gpu_kernel_p99_us", "GPU kernel p99 target", "µs", "gpu_p99_us"),
    ("policy", "max_gpu_util", "GPU utilisation limit", "fraction of capacity", "gpu_util"),
    ("policy", "target_metadata_p99_us", "metadata p99 target", "µs", "metadata_p99_us"),
    ("policy", "max_queue_age_us", "metadata queue age limit", "µs", "metadata_queue_age_us"),
    ("topology", "zfs_dirty_data_max_mb", "TXG dirty data limit", "MiB", "txg_dirty_mb"),
)


class ScenarioError(LabError):
    pass


@dataclass(frozen=True)
class Resolved:
    """A key's value as the run uses it, and where it came from: "file",
    "fallback" (given but unusable, so the default) or "default"."""

    key: str
    value: object
    source: str
    unit: str
    kind: str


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
    """The scenario document as velmora sees it (first of duplicate keys), for
    writing copies of it."""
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


def resolve_scenario(scenario=None, checker=None):
    """Every key's value as the run uses it, {key path: Resolved}: `scenario`
    is a scenario file's path, a scenario document (a dict) or None for every
    default. The values come from the velmora module in this process, or,
    when `checker` names a velmora-check program, from its
    `--resolved --json`. Raises ScenarioError with velmora's error when the
    run would refuse the scenario."""
    if scenario is None or isinstance(scenario, dict):
        label, scenario = "the scenario", scenario or {}
    else:
        label = scenario = os.fspath(scenario)
    if checker is not None:
        return _resolve_with_program(checker, scenario, label)
    velmora = core()
    try:
        rows = velmora.resolve(_argument(scenario))
    except velmora.Error as e:
        raise ScenarioError(_refusal(velmora, scenario, label, str(e))) from None
    return _resolved(rows)


def _refusal(velmora, scenario, label, message):
    """The run's refusal with where it is, as velmora-check finds it."""
    try:
        findings = velmora.check(_argument(scenario))
    except velmora.Error:
        findings = []
    path = None if isinstance(scenario, dict) else label
    errors = [_error_text(f, path, label) for f in findings if f.get("severity") == "error"]
    if errors:
        return "; ".join(errors)
    return message if message.startswith(f"{label}: ") else f"{label}: {message}"


def _argument(scenario):
    # A Path is always a path to the module, whatever its name looks like.
    return scenario if isinstance(scenario, dict) else Path(scenario)


def _resolved(rows):
    try:
        return {r["key"]: Resolved(r["key"], r["value"], r["source"], r["unit"], r["kind"]) for r in rows}
    except (KeyError, TypeError) as e:
        raise VelmoraError(f"velmora resolved no key list: {e}") from None


def _resolve_with_program(checker, scenario, label):
    if isinstance(scenario, dict):
        try:
            text = json.dumps(scenario, ensure_ascii=False, allow_nan=False)
        except (TypeError, ValueError) as e:
            raise ScenarioError(f"the scenario cannot be written as JSON: {e}") from None
        with tempfile.TemporaryDirectory(prefix="velmora-resolve-") as tmp:
            path = os.path.join(tmp, "scenario.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return _resolve_file(checker, path, label)
    return _resolve_file(checker, scenario, label)


def _resolve_file(checker, path, label):
    done = run_program(checker, "--resolved", "--json", path)
    try:
        rows = json.loads(done.stdout) if done.returncode in (0, 2) else None
    except json.JSONDecodeError:
        rows = None
    if not isinstance(rows, list):
        lines = (done.stderr.strip() or done.stdout.strip()).splitlines()
        raise VelmoraError(
            f"velmora-check --resolved failed (exit {done.returncode}): " + (lines[0] if lines else "no message")
        )
    if done.returncode == 2:
        errors = [_error_text(r, path, label) for r in rows if isinstance(r, dict)]
        raise ScenarioError("; ".join(errors) or f"{label}: velmora refuses it")
    return _resolved(rows)


def _error_text(finding, path, label):
    """velmora-check's error as the lab says it: where (the file and, for a
    file of the user's, the line and column), then the message, the path not
    repeated."""
    message = str(finding.get("message", ""))
    message = message.removeprefix(f"{path}: ")
    line, column = finding.get("line"), finding.get("column")
    where = f"{label}:{line}:{column}" if line and label == path else label
    return f"{where}: {message}"


def policy_targets(scenario=None, checker=None):
    """The targets drawn on the timelines, as the run resolves them, from a
    scenario file's path or a scenario document; None (or a document that is
    not an object) gives every default."""
    if not isinstance(scenario, (dict, str, os.PathLike)):
        scenario = None
    return targets_from(resolve_scenario(scenario, checker))


def targets_from(resolved):
    """The targets of resolved values (resolve_scenario's result)."""
    result = []
    for group, key, text, unit, column in TARGETS:
        value = resolved.get(f"{group}.{key}")
        if value is None or not isinstance(value.value, (int, float)):
            raise VelmoraError(f"velmora resolves no number for {group}.{key}")
        result.append(Target(key, float(value.value), text, unit, column, value.source == "file", group))
    return result


def targets_by_column(targets):
    return {t.column: t for t in targets if math.isfinite(t.value)}


def write_design_scenario(doc, system, path):
    """Writes the scenario with its "system" set to the design, so that a
    scenario naming one design can be run with the other."""
    copy = dict(doc)
    copy["system"] = system
    publish_text(path, json.dumps(copy, indent=2, ensure_ascii=False, allow_nan=False) + "\n")
