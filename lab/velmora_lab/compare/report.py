"""compare: the two designs side by side in one self-contained HTML page (and
optionally a Markdown summary for a pull-request comment): the runs made or
given, read into what the report keeps, judged and drawn, then written."""

import contextlib
import os
from dataclasses import dataclass

from .. import core as core_
from .. import judge as judge_
from ..errors import JudgeError
from ..judge.counts import count_timeline
from ..judge.defaults import DEFAULT_ALLOW, settle_of, settle_problem
from ..core import DESIGNS, tick_count
from ..io import outputs
from ..io.publish import locked_dir, make_dir, publish_set, publish_text, staging_dir
from ..io.run import read_summary
from ..io.runcheck import check_files
from ..scenario.document import design_scenario_text, read_scenario, with_schedule_file_from
from ..scenario.schedule import offered_load
from ..scenario.targets import targets_by_column, targets_from
from ..charts import interactive
from ..charts.pyramid import TickSeries, top_level
from . import figures
from .digest import add_congestion, read_side
from . import faults
from .faults import fault_effects
from .render import html_writer, render_markdown
from .verdict import verdict_rows


@dataclass
class Report:
    sides: list
    verdict: list
    targets: list
    targets_source: str
    breaches: list
    classes: list
    figures: list  # (stem, title, png bytes)
    ticks: int  # ticks per plotted point
    offered: object = None  # the scenario's OfferedLoad when it has a load schedule
    charts: list = None  # interactive.Chart per timeline panel
    topology_charts: list = None  # interactive.Chart per topology column
    axis: tuple = ()  # (t0 µs, tick µs, divisor, unit) of the charts' time axis
    judged: list = None  # Judged per side: whether each run meets its targets, by the one judge


@dataclass(frozen=True)
class Judged:
    """A run's judgement against its targets, as plans and sweeps judge."""

    settle_us: int  # µs: its ticks judged from then on
    judgement: object  # judge.Judgement


def judge_sides(side_dirs, summaries, targets, settle_us=None, allow=DEFAULT_ALLOW):
    """Each run's judgement, from its timeline's counts (judge.counts, the
    core's own counts read back), from `settle_us` on (default: the
    judgement's share of the run's duration); raises JudgeError for a settle
    time past a run's end."""
    out = []
    for path, summary in zip(side_dirs, summaries):
        judged = judge_.columns(summary["system"])
        limits = {t.column: t.value for t in targets if t.column in judged}
        duration = int(summary["duration_us"])
        settle = settle_of(duration, settle_us)
        if problem := settle_problem(settle, duration):
            raise JudgeError(f"{path}: {problem}")
        out.append(Judged(settle, judge_.Judgement.of(count_timeline(path, limits, settle), allow)))
    return out


def side_labels(summaries, paths):
    systems = [s["system"] for s in summaries]
    if len(set(systems)) == len(systems):
        return systems
    names = [os.path.basename(os.path.normpath(p)) for p in paths]
    if len(set(names)) == len(names):
        return [f"{s} ({n})" for s, n in zip(systems, names)]
    return [f"{chr(65 + i)}: {s}" for i, s in enumerate(systems)]


# ---------------------------------------------------------------- building


def breach_rows(sides, targets):
    rows = []
    for t in targets:
        per_side = []
        for s in sides:
            p = s.peaks[t.column]
            per_side.append(dict(ticks=p.ticks, over=p.over, peak=p.peak, peak_at=p.at))
        rows.append(dict(target=t, sides=per_side))
    return rows


def build_report(side_dirs, targets, targets_source, offered=None, settle_us=None, allow=DEFAULT_ALLOW, scenario=None):
    """The report of two run directories; `scenario` (a file) gives the
    faults of a run directory that holds no scenario.json of its own."""
    summaries = [read_summary(p) for p in side_dirs]
    for p, summary in zip(side_dirs, summaries):
        check_files(p, summary)
    labels = side_labels(summaries, side_dirs)
    # The buckets are fixed before reading, from the ticks the summaries
    # promise; the timelines are held to that as they are read.
    n_ticks = max(tick_count(s["duration_us"], s["tick_us"]) for s in summaries)
    ticks = figures.bucket_ticks(n_ticks)
    count_ticks = figures.bucket_ticks(n_ticks, figures.COUNT_POINTS)
    bucket_of = {c: count_ticks if stem == "admission" else ticks for stem, _, panels in figures.TIMELINE_FIGURES for c, _ in panels}
    limits = {t.column: t.value for t in targets}
    tick_us = max(1, max(int(s["tick_us"]) for s in summaries))
    sides = []
    for path, label, summary in zip(side_dirs, labels, summaries):
        side, tally = read_side(path, label, summary, bucket_of, limits, top_level(n_ticks))
        add_congestion(side, tally, ticks * tick_us)
        side.faults = fault_effects(path, targets, scenario)
        sides.append(side)
    # Judged once read_side has read each timeline whole: a file that is not
    # a run's is told by its checks first.
    judged = judge_sides(side_dirs, summaries, targets, settle_us, allow)
    duration = max(1, max(int(s["duration_us"]) for s in summaries))
    by_col = targets_by_column(targets)

    classes = sorted({c for s in sides for c in s.congestion.index})
    figs = []
    points_us = ()
    if offered is not None:
        figs.append(("offered_load", "Offered load", figures.offered_load_figure(offered, duration)))
        points_us = offered.points_us
    for stem, title, panels in figures.TIMELINE_FIGURES:
        mean = stem == "admission"
        png = figures.timeline_figure(
            title, panels, sides, by_col, duration, count_ticks if mean else ticks, mean=mean, points_us=points_us
        )
        figs.append((stem, title, png))
    figs.append(("topology", "Topology over time", figures.topology_figure(sides, duration)))
    figs.append(("congestion", "Fabric congestion per traffic class", figures.congestion_figure(sides, classes)))
    if any(len(s.congestion) and s.congestion[["ecn_marks", "pfc_pause_us"]].to_numpy().any() for s in sides):
        figs.append(
            (
                "congestion_time",
                "Fabric congestion over time",
                figures.congestion_time_figure(sides, classes, duration, ticks * tick_us),
            )
        )
    scale, unit = figures.time_scale(duration)
    return Report(
        charts=timeline_charts(sides, by_col, points_us, duration),
        topology_charts=topology_charts(sides, duration),
        axis=(min(s.t0_us for s in sides), tick_us, scale, unit),
        sides=sides,
        verdict=verdict_rows(sides),
        targets=targets,
        targets_source=targets_source,
        breaches=breach_rows(sides, targets),
        classes=classes,
        figures=figs,
        ticks=ticks,
        offered=offered,
        judged=judged,
    )


def timeline_charts(sides, targets, points_us, duration_us):
    """The interactive charts of the timeline figures: one per panel, both
    runs, with the panel's target, every scaling decision, the schedule's
    points and each fault's interval."""
    lines = [
        interactive.Line(int(t), f"scaling decision ({side.label})", figures.COLORS[i])
        for i, side in enumerate(sides)
        for t in side.decisions["time_us"].to_numpy()
    ]
    lines += [interactive.Line(int(t), "schedule point", figures.POINT_COLOR, (6, 3, 1, 3)) for t in points_us]
    intervals = [interactive.Interval(start, end, faults.SHADE_LABEL) for start, end in faults.spans(sides, duration_us)]
    charts = []
    for _, title, panels in figures.TIMELINE_FIGURES:
        for column, panel_title in panels:
            target = targets.get(column)
            marks = interactive.Marks(
                targets=[interactive.Target(target.value, f"{target.label} {target.value:g} {target.unit}")] if target else [],
                lines=lines,
                intervals=intervals,
            )
            series = [TickSeries(s.label, figures.COLORS[i], s.pyramids[column]) for i, s in enumerate(sides)]
            charts.append(interactive.Chart(column, f"{title}: {panel_title}", figures.label("timeline", column), series, marks))
    return charts


def topology_charts(sides, duration_us):
    """The interactive charts of the topology figure: one per column, both
    runs, with each run's scaling decisions of that dimension and each
    fault's interval; they zoom with the timelines."""
    intervals = [interactive.Interval(start, end, faults.SHADE_LABEL) for start, end in faults.spans(sides, duration_us)]
    charts = []
    for column, dimension in figures.TOPOLOGY_PANELS:
        lines = [
            interactive.Line(int(t), f"scaling decision ({side.label})", figures.COLORS[i])
            for i, side in enumerate(sides)
            if dimension and len(side.decisions)
            for t in side.decisions[side.decisions["dimension"] == dimension]["time_us"].to_numpy()
        ]
        series = [TickSeries(s.label, figures.COLORS[i], s.pyramids[column]) for i, s in enumerate(sides)]
        ylabel = figures.label("timeline", column)
        charts.append(interactive.Chart(column, f"Topology: {ylabel}", ylabel, series, interactive.Marks(lines=lines, intervals=intervals)))
    return charts


def write_report(report, out_dir, markdown=False, runs=()):
    """Publishes the report and its figures as one set: a failure anywhere
    leaves the previous report with its own figures. A figure of the
    previous report that this one does not draw goes with it. `runs`,
    [(run directory, where its files were made)], are published in the same
    set: the previous runs stay with the previous report."""
    make_dir(out_dir)
    files = [(os.path.join(out_dir, f"{stem}.png"), png) for stem, _, png in report.figures]
    files.append((os.path.join(out_dir, "report.html"), html_writer(report)))
    if markdown:
        files.append((os.path.join(out_dir, "report.md"), render_markdown(report)))
    drawn = {stem for stem, _, _ in report.figures}
    stale = [os.path.join(out_dir, f"{stem}.png") for stem in figures.FIGURE_STEMS if stem not in drawn]
    placed = []
    for run_dir, made in runs:
        # summary.json, the mark of a complete run, takes its name last.
        names = sorted((n for n in os.listdir(made) if not n.startswith(".")), key=lambda n: (n == outputs.SUMMARY_FILE, n))
        placed += [(os.path.join(run_dir, n), os.path.join(made, n)) for n in names]
    return publish_set(files, stale, placed)[len(report.figures) :]


def compare_scenario(scenario_path, out_dir, program=None, markdown=False, settle_us=None, allow=DEFAULT_ALLOW):
    """Runs both designs on one scenario (same seed) into out_dir/pcs and
    out_dir/usm, then writes the report. The runs are made on the core
    core.choose gives: the velmora module in this process, or the program
    `program` when one is given."""
    # A copy runs from its run directory: its schedule file stays the one
    # beside the scenario.
    doc = with_schedule_file_from(read_scenario(scenario_path), os.path.dirname(os.path.abspath(scenario_path)))
    core = core_.choose(program)
    core.ready()
    if settle_us is not None:
        # Refused before anything runs: a settle time past the run's end.
        duration = int(core_.InProcess().resolve(doc)["duration_us"].value)
        if problem := settle_problem(settle_us, duration):
            raise JudgeError(problem)
    make_dir(out_dir)
    run_dirs = [os.path.join(out_dir, design) for design in DESIGNS]
    with contextlib.ExitStack() as stack:
        # The runs are made in a hidden directory and published with the
        # report, as one set: a compare that fails anywhere leaves the
        # previous runs with the previous report. Their directories are held
        # meanwhile, as a run of the program holds its own.
        for run_dir in run_dirs:
            stack.enter_context(locked_dir(run_dir))
        staging = stack.enter_context(staging_dir(out_dir))
        made = [os.path.join(staging, design) for design in DESIGNS]
        for design, run_dir in zip(DESIGNS, made):
            # The scenario's "system" would override the design asked for, so
            # each design runs its own copy, kept in its run directory.
            copy_ = publish_text(os.path.join(run_dir, "scenario.json"), design_scenario_text(doc, design))
            core.run(design, copy_, run_dir)
        # The targets of the copy the first design ran, as velmora resolves them.
        first = os.path.join(made[0], "scenario.json")
        resolved = core.resolve(first)
        offered = offered_load(first, core, resolved)
        report = build_report(made, targets_from(resolved), f"scenario {os.fspath(scenario_path)}", offered, settle_us, allow)
        for side, run_dir in zip(report.sides, run_dirs):
            side.path = run_dir
        return write_report(report, out_dir, markdown, list(zip(run_dirs, made)))


def compare_runs(run_a, run_b, out_dir, scenario_path=None, markdown=False, settle_us=None, allow=DEFAULT_ALLOW):
    """Compares two existing run directories. Policy targets come from
    scenario_path, else from a scenario.json in the first run directory that
    has one, else from the defaults."""
    source, scenario = "the defaults (no scenario found)", None
    if scenario_path:
        scenario, source = scenario_path, f"scenario {scenario_path}"
    else:
        for d in (run_a, run_b):
            candidate = os.path.join(d, "scenario.json")
            if os.path.isfile(candidate):
                scenario, source = candidate, f"scenario {candidate}"
                break
    if scenario is not None:
        read_scenario(scenario)  # a file that is no scenario fails here, with its line
    core = core_.InProcess()
    resolved = core.resolve(scenario)
    offered = offered_load(scenario, core, resolved)
    report = build_report([run_a, run_b], targets_from(resolved), source, offered, settle_us, allow, scenario_path)
    return write_report(report, out_dir, markdown)
