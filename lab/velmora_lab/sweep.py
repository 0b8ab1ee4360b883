"""Sweep files: one base scenario, the designs, the seeds and the keys to vary,
expanded into the runs of a sweep, and checked by velmora-check before any of
them runs.

A sweep file is a JSON object:

    {"base": "default.json",            # path from the sweep file, or an object
     "designs": ["pcs", "usm"],         # default: both
     "seeds": [1, 2, 3],                # or a count from 1; default: the base's seed
     "vary": {"workload.interactive_rps": [500, 1000, 2000],
              "topology.rdma_rails": {"from": 2, "to": 16, "steps": 4, "scale": "geometric"}},
     "combine": "grid"}                 # or "zip"

The kind of each key (number, integer, text) comes from `velmora-check --keys
--json`, the field table the loader itself reads.
"""

import copy
import difflib
import hashlib
import json
import math
import os
import subprocess
import tempfile
from dataclasses import dataclass, field

from .scenario import ScenarioError, read_scenario
from .schedule import with_schedule_file_from

DESIGNS = ("pcs", "usm")
SWEEP_MEMBERS = ("base", "designs", "seeds", "vary", "combine")
RANGE_MEMBERS = ("from", "to", "steps", "scale")
SCALES = ("linear", "geometric")
COMBINES = ("grid", "zip")
# Findings that make a scenario something other than what the sweep asked for.
BLOCKING_KINDS = ("load-error", "unknown-key", "fallback")
CHECK_BATCH = 256
# Kinds of keys whose value is an object of their own: a vary path may go
# inside one the base has.
OBJECT_KINDS = ("schedule",)


class SweepError(Exception):
    pass


class SweepCheckError(SweepError):
    """The scenarios did not pass velmora-check; `problems` lists each one."""

    def __init__(self, problems, warnings=()):
        self.problems = list(problems)
        self.warnings = list(warnings)
        super().__init__(
            f"{len(self.problems)} problem(s) in the sweep's scenarios; no run was started:\n"
            + "\n".join(f"  {p}" for p in self.problems)
        )


@dataclass(frozen=True)
class Param:
    path: str
    values: tuple
    scale: str  # "list", "linear" or "geometric"


@dataclass(frozen=True)
class PlannedRun:
    name: str  # folder under runs/: design and a hash of the scenario
    design: str
    seed: int
    point: tuple  # one value per varied parameter, in the sweep's order
    scenario: dict


@dataclass
class Sweep:
    source: str
    base_source: str
    base: dict
    designs: tuple
    seeds: tuple
    params: tuple
    combine: str
    points: list = field(default_factory=list)

    def runs(self):
        """Every run of the sweep: points × seeds × designs, each once."""
        runs, seen = [], set()
        for point in self.points:
            for seed in self.seeds:
                for design in self.designs:
                    doc = scenario_for(self.base, self.params, point, seed, design)
                    name = run_name(doc, design)
                    if name not in seen:
                        seen.add(name)
                        runs.append(PlannedRun(name, design, seed, point, doc))
        return runs


# ---------------------------------------------------------------- keys


def scenario_keys(checker):
    """{key path: {"kind", "default", "unit"}} from `velmora-check --keys --json`."""
    cmd = [os.fspath(checker), "--keys", "--json"]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise SweepError(f"{' '.join(cmd)} failed (exit {done.returncode}): {done.stderr.strip()}")
    try:
        return {k["key"]: k for k in json.loads(done.stdout)}
    except (json.JSONDecodeError, KeyError, TypeError) as e:
        raise SweepError(f"{' '.join(cmd)} printed no key list: {e}") from None


# ---------------------------------------------------------------- the sweep file


def _nearest(word, choices):
    near = difflib.get_close_matches(word, choices, n=1)
    return f'; did you mean "{near[0]}"?' if near else ""


def _is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def load_sweep(path, keys):
    """Reads and expands a sweep file; raises SweepError naming what is wrong."""
    path = os.fspath(path)
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except OSError as e:
        raise SweepError(f"{path}: cannot be read: {e.strerror or e}") from None
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        raise SweepError(f"{path}: not a JSON sweep file: {e}") from None
    return parse_sweep(doc, keys, source=path)


def parse_sweep(doc, keys, source="<sweep>"):
    def fail(message):
        raise SweepError(f"{source}: {message}")

    if not isinstance(doc, dict):
        fail("a sweep file is a JSON object")
    for k in doc:
        if k not in SWEEP_MEMBERS:
            fail(f'unknown member "{k}"{_nearest(k, SWEEP_MEMBERS)} (members: {", ".join(SWEEP_MEMBERS)})')

    if "base" not in doc:
        fail('"base" is missing: a scenario file (relative to the sweep file) or an inline scenario object')
    base = doc["base"]
    sweep_dir = os.path.dirname(os.path.abspath(source))
    if isinstance(base, str):
        base_path = os.path.join(sweep_dir, base)
        try:
            base_doc = read_scenario(base_path)
        except ScenarioError as e:
            fail(f'"base": {e}')
        base_source = os.path.relpath(base_path) if not os.path.isabs(base) else base
        # Every run's scenario is written elsewhere: its schedule file stays
        # the one beside the base (or, for an inline base, the sweep file).
        base_doc = with_schedule_file_from(base_doc, os.path.dirname(base_path))
    elif isinstance(base, dict):
        base_doc, base_source = with_schedule_file_from(base, sweep_dir), "the inline base"
    else:
        fail('"base" is a path or a scenario object')

    designs = doc.get("designs", list(DESIGNS))
    if isinstance(designs, str):
        designs = [designs]
    if not isinstance(designs, list) or not designs:
        fail('"designs" is a non-empty list of "pcs" and "usm"')
    resolved = []
    for d in designs:
        if not isinstance(d, str) or d.lower() not in DESIGNS:
            fail(f'"designs": {json.dumps(d)} is not a design (pcs or usm)')
        if d.lower() not in resolved:
            resolved.append(d.lower())

    seeds = _seeds(doc.get("seeds"), base_doc, keys, fail)

    combine = doc.get("combine", "grid")
    if combine not in COMBINES:
        fail(f'"combine" is "grid" or "zip", not {json.dumps(combine)}')

    vary = doc.get("vary", {})
    if not isinstance(vary, dict):
        fail('"vary" is an object of key paths and their values')
    params = tuple(_param(p, given, keys, fail) for p, given in vary.items())
    _check_paths([p.path for p in params], fail)
    for p in params:
        _check_inside_object(p.path, base_doc, base_source, keys, fail)

    if combine == "zip" and params:
        lengths = {p.path: len(p.values) for p in params}
        if len(set(lengths.values())) > 1:
            fail('"combine": "zip" needs lists of one length; got ' + ", ".join(f"{k}: {n}" for k, n in lengths.items()))
    points = expand(params, combine)
    return Sweep(source, base_source, base_doc, tuple(resolved), seeds, params, combine, points)


def _seeds(given, base_doc, keys, fail):
    if given is None:
        seed = base_doc.get("seed")
        if isinstance(seed, int) and not isinstance(seed, bool):
            return (seed,)
        return (keys.get("seed", {}).get("default", 42),)
    if isinstance(given, int) and not isinstance(given, bool):
        if given < 1:
            fail(f'"seeds": a count of seeds is at least 1, not {given}')
        return tuple(range(1, given + 1))
    if isinstance(given, list) and given:
        out = []
        for s in given:
            if isinstance(s, float) and s.is_integer():
                s = int(s)
            if not isinstance(s, int) or isinstance(s, bool):
                fail(f'"seeds": {json.dumps(s)} is not an integer')
            if s not in out:
                out.append(s)
        return tuple(out)
    fail('"seeds" is a list of integers or a count (seeds 1 to N)')


def _param(path, given, keys, fail):
    if not isinstance(path, str) or not path or any(not name for name in path.split(".")):
        fail(f'vary: {json.dumps(path)} is not a key path such as "workload.interactive_rps"')
    if path == "seed":
        fail('vary: "seed" is given by "seeds"')
    if path == "system":
        fail('vary: "system" is given by "designs"')
    kind = keys.get(path, {}).get("kind")
    where = f'vary "{path}"'
    if isinstance(given, list):
        if not given:
            fail(f"{where}: the list is empty")
        return Param(path, tuple(_as_kind(v, kind) for v in given), "list")
    if isinstance(given, dict):
        return Param(path, _range(given, kind, where, fail), given.get("scale", "linear"))
    fail(f'{where}: a list of values or a range {{"from", "to", "steps", "scale"}}')


def _as_kind(value, kind):
    """An integer key gets an integer where the value is a whole number; any
    other value goes to the scenario as written, for velmora-check to judge."""
    if kind == "integer" and isinstance(value, float) and value.is_integer():
        return int(value)
    return value


def _range(given, kind, where, fail):
    for k in given:
        if k not in RANGE_MEMBERS:
            fail(f'{where}: unknown range member "{k}"{_nearest(k, RANGE_MEMBERS)}')
    if kind == "text":
        fail(f"{where}: the key takes text; give a list of values, not a range")
    for k in ("from", "to", "steps"):
        if k not in given:
            fail(f'{where}: the range has no "{k}"')
    lo, hi, steps, scale = given["from"], given["to"], given["steps"], given.get("scale", "linear")
    if not (_is_number(lo) and _is_number(hi) and math.isfinite(lo) and math.isfinite(hi)):
        fail(f'{where}: "from" and "to" are numbers')
    if not (isinstance(steps, int) and not isinstance(steps, bool) and steps >= 1):
        fail(f'{where}: "steps" is a whole number of values, at least 1')
    if scale not in SCALES:
        fail(f'{where}: "scale" is "linear" or "geometric", not {json.dumps(scale)}')
    if scale == "geometric" and not (lo > 0 and hi > 0):
        fail(f'{where}: a geometric range runs between positive numbers')
    values = []
    for i in range(steps):
        if i == 0 or steps == 1:
            x = lo
        elif i == steps - 1:
            x = hi
        elif scale == "linear":
            x = lo + (hi - lo) * i / (steps - 1)
        else:
            x = lo * (hi / lo) ** (i / (steps - 1))
        if kind == "integer":
            x = math.floor(x + 0.5)
        else:
            x = float(f"{x:.12g}")  # 1999.9999999999998 reads as 2000
        if x not in values:
            values.append(x)
    return tuple(values)


def _check_paths(paths, fail):
    for a in paths:
        for b in paths:
            if b.startswith(a + "."):
                fail(f'vary: "{a}" and "{b}" overlap')


def _check_inside_object(path, base_doc, base_source, keys, fail):
    """A path into a key that holds an object of its own kind (such as
    "workload.schedule.scale") changes the base's object, which the base must
    have: a bare {"scale": ...} would be no schedule."""
    names = path.split(".")
    for i in range(1, len(names)):
        owner = ".".join(names[:i])
        if keys.get(owner, {}).get("kind") not in OBJECT_KINDS:
            continue
        node = base_doc
        for name in names[:i]:
            node = node.get(name) if isinstance(node, dict) else None
        if not isinstance(node, dict):
            fail(f'vary "{path}": the base ({base_source}) has no "{owner}" object to vary')


def expand(params, combine="grid"):
    """The sweep's points: one tuple of values per point, in the order of the
    params. A grid takes every combination (the last parameter varies
    fastest); zip takes the i-th value of each. Repeated points count once."""
    if not params:
        return [()]
    if combine == "zip":
        points = list(zip(*(p.values for p in params)))
    else:
        points = [()]
        for p in params:
            points = [pt + (v,) for pt in points for v in p.values]
    unique, seen = [], set()
    for pt in points:
        key = json.dumps(pt)
        if key not in seen:
            seen.add(key)
            unique.append(pt)
    return unique


def set_path(doc, path, value):
    names = path.split(".")
    node = doc
    for name in names[:-1]:
        if not isinstance(node.get(name), dict):
            node[name] = {}
        node = node[name]
    node[names[-1]] = value


def scenario_for(base, params, point, seed, design):
    """The scenario one run is given: the base with the point's values, the
    seed, and "system" set to the design (a scenario's own "system" would
    override the design on the command line)."""
    doc = copy.deepcopy(base)
    for p, v in zip(params, point):
        set_path(doc, p.path, v)
    doc["seed"] = seed
    doc["system"] = design
    return doc


def canonical(doc):
    try:
        return json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False)
    except ValueError as e:
        raise SweepError(f"a scenario value is not valid JSON: {e}") from None


def run_name(doc, design):
    """A stable folder name: the design and a hash of the scenario and design."""
    digest = hashlib.sha256(f"{design}\n{canonical(doc)}".encode()).hexdigest()
    return f"{design}-{digest[:16]}"


# ---------------------------------------------------------------- checking


def check_runs(checker, sweep, runs):
    """Runs velmora-check on every distinct scenario of the sweep. Raises
    SweepCheckError when any has a load error, an unknown key or a value that
    falls back to its default; returns the other warnings, each once, with
    the number of scenarios it was seen in."""
    findings = []
    with tempfile.TemporaryDirectory(prefix="velmora-sweep-check-") as tmp:
        files = {}
        for i, run in enumerate(runs):
            path = os.path.join(tmp, f"{i}.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(canonical(run.scenario))
            files[path] = run
        paths = list(files)
        for design in sweep.designs:
            mine = [p for p in paths if files[p].design == design]
            for start in range(0, len(mine), CHECK_BATCH):
                batch = mine[start : start + CHECK_BATCH]
                cmd = [os.fspath(checker), "--json", "--system", design, *batch]
                done = subprocess.run(cmd, capture_output=True, text=True)
                if done.returncode not in (0, 1, 2):
                    raise SweepError(f"velmora-check failed (exit {done.returncode}): {done.stderr.strip()}")
                try:
                    found = json.loads(done.stdout or "[]")
                except json.JSONDecodeError as e:
                    raise SweepError(f"velmora-check printed no findings: {e}") from None
                for item in found:
                    findings.append((files.get(item.get("file")), item))

    problems, warnings = {}, {}
    for run, item in findings:
        severity, kind = item.get("severity"), item.get("kind")
        if severity == "note":
            continue
        key = item.get("key") or ""
        source = _source(sweep, key)
        message = str(item.get("message"))
        # A schedule's load error already starts with where in it.
        named = f"{key}: " if key and source != f'vary "{key}"' and not message.startswith(key) else ""
        text = f"{source}: {named}{message} [{kind}]"
        blocking = kind in BLOCKING_KINDS or severity == "error"
        bucket = problems if blocking else warnings
        entry = bucket.setdefault(text, [0, run])
        entry[0] += 1
    total = len(runs)

    def lines(bucket):
        out = []
        for text, (n, run) in bucket.items():
            where = "every scenario" if n == total else f"{n} of {total} scenarios, e.g. {describe(sweep, run)}"
            out.append(f"{text} ({where})")
        return out

    if problems:
        raise SweepCheckError(lines(problems), lines(warnings))
    return lines(warnings)


def _source(sweep, key):
    """Which member of the sweep file a finding's key comes from."""
    if not key:
        return "scenario"
    for p in sweep.params:
        if key and (key == p.path or p.path.startswith(key + ".") or key.startswith(p.path + ".")):
            return f'vary "{p.path}"'
    if key == "seed":
        return '"seeds"'
    if key == "system":
        return '"designs"'
    return f"base ({sweep.base_source})"


def describe(sweep, run):
    values = [f"{p.path}={json.dumps(v)}" for p, v in zip(sweep.params, run.point)]
    return ", ".join([f"design {run.design}", f"seed {run.seed}", *values])
