"""Sweep files: one base scenario, the designs, the seeds and the keys to vary,
expanded into the runs of a sweep as they are consumed, and checked in memory
by the velmora module before any of them runs.

A sweep file is a JSON object:

    {"base": "default.json",            # path from the sweep file, or an object
     "designs": ["pcs", "usm"],         # default: both
     "seeds": [1, 2, 3],                # or a count from 1; default: the base's seed
     "vary": {"workload.interactive_rps": [500, 1000, 2000],
              "topology.rdma_rails": "2..16/4 geometric",
              "topology.storage_nodes": {"from": 2, "to": 8, "step": 2}},
     "combine": "grid"}                 # or "zip"

A key's values are a list or a range, as text or as a JSON object
(scenario.ranges: the one range language of the lab).

The kind of each key (number, integer, text) comes from the module's keys
(core.InProcess.keys), the field table the loader itself reads. Nothing here
holds every run: the count is the product of the axes' lengths, and a run is
made when it is asked for.
"""

import difflib
import functools
import hashlib
import json
import math
import os
import re
from collections.abc import Sequence
from dataclasses import dataclass, field

from ..core import DESIGNS, tick_count
from ..errors import RangeError, ScenarioError, SweepCheckError, SweepError, TooManyRuns
from ..io.jsonfile import nesting_problem, read_input
from ..scenario import ranges
from ..scenario.document import read_scenario, with_schedule_file_from
from ..scenario.inputs import files_text
from .settings import DEFAULT_MAX_RUNS
from .task import path_steps, scenario_for

SWEEP_MEMBERS = ("base", "designs", "seeds", "vary", "combine")
COMBINES = ("grid", "zip")
# Findings that make a scenario something other than what the sweep asked for.
BLOCKING_KINDS = ("load-error", "unknown-key", "fallback")
# Kinds of keys whose value is an object of their own: a vary path may go
# inside one the base has.
OBJECT_KINDS = ("schedule",)
# Lists of objects read strictly, whose elements' members a vary path may
# name by index ("faults[0].count"), with those members' kinds.
LIST_MEMBER_KINDS = {"faults": {"at_us": "integer", "count": "integer", "for_us": "integer", "factor": "number", "what": "text"}}
# A range's values checked one by one besides its two ends: the rest are
# numbers of the same kind between them.
RANGE_CHECKS = 30
# A text the loader reads as a number for a number key ("500", "+2.5e3").
NUMBER_TEXT = re.compile(r"\+?-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


@dataclass(frozen=True)
class Param:
    path: str
    values: Sequence  # a tuple, or a range's values (scenario.ranges.values)
    scale: str  # "list", "linear" or "geometric"
    kind: str = None  # the key's kind (InProcess.keys), None when unknown


@dataclass(frozen=True)
class SweepRun:
    name: str  # design and a hash of the base, seed and point
    design: str
    seed: int
    point: tuple  # one value per varied parameter, in the sweep's order


@dataclass
class Sweep:
    source: str
    base_source: str
    base: dict
    designs: tuple
    seeds: tuple
    params: tuple
    combine: str
    keys: dict = None
    settle_us: int = None  # µs: the runs judged from then on; None: the judgement's default share
    core: str = ""  # the digest of the core the runs go through (scenario.inputs.core_digest)
    _fixed_ticks: int = field(default=None, init=False, repr=False, compare=False)

    @functools.cached_property
    def paths(self):
        """The varied keys' paths, in the params' order (asked a few times a
        run: worked out once)."""
        return tuple(p.path for p in self.params)

    @property
    def point_count(self):
        if not self.params:
            return 1
        if self.combine == "zip":
            return len(self._zip_points())
        return math.prod(len(p.values) for p in self.params)

    @property
    def count(self):
        """The number of runs, from the axes' lengths: nothing is listed."""
        return self.point_count * len(self.seeds) * len(self.designs)

    def iter_points(self):
        """The points, one tuple of values per point in the order of the
        params, as they are consumed. A grid takes every combination (the
        last parameter varies fastest); zip takes the i-th value of each."""
        if not self.params:
            yield ()
            return
        if self.combine == "zip":
            yield from self._zip_points()
            return
        axes = [p.values for p in self.params]
        sizes = [len(a) for a in axes]
        for i in range(math.prod(sizes)):
            point = []
            for axis, size in zip(reversed(axes), reversed(sizes)):
                i, j = divmod(i, size)
                point.append(axis[j])
            yield tuple(reversed(point))

    def _zip_points(self):
        # Zip axes are the lists as given: a point repeats only where every
        # axis repeats at once.
        points, seen = [], set()
        for pt in zip(*(p.values for p in self.params)):
            key = point_key(self.params, pt)
            if key not in seen:
                seen.add(key)
                points.append(pt)
        return points

    def runs(self):
        """Every run of the sweep, points × seeds × designs, made as it is
        consumed."""
        # A run judged from another settle time is another run: its counts differ.
        judged = "" if self.settle_us is None else f"\nsettle_us={self.settle_us}"
        # Whatever else a run reads: the files its scenario names and the
        # core. A run of an edited file or another core is another run.
        reads = f"\n{files_text(self.base)}\n{self.core}"
        digest = hashlib.sha256((canonical(self.base) + judged + reads).encode()).hexdigest()
        files_vary = any(path_steps(path)[:2] == ["workload", "schedule"] for path in self.paths)
        for point in self.iter_points():
            values = json.dumps(dict(zip(self.paths, point_key(self.params, point))), sort_keys=True)
            if files_vary:
                values += "\n" + files_text(scenario_for(self.base, self.paths, point, 0, ""))
            for seed in self.seeds:
                for design in self.designs:
                    yield SweepRun(_run_name(digest, design, seed, values), design, seed, point)

    def scenario(self, run):
        return scenario_for(self.base, self.paths, run.point, run.seed, run.design)

    def ticks(self, point):
        """Ticks a run at this point takes, for sizing tasks: its duration
        over its tick, each from the point, the base or the key's default.
        Asked twice a run: when neither key is varied, worked out once."""
        if "duration_us" in self.paths or "tick_us" in self.paths:
            return self._ticks(point)
        if self._fixed_ticks is None:
            self._fixed_ticks = self._ticks(point)
        return self._fixed_ticks

    def _ticks(self, point):
        given = dict(zip(self.paths, point))

        def value(key):
            v = given.get(key, self.base.get(key))
            if not _is_number(v):
                v = (self.keys or {}).get(key, {}).get("default")
            return v if _is_number(v) else None

        duration, tick = value("duration_us"), value("tick_us")
        if duration is None or not tick or tick <= 0:
            return 1
        return max(1, tick_count(duration, tick))


def _run_name(digest, design, seed, values):
    """A stable name: the design and a hash of the base, the seed and the
    point's values as the key's kind reads them (500 and 500.0 are one)."""
    text = f"{digest}\n{design}\n{seed}\n{values}"
    return f"{design}-{hashlib.sha256(text.encode()).hexdigest()[:16]}"


def value_key(value, kind):
    """A value as the key's kind reads it, so that values one run cannot tell
    apart are one: 500, 500.0 and "500" for a number; 2 and 2.0 for an
    integer. Anything else is itself."""
    if kind in ("number", "integer") and _is_number(value):
        if kind == "number" or float(value).is_integer():
            return float(value)
    if kind == "number" and isinstance(value, str) and NUMBER_TEXT.fullmatch(value):
        text = value.removeprefix("+")
        x = float(text)
        # "1e999" and "1e-400" (non-zero digits that round to zero) fall back.
        if math.isfinite(x) and (x != 0 or not re.search(r"[1-9]", text.split("e")[0].split("E")[0])):
            return x
    return json.dumps(value, sort_keys=True)


def point_key(params, point):
    return tuple(value_key(v, p.kind) for p, v in zip(params, point))


def check_count(sweep, max_runs):
    """Refuses a sweep of more than `max_runs` runs, naming its count."""
    n = sweep.count
    if n > max_runs:
        raise TooManyRuns(
            f"{sweep.source}: {n:,} runs ({sweep.point_count:,} points × {len(sweep.seeds)} seed(s) × "
            f"{len(sweep.designs)} design(s)) is over --max-runs {max_runs:,}; nothing was run"
        )
    return n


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
        text = read_input(path).decode("utf-8")
        problem = nesting_problem(text)
        if problem:
            raise SweepError(f"{path}: {problem}")
        doc = json.loads(text)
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
        try:
            base_doc, base_source = with_schedule_file_from(base, sweep_dir), "the inline base"
        except ScenarioError as e:
            fail(f'"base": {e}')
    else:
        fail('"base" is a path or a scenario object')

    designs = doc.get("designs", list(DESIGNS))
    if isinstance(designs, str):
        designs = [designs]
    if not isinstance(designs, list) or not designs:
        fail('"designs" is a non-empty list of ' + " and ".join(f'"{d}"' for d in DESIGNS))
    resolved = []
    for d in designs:
        if not isinstance(d, str) or d.lower() not in DESIGNS:
            fail(f'"designs": {json.dumps(d)} is not a design ({" or ".join(DESIGNS)})')
        if d.lower() not in resolved:
            resolved.append(d.lower())

    seeds = _seeds(doc.get("seeds"), base_doc, keys, fail)

    combine = doc.get("combine", "grid")
    if combine not in COMBINES:
        fail(f'"combine" is "grid" or "zip", not {json.dumps(combine)}')

    vary = doc.get("vary", {})
    if not isinstance(vary, dict):
        fail('"vary" is an object of key paths and their values')
    params = tuple(_param(p, given, keys, combine, fail) for p, given in vary.items())
    _check_paths([p.path for p in params], fail)
    for p in params:
        _check_inside_object(p.path, base_doc, base_source, keys, fail)
        _check_in_list(p.path, base_doc, base_source, fail)

    if combine == "zip" and params:
        lengths = {p.path: len(p.values) for p in params}
        if len(set(lengths.values())) > 1:
            fail('"combine": "zip" needs lists of one length; got ' + ", ".join(f"{k}: {n}" for k, n in lengths.items()))
    return Sweep(source, base_source, base_doc, tuple(resolved), seeds, params, combine, keys)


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


def _param(path, given, keys, combine, fail):
    if not isinstance(path, str) or not path or path_steps(path) is None or isinstance(path_steps(path)[-1], int):
        fail(f'vary: {json.dumps(path)} is not a key path such as "workload.interactive_rps" or "faults[0].count"')
    if path == "seed":
        fail('vary: "seed" is given by "seeds"')
    if path == "system":
        fail('vary: "system" is given by "designs"')
    kind = keys.get(path, {}).get("kind") or _list_member_kind(path)
    where = f'vary "{path}"'
    if isinstance(given, list):
        if not given:
            fail(f"{where}: the list is empty")
        values = [_as_kind(v, kind) for v in given]
        if combine == "grid":
            # A value the key reads as another one already given is one value.
            values = list({value_key(v, kind): v for v in reversed(values)}.values())[::-1]
        return Param(path, tuple(values), "list", kind)
    if isinstance(given, (dict, str)):
        r, values = _range(given, kind, where, fail)
        return Param(path, values, r.scale, kind)
    fail(f'{where}: a list of values or a range ({ranges.FORMS}, or the same as an object {{"from", "to", ...}})')


def _as_kind(value, kind):
    """An integer key gets an integer where the value is a whole number; any
    other value goes to the scenario as written, for the check to judge."""
    if kind == "integer" and isinstance(value, float) and value.is_integer():
        return int(value)
    return value


def _range(given, kind, where, fail):
    """The values of a range given as text or as a JSON object."""
    try:
        r = ranges.parse(given) if isinstance(given, str) else ranges.of_object(given)
        if kind == "text":
            fail(f"{where}: the key takes text; give a list of values, not a range")
        return r, ranges.values(r, kind)
    except RangeError as e:
        fail(f"{where}: {e}")


def _check_paths(paths, fail):
    for a in paths:
        for b in paths:
            if b.startswith(a + "."):
                fail(f'vary: "{a}" and "{b}" overlap')


def _list_member_kind(path):
    """The kind of a member of a list's element the scenario reads strictly
    ("faults[0].count"), so a range gives it integers where it takes them."""
    steps = path_steps(path)
    if len(steps) == 3 and isinstance(steps[1], int) and steps[0] in LIST_MEMBER_KINDS:
        return LIST_MEMBER_KINDS[steps[0]].get(steps[2])
    return None


def _check_in_list(path, base_doc, base_source, fail):
    """A path through a list index ("faults[0].at_us") changes an element
    the base has: the sweep varies a fault, it does not make one up."""
    steps = path_steps(path)
    node = base_doc
    for i, step in enumerate(steps[:-1]):
        if isinstance(step, int):
            if not isinstance(node, list) or step >= len(node):
                where = path.split(".")[0] if i == 1 else path
                fail(f'vary "{path}": the base ({base_source}) has no {where} to vary')
            node = node[step]
        else:
            node = node.get(step) if isinstance(node, dict) else None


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


def canonical(doc):
    try:
        return json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False)
    except ValueError as e:
        raise SweepError(f"a scenario value is not valid JSON: {e}") from None


# ---------------------------------------------------------------- checking


def checked_runs(sweep):
    """The scenarios the check reads, each a change of one thing from the
    sweep's first run: every design, the first, smallest and largest seed,
    and every value of every key (of a range, its ends and RANGE_CHECKS
    values between). What the
    check blocks on (a load error, an unknown key, a value that falls back)
    comes from one value, so a sweep of 10^6 runs is checked in a few
    hundred scenarios; a warning that only a combination of values causes
    may go unseen."""
    first = next(sweep.iter_points())
    seed = sweep.seeds[0]
    # A seed is an integer literal: all it can do is not fit, and the
    # smallest and the largest show that.
    seeds = sorted({seed, min(sweep.seeds), max(sweep.seeds)})
    for design in sweep.designs:
        for s in seeds:
            yield SweepRun("", design, s, first)
        for i, p in enumerate(sweep.params):
            n = len(p.values)
            picks = range(n) if isinstance(p.values, tuple) else sorted({round(k * (n - 1) / (RANGE_CHECKS + 1)) for k in range(RANGE_CHECKS + 2)})
            for j in picks:
                yield SweepRun("", design, seed, first[:i] + (p.values[j],) + first[i + 1 :])


def check_sweep(sweep, core):
    """Checks the sweep's scenarios (checked_runs) in memory with the
    module (`core`, an InProcess), each distinct text once. Raises
    SweepCheckError when any has a load error, an unknown key or a value that
    falls back to its default; returns the other warnings, each once, with the number of
    checked scenarios it was seen in."""
    findings, seen = [], set()
    for run in checked_runs(sweep):
        text = canonical(sweep.scenario(run))
        if text in seen:
            continue
        seen.add(text)
        findings += [(run, item) for item in core.check(text, run.design)]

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
    total = len(seen)

    def lines(bucket):
        out = []
        for text, (n, run) in bucket.items():
            where = "every scenario checked" if n == total else f"{n} of {total} scenarios checked, e.g. {describe(sweep, run)}"
            out.append(f"{text} ({where})")
        return out

    if problems:
        raise SweepCheckError(sweep.source, lines(problems), lines(warnings))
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
