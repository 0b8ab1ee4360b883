"""A scenario document: read as velmora reads it, and written as copies.

Scenario values are never read here: the core says what a run makes of
every key (core.Core.resolve). Only the document itself is read, to write
copies of it: one per design for compare, one per run for a sweep.
"""

import copy
import json
import os

from ..errors import ScenarioError
from ..io.jsonfile import nesting_problem, read_input


def _first_key_wins(pairs):
    doc = {}
    for k, v in pairs:
        doc.setdefault(k, v)
    return doc


def read_scenario(path):
    """The scenario document as velmora sees it (first of duplicate keys), for
    writing copies of it."""
    try:
        text = read_input(path).decode("utf-8")
    except OSError as e:
        raise ScenarioError(f"{path}: cannot be read: {e.strerror or e}") from None
    except UnicodeDecodeError as e:
        raise ScenarioError(f"{path}: not UTF-8 text: {e}") from None
    problem = nesting_problem(text)
    if problem:
        raise ScenarioError(f"{path}: {problem}")
    try:
        doc = json.loads(text, object_pairs_hook=_first_key_wins)
    except json.JSONDecodeError as e:
        raise ScenarioError(f"{path}:{e.lineno}: invalid JSON at column {e.colno}: {e.msg}") from None
    if not isinstance(doc, dict):
        raise ScenarioError(f"{path}: the scenario is not a JSON object")
    _refuse_nul_schedule_file(doc, path)
    return doc


def _schedule_file(doc):
    workload = doc.get("workload")
    schedule = workload.get("schedule") if isinstance(workload, dict) else None
    return schedule.get("file") if isinstance(schedule, dict) else None


def _refuse_nul_schedule_file(doc, label):
    # The run opens the file by a C string: a NUL would end the path early.
    path = _schedule_file(doc)
    if isinstance(path, str) and "\0" in path:
        raise ScenarioError(f"{label}: workload.schedule.file {path!r} holds a NUL character")


def design_scenario_text(doc, system):
    """The scenario with its "system" set to the design, so that a scenario
    naming one design can be run with the other."""
    copy_ = dict(doc)
    copy_["system"] = system
    return json.dumps(copy_, indent=2, ensure_ascii=False, allow_nan=False) + "\n"


def with_schedule_file_from(doc, base_dir):
    """The scenario document with a schedule file given relative to its own
    folder made absolute, so that a copy of it written elsewhere still finds
    the file; `doc` itself is left as it is."""
    _refuse_nul_schedule_file(doc, "the scenario")
    path = _schedule_file(doc)
    if not isinstance(path, str) or os.path.isabs(path) or not path:
        return doc
    doc = copy.deepcopy(doc)
    doc["workload"]["schedule"]["file"] = os.path.abspath(os.path.join(base_dir, path))
    return doc
