"""A capacity plan from its arguments to its outputs: the arguments checked
against the core's keys (one PlanError, nothing created), the scenario
documents of the runs, the rounds of runs through an engine, plan.csv (one
row per run, appended as runs come back, read again to resume) and the
answer handed to report.py.
"""

import csv
import hashlib
import json
import math
import os
from dataclasses import dataclass, field

from .. import core as core_
from .. import judge as judge_
from ..cluster.lock import folder_lock
from ..cluster.settings import ClusterSettings
from ..errors import LabError, PlanError, RangeError, ScenarioError
from ..io.publish import make_dir, writing
from ..scenario import ranges
from ..scenario.document import read_scenario, with_schedule_file_from
from ..scenario.inputs import core_digest, inputs_digest
from ..judge.defaults import DEFAULT_ALLOW, settle_of, settle_problem
from .arguments import Vary, parse_cost, parse_survive, parse_vary  # noqa: F401 - the plan's arguments, taken from here too
from .defaults import DEFAULT_BUDGET, DEFAULT_TOLERANCE
from .engine import open_engine, seconds_per_tick
from .search import MAX_FACTOR, Axis, Grid, headroom_search, size_search

PLAN_CSV = "plan.csv"
CHECK = "check"  # plan.csv's last column: a digest of the row's other cells
# The most values one --vary key takes: bisection needs few runs of a long
# range, and a range finer than this says a step nobody means.
MAX_AXIS_VALUES = 10_000
DESIGN_CHOICES = ("pcs", "usm", "both")
SCALE_MODE = "none"  # the autoscaler would hide the answer


@dataclass(frozen=True)
class Survive:
    """A fault a plan's configurations must survive: `what` (a fault word of
    the scenario's `faults`) striking at the settle time and lasting to the
    end of the run, taking `count` units of a count part or multiplying a
    speed by `factor`."""

    what: str
    count: int = None  # units; None for a degradation
    factor: float = None  # in (0, 1]; None for a count

    @property
    def label(self):
        """How plan.csv, plan.json and the report name it: "storage_node:1",
        "rail_speed:0.5"."""
        return f"{self.what}:{self.count}" if self.factor is None else f"{self.what}:{_cell(self.factor)}"

    def fault(self, at_us):
        one = {"at_us": at_us, "what": self.what}
        if self.factor is None:
            one["count"] = self.count
        else:
            one["factor"] = self.factor
        return one


@dataclass
class PlanSettings:
    """One plan: `mode` "size" (with `vary`, `costs`) or "headroom"."""

    mode: str
    scenario: str
    out_dir: str
    vary: list = field(default_factory=list)  # [Vary]
    costs: dict = field(default_factory=dict)  # {key path: price}
    design: str = "both"
    settle_us: int = None  # None: SETTLE_SHARE of the duration
    allow: float = DEFAULT_ALLOW
    budget: int = DEFAULT_BUDGET
    tolerance: float = DEFAULT_TOLERANCE
    cluster: ClusterSettings = ClusterSettings()  # workers=0: in this process, no cluster
    survive: list = field(default_factory=list)  # [(what, number text or None)] as given; prepare() makes them Survive


@dataclass
class PlanOutcome:
    settings: PlanSettings
    designs: list
    settle_us: int
    duration_us: int
    grid: Grid = None  # sizing
    survive: list = field(default_factory=list)  # [Survive]: each configuration is judged under each, one run apiece
    answers: dict = field(default_factory=dict)  # {design: SizeAnswer or HeadroomAnswer}
    rows: list = field(default_factory=list)  # every run of the plan, as plan.csv has it
    ran: int = 0  # runs made by this invocation
    resumed: int = 0  # runs read from plan.csv
    warnings: list = field(default_factory=list)
    start_seconds: float = 0.0  # the engine's start: a cluster's, or the estimate of the work
    run_seconds: float = 0.0  # from the first round to the last run stored
    where: str = ""  # where the runs went: "in this process", "on 2 local workers (...)"
    written: list = field(default_factory=list)

    @property
    def runs(self):
        return len(self.rows)


# ---------------------------------------------------------------- arguments


def check_survive(given, doc):
    """The --survive faults as Survive, each checked by the core as a fault
    of `doc` (the probe is the core's own reader: its fault words, which are
    counts and which speeds, and the factor's range)."""
    core = core_.InProcess()

    def refusal(fault):
        probe = dict(doc, faults=[fault])
        try:
            core.resolve(probe)
        except (ScenarioError, LabError) as e:
            return str(e)
        return None

    out = []
    for kind, number in given:
        as_count = refusal({"at_us": 0, "what": kind})
        as_speed = refusal({"at_us": 0, "what": kind, "factor": 1.0})
        if as_count and as_speed:
            raise PlanError(f"--survive {kind}: not a fault kind ({as_count.rsplit(': ', 1)[-1]})")
        if as_count is None:
            if number is None:
                count = 1
            elif number.isascii() and number.isdigit() and int(number) >= 1:
                count = int(number)
            else:
                raise PlanError(f"--survive {kind}:{number}: the units lost are a whole number of 1 or more")
            if problem := refusal({"at_us": 0, "what": kind, "count": count}):
                raise PlanError(f"--survive {kind}:{number}: {problem.rsplit(': ', 1)[-1]}")
            survive = Survive(kind, count=count)
        else:
            try:
                factor = float(number) if number is not None else None
            except ValueError:
                factor = None
            if factor is None or not (0 < factor <= 1):
                raise PlanError(f"--survive {kind}{':' + number if number is not None else ''}: a speed takes its factor, {kind}:F with F in (0, 1]")
            if problem := refusal({"at_us": 0, "what": kind, "factor": factor}):
                raise PlanError(f"--survive {kind}:{number}: {problem.rsplit(': ', 1)[-1]}")
            survive = Survive(kind, factor=factor)
        if any(s.label == survive.label for s in out):
            raise PlanError(f"--survive {survive.label}: given twice")
        out.append(survive)
    return out


def with_fault(doc, survive, at_us):
    """`doc` with `survive` struck at `at_us` to the end of the run, after
    any faults of its own."""
    if survive is None:
        return doc
    return dict(doc, faults=[*(doc.get("faults") or []), survive.fault(at_us)])


def _axis_values(v, info):
    """The values of a --vary range, as the key's kind reads them: upward
    and each once."""
    if v.range.hi < v.range.lo:
        raise PlanError(f"{v.place}: an empty range")
    try:
        values = ranges.values(v.range, info.get("kind"))
    except RangeError as e:
        raise PlanError(f"{v.place}: {e}") from None
    if len(values) > MAX_AXIS_VALUES:
        raise PlanError(
            f"{v.place}: {len(values):,} values; a plan takes at most {MAX_AXIS_VALUES:,} a key "
            "(give a coarser step, or a count of values: LO..HI/N or LO..HI/N geometric)"
        )
    return tuple(values)


def capacity(info):
    """Whether the registry's entry `info` is of a key the autoscaler grows:
    capacity by the core's own account (more of it relieves a target), so a
    plan may take a target's verdict as monotone in it."""
    return info.get("grown_by_scaling") is True


def make_grid(vary, costs, keys):
    """The grid of --vary ranges priced by --cost, checked against the
    core's keys."""
    if not vary:
        raise PlanError("plan size needs at least one --vary KEY=LO..HI")
    axes, seen = [], set()
    for v in vary:
        info = keys.get(v.key)
        if not v.key.startswith("topology.") or info is None:
            raise PlanError(f"--vary {v.key}: not a topology key (velmora-check --keys lists them)")
        if info.get("kind") not in ("integer", "number"):
            raise PlanError(f"--vary {v.key}: not a number")
        if v.key in seen:
            raise PlanError(f"--vary {v.key}: given twice")
        seen.add(v.key)
        axes.append(Axis(v.key, _axis_values(v, info), costs.get(v.key, 1.0)))
    for key in costs:
        if key not in seen:
            raise PlanError(f"--cost {key}: not a varied key")
    grid = Grid(axes, whole=not all(capacity(keys[a.key]) for a in axes))
    # The largest point costs the most: a cost past a double's range there
    # would be reported as infinite.
    for axis in axes:
        if not math.isfinite(axis.price * axis.values[-1]):
            raise PlanError(f"--cost {axis.key}={axis.price:g}: {_text(axis.values[-1])} of it costs more than a number holds")
    if not math.isfinite(grid.cost(grid.top())):
        raise PlanError("--cost: the grid's largest point costs more than a number holds; give smaller prices")
    return grid


def check_ends(grid, doc, keys):
    """The core's check of each range's two ends (the key's valid range is
    the checker's knowledge): a finding on the varied key, or on the policy
    key capping its growth (a cap below the value), at either end refuses
    the plan with its message."""
    core = core_.InProcess()
    for axis in grid.axes:
        about = {axis.key, keys[axis.key].get("scaling_cap") or axis.key}
        for value in (axis.values[0], axis.values[-1]):
            probe = with_values(doc, doc.get("system") or "pcs", [axis.key], [value])
            for f in core.check(json.dumps(probe), None):
                if f.get("key") in about and f.get("severity") in ("warning", "error"):
                    raise PlanError(f"--vary {axis.key}={_text(axis.values[0])}..{_text(axis.values[-1])}: outside the key's valid range: {f['message']}")


def _text(v):
    return f"{v:g}" if isinstance(v, float) else str(v)


# ---------------------------------------------------------------- scenario documents


def base_document(path):
    """The scenario as the plan's runs start from it: its schedule file made
    absolute (the runs go elsewhere) and the autoscaler off."""
    try:
        doc = with_schedule_file_from(read_scenario(path), os.path.dirname(os.path.abspath(path)))
    except ScenarioError as e:
        raise PlanError(str(e)) from None
    doc = dict(doc)
    doc["scale_mode"] = SCALE_MODE
    return doc


def with_values(doc, design, keys, values):
    """`doc` run as `design` with topology keys set."""
    out = dict(doc, system=design)
    for key, value in zip(keys, values):
        group, name = key.split(".", 1)
        out[group] = dict(out.get(group) or {}, **{name: value})
    return out


RATES = ("interactive_rps", "batch_rps", "restore_rps", "metadata_ops_rps", "bulk_write_mbps")


def with_load(doc, design, multiplier, resolved, scheduled):
    """`doc` run as `design` with every rate its ticks draw from multiplied:
    through its schedule's scale (the rates its points set) and the
    workload's own rates that no point sets; without a schedule, through a
    constant one, which runs as no schedule does."""
    out = dict(doc, system=design)
    workload = dict(out.get("workload") or {})
    schedule = workload.get("schedule")
    if isinstance(schedule, dict):
        schedule = dict(schedule)
        scale = schedule.get("scale", 1.0)
        schedule["scale"] = (scale if isinstance(scale, (int, float)) else 1.0) * multiplier
        for rate in RATES:
            if rate not in scheduled:
                workload[rate] = resolved[f"workload.{rate}"] * multiplier
    else:
        schedule = {"scale": multiplier, "points": [{"at_us": 0, **{r: resolved[f"workload.{r}"] for r in RATES}}]}
    workload["schedule"] = schedule
    out["workload"] = workload
    return out


def _scheduled_rates(doc, path):
    """The rates a schedule's points (or its file's columns) set."""
    schedule = (doc.get("workload") or {}).get("schedule")
    if not isinstance(schedule, dict):
        return set()
    if isinstance(schedule.get("points"), list):
        return {k for p in schedule["points"] if isinstance(p, dict) for k in p if k in RATES}
    file = schedule.get("file")
    if isinstance(file, str):
        try:
            with open(file, encoding="utf-8") as f:
                return {c.strip() for c in f.readline().split(",")} & set(RATES)
        except OSError as e:
            raise PlanError(f"{path}: workload.schedule.file {file}: {e.strerror or e}") from None
    return set()


# ---------------------------------------------------------------- plan.csv


def csv_columns(value_columns, survive=False):
    return [
        "design", *(["fault"] if survive else []), *value_columns, "cost", "settle_us", "ticks", "requests", "rejected",
        *(f"over_{c}" for c in judge_.columns()), "meets", "scenario", CHECK,
    ]


def _digest(doc):
    """The key of the plan's runs: everything a run reads (scenario.inputs)."""
    return inputs_digest(doc, core_digest())[:16]


def _check(cells):
    """A row's check value: a digest of its other cells, in order."""
    return hashlib.sha256("\x1f".join(cells).encode("utf-8", "surrogateescape")).hexdigest()[:16]


def _checked(cells, columns):
    """The row `cells` (plan.csv's line read as written) as {column: cell}, or
    None when it does not read back as it was written: another count of
    cells, a check value that is not its cells', or counts that are no
    counts."""
    if len(cells) != len(columns) or cells[-1] != _check(cells[:-1]):
        return None
    row = dict(zip(columns, cells))
    try:
        _judged_of(row)
        cost = float(row["cost"])
    except ValueError:
        return None
    return row if math.isfinite(cost) and row["meets"] in ("yes", "no") else None


class _Table:
    """plan.csv: read again to resume, appended to (and flushed) as runs
    come back. Rows that do not read back as written (see _checked) and a
    last line a kill cut short are dropped from the file, their runs made
    again; a file written before rows carried check values is made again
    whole. `notes` says what was dropped."""

    def __init__(self, path, columns):
        self.path, self.columns = path, columns
        self.rows, self.notes = [], []
        self.file = None
        if not os.path.lexists(path):
            return
        if os.path.islink(path) or not os.path.isfile(path):
            raise PlanError(f"{path}: not a regular file")
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise PlanError(f"{path}: cannot be read: {e.strerror or e}") from None
        lines = data.split(b"\n")
        partial = lines.pop()  # after the last newline: empty, or a line a kill cut short
        keep = [] if partial else None  # the lines written back; None: the file stays as it is
        if lines:
            header = _cells(lines[0])
            if header == columns[:-1]:
                self.notes.append(f"{path}: written without check values; its {len(lines) - 1:,} run(s) are made again")
                keep = []
            elif header != columns:
                raise PlanError(f"{path}: holds another plan's runs (other columns); give another --out")
            else:
                good = []
                for line in lines[1:]:
                    cells = _cells(line)
                    row = _checked(cells, columns) if cells is not None else None
                    if row is not None:
                        self.rows.append(row)
                        good.append(line)
                if damaged := len(lines) - 1 - len(good):
                    self.notes.append(f"{path}: {damaged:,} row(s) did not read back as written; their runs are made again")
                if damaged or partial:
                    keep = [lines[0], *good]
        if keep is not None:
            # Written again with what is kept, under another name until whole.
            tmp = f"{path}.{os.getpid()}.tmp"
            with writing(path):
                with open(tmp, "wb") as f:
                    f.write(b"".join(line + b"\n" for line in keep))
                os.replace(tmp, path)

    def append(self, rows):
        with writing(self.path):
            if self.file is None:
                new = not os.path.exists(self.path) or os.path.getsize(self.path) == 0
                self.file = open(self.path, "a", newline="", encoding="utf-8")  # noqa: SIM115 - held for the plan
                self.writer = csv.writer(self.file, lineterminator="\n")
                if new:
                    self.writer.writerow(self.columns)
            for row in rows:
                cells = [row[c] for c in self.columns[:-1]]
                row[CHECK] = _check(cells)
                self.writer.writerow([*cells, row[CHECK]])
            self.file.flush()

    def close(self):
        if self.file is not None:
            file, self.file = self.file, None
            with writing(self.path):
                file.close()


def _cells(line):
    """A line of plan.csv as its cells; None for one that is not UTF-8 text
    or not one CSV record."""
    try:
        records = list(csv.reader([line.decode("utf-8")]))
    except (UnicodeDecodeError, csv.Error):
        return None
    return records[0] if len(records) == 1 else None


# ---------------------------------------------------------------- the plan


class _Runs:
    """The plan's runs: those plan.csv already holds, and new ones made in
    rounds on the engine, within the budget."""

    def __init__(self, outcome, table, engine, scenario_digest, value_columns):
        self.outcome, self.table, self.engine = outcome, table, engine
        self.digest, self.value_columns = scenario_digest, value_columns
        self.allow = outcome.settings.allow
        self.known = {}
        for r in table.rows:
            if r.get("scenario") == self.digest and r.get("settle_us") == str(outcome.settle_us):
                self.known[(r["design"], r.get("fault", ""), tuple(r[c] for c in value_columns))] = r
        self.counted = set()

    def round(self, wanted):
        """Judges `wanted`, [(design, Survive or None, values, doc, cost)]:
        plan.csv's runs first, the rest on the engine. Returns a Judgement
        per item."""
        out, jobs, pending = [None] * len(wanted), [], {}
        for n, (design, survive, values, doc, cost) in enumerate(wanted):
            key = (design, survive.label if survive else "", tuple(_cell(v) for v in values))
            if key in self.known:
                row = self.known[key]
                if key not in self.counted:
                    self.counted.add(key)
                    self.outcome.rows.append(row)
                    self.outcome.resumed += 1
                out[n] = judge_.Judgement.of(_judged_of(row), self.allow)
            elif key in pending:
                pending[key].append(n)
            else:
                pending[key] = [n]
                jobs.append((f"{design}-{len(self.outcome.rows) + len(jobs)}", design, doc, key, survive, values, cost))
        budget = self.outcome.settings.budget
        if jobs and len(self.outcome.rows) + len(jobs) > budget:
            raise LabError(
                f"plan: the budget of {budget:,} runs is spent before the answer ({len(self.outcome.rows):,} made); "
                f"{PLAN_CSV} keeps them: raise --budget and run the same command again to resume"
            )
        if jobs:
            records = self.engine.run([(name, design, doc) for name, design, doc, *_ in jobs])
            rows = []
            for (_, design, _, key, survive, values, cost), record in zip(jobs, records):
                if record["status"] != "ok":
                    raise LabError(f"plan: a {design} run failed: {record['error'].splitlines()[-1] if record['error'] else 'no message'}")
                j = judge_.Judgement.of(record["judged"], self.allow)
                row = _row(design, survive, self.value_columns, values, cost, self.outcome.settle_us, record["judged"], j, self.digest)
                rows.append(row)
                self.known[key] = row
                self.counted.add(key)
                for n in pending[key]:
                    out[n] = j
            self.table.append(rows)
            self.outcome.rows.extend(rows)
            self.outcome.ran += len(rows)
        return out


def _cell(value):
    """A value as plan.csv holds it: a real's shortest exact text."""
    return repr(value) if isinstance(value, float) else str(value)


def _row(design, survive, value_columns, values, cost, settle_us, judged, j, digest):
    row = {"design": design, **({"fault": survive.label} if survive else {}), "cost": _cell(cost), "settle_us": str(settle_us), "ticks": j.ticks, "requests": j.requests, "rejected": j.rejected}
    row.update({c: _cell(v) for c, v in zip(value_columns, values)})
    row.update({f"over_{c}": judged["over"][c] for c in judge_.columns()})
    row["meets"] = "yes" if j.meets else "no"
    row["scenario"] = digest
    return {k: str(v) for k, v in row.items()}


def _count(cell):
    """A count as plan.csv holds it: digits, nothing else (ValueError)."""
    if not (cell.isascii() and cell.isdigit() and len(cell) <= 20):
        raise ValueError(cell)
    return int(cell)


def _judged_of(row):
    return {
        "ticks": _count(row["ticks"]),
        "requests": _count(row["requests"]),
        "rejected": _count(row["rejected"]),
        "over": {c: _count(row[f"over_{c}"]) for c in judge_.columns()},
    }


def _drive(searches, judge_round):
    """Runs the searches side by side: each round, every search's wanted
    points go out together. Returns {name: what the search returned}."""
    answers, wanted = {}, {}
    for name, search in searches.items():
        try:
            wanted[name] = next(search)
        except StopIteration as e:
            answers[name] = e.value
    while wanted:
        judged = judge_round(wanted)
        following = {}
        for name, points in wanted.items():
            try:
                following[name] = searches[name].send(judged[name])
            except StopIteration as e:
                answers[name] = e.value
        wanted = following
    return answers


def run_plan(settings):
    """The plan `settings` ask for, from checking its arguments to its
    published outputs; returns a PlanOutcome. Ctrl-C is Interrupted."""
    from ..errors import Interrupted

    try:
        return _run_plan(settings)
    except KeyboardInterrupt:
        raise Interrupted(f"plan interrupted; {PLAN_CSV} keeps the runs done: run the same command again to resume") from None


def prepare(settings):
    """Everything before a run, checked: (outcome, base document, resolved
    values, grid or None). Raises PlanError; creates nothing."""
    if settings.design not in DESIGN_CHOICES:
        raise PlanError(f"--design {settings.design!r}: pcs, usm or both")
    if not (0 <= settings.allow < 1):
        raise PlanError(f"--allow {settings.allow:g}: a share of at least 0 and below 1")
    if settings.budget < 1:
        raise PlanError("--budget is at least 1")
    if not (0 < settings.tolerance < 1):
        raise PlanError(f"--tolerance {settings.tolerance:g}: a share above 0 and below 1")
    if not os.path.isfile(settings.scenario):
        raise PlanError(f"{settings.scenario}: not a scenario file")
    out_dir = os.path.abspath(settings.out_dir)
    if os.path.lexists(out_dir) and not os.path.isdir(out_dir):
        raise PlanError(f"{settings.out_dir}: exists and is not a directory")
    doc = base_document(settings.scenario)
    core = core_.InProcess()
    try:
        resolved = {k: r.value for k, r in core.resolve(doc).items()}
    except (ScenarioError, LabError) as e:
        raise PlanError(str(e)) from None
    duration = int(resolved["duration_us"])
    settle = settle_of(duration, settings.settle_us)
    if problem := settle_problem(settle, duration):
        raise PlanError(problem)
    designs = ["pcs", "usm"] if settings.design == "both" else [settings.design]
    outcome = PlanOutcome(settings, designs, settle, duration)
    outcome.survive = check_survive(settings.survive, doc)
    grid = None
    if settings.mode == "size":
        keys = core.keys()
        grid = make_grid(settings.vary, settings.costs, keys)
        check_ends(grid, doc, keys)
        outcome.grid = grid
        if grid.whole:
            others = ", ".join(a.key for a in grid.axes if not capacity(keys[a.key]))
            outcome.warnings.append(f"{others}: not known as capacity (no scaling grows it); the whole grid is searched in order of cost, run by run")
    return outcome, doc, resolved, grid


def _run_plan(settings):
    import time

    from .report import write_outputs

    outcome, doc, resolved, grid = prepare(settings)
    out_dir = os.path.abspath(settings.out_dir)
    value_columns = [a.key for a in grid.axes] if grid else ["multiplier"]
    table_path = os.path.join(out_dir, PLAN_CSV)
    engine = open_engine(settings.cluster, outcome.settle_us, lambda limit: _estimate(outcome, doc, resolved, grid))
    try:
        outcome.start_seconds, outcome.where = engine.start_seconds, engine.where
        make_dir(out_dir)
        with folder_lock(out_dir, PlanError):
            table = _Table(table_path, csv_columns(value_columns, bool(outcome.survive)))
            outcome.warnings.extend(table.notes)
            try:
                runs = _Runs(outcome, table, engine, _digest(doc), value_columns)
                started = time.monotonic()
                if grid is not None:
                    _size(outcome, grid, doc, runs, engine.slots)
                else:
                    _headroom(outcome, doc, resolved, runs, engine.slots, settings)
                outcome.run_seconds = time.monotonic() - started
            finally:
                table.close()
            write_outputs(outcome, out_dir)
    finally:
        engine.close()
    return outcome


def expected_runs(outcome, grid):
    """About how many runs the plan makes, for the estimate of its work:
    per design and fault, sizing bisects each key, walks a little of the
    box and proves the answer one step lower in each key (the whole grid,
    when it is searched so); headroom brackets the multiplier (at most
    MAX_FACTOR either way) and bisects the bracket to the tolerance. No
    more than the budget."""
    if grid is None:
        narrowing = math.log(2) / math.log1p(outcome.settings.tolerance)
        each = 1 + math.ceil(math.log2(MAX_FACTOR)) + math.ceil(math.log2(max(2.0, narrowing)))
    elif grid.whole:
        each = grid.size
    else:
        each = 1 + sum(math.ceil(math.log2(len(a.values))) + 2 for a in grid.axes)
    return min(outcome.settings.budget, each * len(outcome.designs) * max(1, len(outcome.survive)))


def _estimate(outcome, doc, resolved, grid):
    """Seconds the plan's runs would take in this process: the runs it is
    expected to make, their ticks, and the cost of a tick measured on a
    short run here of its first point (the top of the grid, the costliest;
    the scenario's own load for headroom). None when that run fails."""
    design = outcome.designs[0]
    if grid is not None:
        keys = [a.key for a in grid.axes]
        doc = with_values(doc, design, keys, grid.values(grid.top()))
    tick_us = int(resolved["tick_us"])
    per_tick = seconds_per_tick(core_.InProcess().module, doc, design, tick_us, outcome.duration_us)
    if per_tick is None:
        return None
    return per_tick * (outcome.duration_us // tick_us + 1) * expected_runs(outcome, grid)


def _size(outcome, grid, doc, runs, slots):
    keys = [a.key for a in grid.axes]
    searches = {d: size_search(grid, d, batch=max(1, slots)) for d in outcome.designs}

    def judge_round(wanted):
        items = [(d, grid.values(i), with_values(doc, d, keys, grid.values(i)), grid.cost(i)) for d, points in wanted.items() for i in points]
        judged = _judge_under_faults(runs, items, outcome)
        return {d: {i: next(judged) for i in points} for d, points in wanted.items()}

    outcome.answers = _drive(searches, judge_round)
    for answer in outcome.answers.values():
        outcome.warnings.extend(answer.warnings)


def _headroom(outcome, doc, resolved, runs, slots, settings):
    scheduled = _scheduled_rates(doc, settings.scenario)
    batch = max(1, slots // len(outcome.designs))
    searches = {d: headroom_search(d, settings.tolerance, batch) for d in outcome.designs}

    def judge_round(wanted):
        items = [(d, (m,), with_load(doc, d, m, resolved, scheduled), 0.0) for d, ms in wanted.items() for m in ms]
        judged = _judge_under_faults(runs, items, outcome)
        return {d: {m: next(judged) for m in ms} for d, ms in wanted.items()}

    outcome.answers = _drive(searches, judge_round)


def _judge_under_faults(runs, items, outcome):
    """The verdicts of `items`, [(design, values, doc, cost)], in order:
    without faults to survive, each item's run; with them, one run per item
    and fault (the fault striking at the settle time), all in one round,
    each item's runs combined into a judge.Survived."""
    faults = outcome.survive or [None]
    wanted = [(d, f, values, with_fault(doc, f, outcome.settle_us), cost) for d, values, doc, cost in items for f in faults]
    judged = iter(runs.round(wanted))
    for _ in items:
        got = [next(judged) for _ in faults]
        yield judge_.Survived(dict(zip((f.label for f in faults), got))) if outcome.survive else got[0]
