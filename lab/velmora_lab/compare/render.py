"""The report's page and summary, built from the lab's page kit
(charts.page): one self-contained HTML page (figures inlined as PNG data,
the timelines as interactive charts) and a Markdown summary short enough
for a pull-request comment. The fault tables are the same blocks in both."""

import math

from .. import judge as judge_
from ..charts import interactive
from ..charts import page as kit
from ..charts.page import Cell, Column, Row, Span, Strong, Table
from ..io import outputs
from . import faults, figures
from .verdict import is_finite


def fmt(v):
    if isinstance(v, bool) or v is None:
        return "—"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if math.isnan(v):
            return "NaN"
        if math.isinf(v):
            return "inf" if v > 0 else "-inf"
        return f"{v:.6g}"
    return str(v)


def fmt_rel(r):
    if not is_finite(r):
        return ""
    return f"{r * 100:+.1f}%"


def exact(v):
    """A number's exact text, kept in data attributes of the HTML."""
    if isinstance(v, float):
        return repr(v)
    return str(v)


def render_html(report):
    """The page as one text."""
    return "".join(_pieces(report))


def html_writer(report):
    """Writes the page to a file piece by piece: a long run's charts are
    never held whole."""

    def write(f):
        for piece in _pieces(report):
            f.write(piece)

    return write


def _pieces(report):
    a, b = report.sides
    title = f"velmora: {a.label} vs {b.label} ({a.summary['scenario']})"
    return kit.html_page(title, _blocks(report), charts=True)


def _blocks(report):
    """The page's blocks, in order; the charts' data is read as the page
    is written."""
    a, b = report.sides
    yield kit.Heading(["velmora: ", Span(a.label, "a"), " vs ", Span(b.label, "b")], 1)
    wins = {a.label: 0, b.label: 0, "tie": 0}
    for r in report.verdict:
        if r["better"] in wins:
            wins[r["better"]] += 1
    yield kit.Para(
        ["Scenario ", Strong(a.summary["scenario"]), ". ", Span(a.label, "a"), f" is better on {wins[a.label]} metrics, ",
         Span(b.label, "b"), f" on {wins[b.label]}, {wins['tie']} tied (metrics without a better direction not counted)."]
    )  # fmt: skip

    yield kit.Heading("Runs")
    rows = [["directory", *(s.path for s in report.sides)]]
    rows += [[k, *(fmt(s.summary[k]) for s in report.sides)] for k in outputs.IDENTITY_KEYS]
    yield Table([Column("field", left=True), *(Column(s.label, left=True) for s in report.sides)], rows, id="runs")

    yield from _meets_blocks(report)

    yield kit.Heading("Verdict")
    yield kit.note(
        "Every summary.json metric. The p99 figures cover the last 512 samples of each metric, so they describe the "
        f"end of the run. Difference is {b.label} − {a.label}."
    )
    yield _verdict_table(report)

    yield kit.Heading("Policy targets")
    yield kit.note(
        f"Targets from {report.targets_source}; drawn as red dashed lines on the timelines. "
        "A tick is over a target when its value is greater."
    )
    yield _targets_table(report)
    yield from _fault_blocks(report)

    yield kit.Heading("Timelines")
    yield kit.note(
        "Drag across a chart to zoom in, shift-drag to pan, double-click to see the whole run; "
        "hover to read both runs' values, click a run in the legend to hide it. The timelines zoom together. "
        "Zoomed out, each point covers a bucket of ticks: the line is the largest value in it and the shaded "
        "band spans smallest to largest, so no spike is lost; zoomed in far enough, every tick is drawn. "
        "Dotted vertical lines mark scaling decisions."
    )
    if report.offered is not None:
        yield kit.note(
            "The scenario's load schedule moves the offered load: the first figure shows the "
            f"rates the ticks draw from; dash-dot vertical lines mark the {len(report.offered.points_us)} schedule "
            "points the run reaches, on every timeline."
        )
    timeline_stems = {stem for stem, _, _ in figures.TIMELINE_FIGURES}
    for stem, title, png in report.figures:
        if stem == "offered_load":
            yield _image(stem, title, png)
    yield kit.Charts(interactive.timeline_chart_parts("timeline", report.charts, *report.axis))
    for stem, title, png in report.figures:
        if stem in ("congestion", "congestion_time", "offered_load") or stem in timeline_stems:
            continue
        if stem == "topology":
            # Drawn interactive, zooming with the timelines; the PNG stays a file.
            yield kit.Heading("Topology and scaling decisions")
            yield kit.Charts(interactive.timeline_chart_parts("timeline", report.topology_charts, *report.axis))
            continue
        yield _image(stem, title, png)
    yield from _decision_blocks(report)

    yield kit.Heading("Fabric congestion per traffic class")
    yield kit.note("Run totals from rdma_packets.csv. A tick's PFC pause is counted once for every batch of that tick.")
    yield _congestion_table(report)
    for stem, title, png in report.figures:
        if stem in ("congestion", "congestion_time"):
            yield _image(stem, title, png)


def _meets_blocks(report):
    """Whether each run meets its targets, by the judge plans and sweeps
    use, and what it breaks."""
    first = report.judged[0].judgement
    yield kit.Heading("Meets its targets")
    yield kit.note(
        f"By the lab's one judgement, as plans and sweeps judge: {judge_.SHORT_DEFINITION}; here allow is "
        f"{first.allow:g}. The shares are of the judged ticks (and of their requests for {judge_.REJECTED})."
    )
    yield _meets_table(report)


def _meets_table(report):
    columns = [Column("run", left=True), Column("meets its targets", left=True), Column("judged ticks", left=True), Column("broken (share over)", left=True)]
    rows = []
    for side, judged in zip(report.sides, report.judged):
        j = judged.judgement
        broken = ", ".join(f"{name} {j.share(name):.1%}" for name in j.broken()) or "—"
        rows.append([side.label, Strong("yes") if j.meets else "no", f"{j.ticks} from {judged.settle_us} µs", broken])
    return Table(columns, rows, id="meets")


def _verdict_table(report):
    a, b = report.sides
    columns = [Column("metric", left=True), Column("unit", left=True), Column(a.label), Column(b.label), Column("difference")]
    columns += [Column("change"), Column("better", left=True), Column("rule", left=True)]
    rows = []
    for r in report.verdict:
        cls = "win-a" if r["better"] == a.label else "win-b" if r["better"] == b.label else None
        cells = [r["key"], r["metric"].unit]
        cells += [Cell(fmt(r[name]), name, {"value": exact(r[name])}) for name in ("a", "b", "diff")]
        cells += [fmt_rel(r["rel"]), Cell(r["better"], "better"), r["rule"]]
        rows.append(Row(cells, cls, {"key": r["key"]}))
    return Table(columns, rows, id="verdict")


def _targets_table(report):
    columns = [Column("target", left=True), Column("column", left=True), Column("value")]
    for s in report.sides:
        columns += [Column(f"{s.label}: ticks over"), Column(f"{s.label}: peak")]
    rows = []
    for row in report.breaches:
        t = row["target"]
        cells = [t.key, t.column, f"{fmt(t.value)} {t.unit}"]
        for p in row["sides"]:
            share = f" ({100 * p['over'] / p['ticks']:.1f}%)" if p["ticks"] else ""
            at = f" at {p['peak_at']} µs" if p["peak_at"] is not None else ""
            cells += [f"{p['over']} of {p['ticks']}{share}", f"{fmt(p['peak'])}{at}"]
        rows.append(cells)
    return Table(columns, rows, id="targets")


def _fault_blocks(report):
    """A table per fault and run, the same in the page and the summary."""
    tables = faults.table_rows(report)
    if not tables:
        return
    yield kit.Heading("Faults")
    yield kit.Para(f"Time to recover: from the fault to the first tick from which the target holds for {faults.settle_ticks()} ticks.")
    for title, rows in tables:
        yield kit.Heading(title, 3)
        yield Table([Column(h, left=True) for h in faults.HEADER], rows)


def _image(stem, title, png):
    return kit.Image(png, title, id=f"fig-{stem}", file=f"{stem}.png")


MAX_DECISION_ROWS = 200


def _decision_blocks(report):
    rows = []
    for s in report.sides:
        for r in s.decisions.itertuples(index=False):
            rows.append((int(r.time_us), s.label, r.action, r.dimension, r.reason, r.before, r.after))
    rows.sort(key=lambda r: r[0])
    counts = "; ".join(
        f"{s.label}: " + (", ".join(f"{d} {n}" for d, n in s.decisions["dimension"].astype(str).value_counts().sort_index().items()) or "none")
        for s in report.sides
    )
    yield kit.Para(f"{len(rows)} scaling decisions in all; counts by dimension: {counts}.")
    if not rows:
        return
    if len(rows) > MAX_DECISION_ROWS:
        yield kit.note(f"The first {MAX_DECISION_ROWS} are listed; scaling_decisions.csv of each run holds all.")
    columns = [Column("time (µs)"), *(Column(h, left=True) for h in ("run", "action", "dimension", "reason", "before → after"))]
    cells = [[t, label, str(action), str(dim), reason, f"{before} → {after}"] for t, label, action, dim, reason, before, after in rows[:MAX_DECISION_ROWS]]
    yield Table(columns, cells, id="decisions")


def _congestion_table(report):
    columns = [Column("traffic class", left=True), Column("run", left=True), Column("batches"), Column("packets")]
    columns += [Column(f"{c} ({outputs.unit('rdma_packets', c)})") for c in figures.CONGESTION_COLUMNS]
    rows = []
    for cls in report.classes:
        for s in report.sides:
            if cls not in s.congestion.index:
                continue
            r = s.congestion.loc[cls]
            rows.append([cls, s.label, int(r["batches"]), int(r["packet_count"]), *(fmt(r[c].item()) for c in figures.CONGESTION_COLUMNS)])
    return Table(columns, rows, id="congestion")


MD_POINTS = 12


def render_markdown(report):
    a, b = report.sides
    s = a.summary
    blocks = [
        kit.Heading(["velmora: ", a.label, " vs ", b.label, " — scenario ", kit.Code(s["scenario"])], 3),
        kit.Para(
            f"duration {s['duration_us']} µs, tick {s['tick_us']} µs, seed {s['seed']}, "
            f"scale mode {s['scale_mode']}. p99 figures cover the last 512 samples of each metric."
        ),
    ]
    first = report.judged[0].judgement
    blocks.append(kit.Para(f"Meets its targets ({judge_.SHORT_DEFINITION}; here allow is {first.allow:g}):"))
    blocks.append(_meets_table(report))
    columns = [Column("metric", left=True), Column("unit", left=True), Column(a.label), Column(b.label), Column(f"{b.label} − {a.label}")]
    rows = []
    for r in report.verdict:
        better = Strong(r["better"]) if r["better"] in (a.label, b.label) else r["better"]
        change = f" ({fmt_rel(r['rel'])})" if fmt_rel(r["rel"]) else ""
        rows.append([r["key"], r["metric"].unit, fmt(r["a"]), fmt(r["b"]), f"{fmt(r['diff'])}{change}", better, r["rule"]])
    blocks.append(Table([*columns, Column("better", left=True), Column("rule", left=True)], rows))
    blocks.append(kit.Para(f"Ticks over each policy target ({report.targets_source}):"))
    rows = []
    for row in report.breaches:
        t = row["target"]
        cells = [f"{p['over']}/{p['ticks']} (peak {fmt(p['peak'])})" for p in row["sides"]]
        rows.append([t.key, f"{fmt(t.value)} {t.unit}", *cells])
    blocks.append(Table([Column("target", left=True), Column("value"), Column(a.label), Column(b.label)], rows))
    if report.offered is not None:
        points = report.offered.points_us
        at = ", ".join(str(p) for p in points[:MD_POINTS])
        more = f" and {len(points) - MD_POINTS} more" if len(points) > MD_POINTS else ""
        blocks.append(kit.Para(["Load schedule: points reached at ", at or "none", more, " µs; offered load drawn in ", kit.Code("report.html"), "."]))
    blocks.append(kit.Para("Scaling decisions: " + "; ".join(f"{side.label} {len(side.decisions)}" for side in report.sides) + "."))
    blocks += _fault_blocks(report)
    blocks.append(kit.Para(["Figures and the congestion breakdown are in ", kit.Code("report.html"), " beside this file."]))
    return kit.markdown(blocks)
