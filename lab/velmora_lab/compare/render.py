"""The report's page and summary: one self-contained HTML page (figures
inlined as PNG data) and a Markdown summary short enough for a pull-request
comment."""

import base64
import html
import math

from ..charts import interactive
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


STYLE = """
body { font: 14px/1.45 system-ui, sans-serif; color: #222; margin: 24px auto; max-width: 1140px; padding: 0 16px; }
h1 { font-size: 22px; margin-bottom: 4px; } h2 { font-size: 18px; margin-top: 32px; border-bottom: 1px solid #ddd; }
table { border-collapse: collapse; margin: 8px 0 16px; font-size: 13px; }
th, td { border: 1px solid #ddd; padding: 3px 8px; text-align: right; vertical-align: top; }
th { background: #f4f4f4; } td.l, th.l { text-align: left; }
tr.win-a td.better { background: #e3edf9; } tr.win-b td.better { background: #fdebd9; }
td.better { font-weight: 600; text-align: left; }
.note { color: #555; font-size: 13px; }
img { width: 100%; max-width: 1100px; border: 1px solid #eee; margin: 6px 0 18px; }
.a { color: #1f63b4; font-weight: 600; } .b { color: #e8760a; font-weight: 600; }
"""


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
    for part in _html_parts(report):
        if isinstance(part, str):
            yield part
        else:
            yield from part


def _html_parts(report):
    """The page as texts and iterables of texts."""
    e = html.escape
    a, b = report.sides
    out = []
    w = out.append
    w("<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n")
    w(f"<title>velmora: {e(a.label)} vs {e(b.label)} ({e(a.summary['scenario'])})</title>\n")
    w(f"<style>{STYLE}</style>\n")
    w(interactive.page_head())
    w("</head>\n<body>\n")
    w(f"<h1>velmora: <span class='a'>{e(a.label)}</span> vs <span class='b'>{e(b.label)}</span></h1>\n")
    wins = {a.label: 0, b.label: 0, "tie": 0}
    for r in report.verdict:
        if r["better"] in wins:
            wins[r["better"]] += 1
    w(
        f"<p>Scenario <b>{e(a.summary['scenario'])}</b>. "
        f"<span class='a'>{e(a.label)}</span> is better on {wins[a.label]} metrics, "
        f"<span class='b'>{e(b.label)}</span> on {wins[b.label]}, {wins['tie']} tied "
        f"(metrics without a better direction not counted).</p>\n"
    )

    w("<h2>Runs</h2>\n<table id='runs'><tr><th class='l'>field</th>")
    for s in report.sides:
        w(f"<th class='l'>{e(s.label)}</th>")
    w("</tr>\n")
    w("<tr><td class='l'>directory</td>" + "".join(f"<td class='l'>{e(s.path)}</td>" for s in report.sides) + "</tr>\n")
    for k in outputs.IDENTITY_KEYS:
        w(f"<tr><td class='l'>{k}</td>" + "".join(f"<td class='l'>{e(fmt(s.summary[k]))}</td>" for s in report.sides))
        w("</tr>\n")
    w("</table>\n")

    w("<h2>Verdict</h2>\n")
    w(
        "<p class='note'>Every summary.json metric. The p99 figures cover the last 512 samples of each "
        "metric, so they describe the end of the run. Difference is "
        f"{e(b.label)} − {e(a.label)}.</p>\n"
    )
    w("<table id='verdict'><tr><th class='l'>metric</th><th class='l'>unit</th>")
    w(f"<th>{e(a.label)}</th><th>{e(b.label)}</th><th>difference</th><th>change</th>")
    w("<th class='l'>better</th><th class='l'>rule</th></tr>\n")
    for r in report.verdict:
        cls = "win-a" if r["better"] == a.label else "win-b" if r["better"] == b.label else ""
        w(f"<tr class='{cls}' data-key='{e(r['key'])}'>")
        w(f"<td class='l'>{e(r['key'])}</td><td class='l'>{e(r['metric'].unit)}</td>")
        for name in ("a", "b", "diff"):
            w(f"<td class='{name}' data-value='{exact(r[name])}'>{e(fmt(r[name]))}</td>")
        w(f"<td>{fmt_rel(r['rel'])}</td>")
        w(f"<td class='better'>{e(r['better'])}</td><td class='l'>{e(r['rule'])}</td></tr>\n")
    w("</table>\n")

    w("<h2>Policy targets</h2>\n")
    w(f"<p class='note'>Targets from {e(report.targets_source)}; drawn as red dashed lines on the timelines. ")
    w("A tick is over a target when its value is greater.</p>\n")
    w("<table id='targets'><tr><th class='l'>target</th><th class='l'>column</th><th>value</th>")
    for s in report.sides:
        w(f"<th>{e(s.label)}: ticks over</th><th>{e(s.label)}: peak</th>")
    w("</tr>\n")
    for row in report.breaches:
        t = row["target"]
        w(f"<tr><td class='l'>{e(t.key)}</td><td class='l'>{e(t.column)}</td><td>{e(fmt(t.value))} {e(t.unit)}</td>")
        for p in row["sides"]:
            share = f" ({100 * p['over'] / p['ticks']:.1f}%)" if p["ticks"] else ""
            at = f" at {p['peak_at']} µs" if p["peak_at"] is not None else ""
            w(f"<td>{p['over']} of {p['ticks']}{share}</td><td>{e(fmt(p['peak']))}{at}</td>")
        w("</tr>\n")
    w("</table>\n")
    w(faults.render_html(report))

    w("<h2>Timelines</h2>\n")
    w(
        "<p class='note'>Drag across a chart to zoom in, shift-drag to pan, double-click to see the whole run; "
        "hover to read both runs' values, click a run in the legend to hide it. The timelines zoom together. "
        "Zoomed out, each point covers a bucket of ticks: the line is the largest value in it and the shaded "
        "band spans smallest to largest, so no spike is lost; zoomed in far enough, every tick is drawn. "
        "Dotted vertical lines mark scaling decisions.</p>\n"
    )
    if report.offered is not None:
        w(
            "<p class='note'>The scenario's load schedule moves the offered load: the first figure shows the "
            f"rates the ticks draw from; dash-dot vertical lines mark the {len(report.offered.points_us)} schedule "
            "points the run reaches, on every timeline.</p>\n"
        )
    timeline_stems = {stem for stem, _, _ in figures.TIMELINE_FIGURES}
    for stem, title, png in report.figures:
        if stem == "offered_load":
            w(_img(stem, title, png))
    w(interactive.timeline_chart_parts("timeline", report.charts, *report.axis))
    for stem, title, png in report.figures:
        if stem in ("congestion", "congestion_time", "offered_load") or stem in timeline_stems:
            continue
        if stem == "topology":
            # Drawn interactive, zooming with the timelines; the PNG stays a file.
            w("<h2>Topology and scaling decisions</h2>\n")
            w(interactive.timeline_chart_parts("timeline", report.topology_charts, *report.axis))
            continue
        w(_img(stem, title, png))
    w(_decisions_html(report))

    w("<h2>Fabric congestion per traffic class</h2>\n")
    w(
        "<p class='note'>Run totals from rdma_packets.csv. A tick's PFC pause is counted once for "
        "every batch of that tick.</p>\n"
    )
    w("<table id='congestion'><tr><th class='l'>traffic class</th><th class='l'>run</th><th>batches</th>")
    w("<th>packets</th>" + "".join(f"<th>{c} ({e(outputs.unit('rdma_packets', c))})</th>" for c in figures.CONGESTION_COLUMNS))
    w("</tr>\n")
    for cls in report.classes:
        for s in report.sides:
            if cls not in s.congestion.index:
                continue
            r = s.congestion.loc[cls]
            w(f"<tr><td class='l'>{e(cls)}</td><td class='l'>{e(s.label)}</td>")
            w(f"<td>{int(r['batches'])}</td><td>{int(r['packet_count'])}</td>")
            for c in figures.CONGESTION_COLUMNS:
                w(f"<td>{e(fmt(r[c].item()))}</td>")
            w("</tr>\n")
    w("</table>\n")
    for stem, title, png in report.figures:
        if stem in ("congestion", "congestion_time"):
            w(_img(stem, title, png))
    w("</body>\n</html>\n")
    return out


def _img(stem, title, png):
    data = base64.b64encode(png).decode("ascii")
    return f"<img id='fig-{stem}' alt='{html.escape(title)}' src='data:image/png;base64,{data}'>\n"


MAX_DECISION_ROWS = 200


def _decisions_html(report):
    e = html.escape
    rows = []
    for s in report.sides:
        for r in s.decisions.itertuples(index=False):
            rows.append((int(r.time_us), s.label, r.action, r.dimension, r.reason, r.before, r.after))
    rows.sort(key=lambda r: r[0])
    out = [f"<p>{len(rows)} scaling decisions in all"]
    out.append(
        "; counts by dimension: "
        + "; ".join(
            f"{e(s.label)}: " + (", ".join(f"{d} {n}" for d, n in s.decisions["dimension"].astype(str).value_counts().sort_index().items()) or "none")
            for s in report.sides
        )
        + ".</p>\n"
    )
    if not rows:
        return "".join(out)
    if len(rows) > MAX_DECISION_ROWS:
        out.append(f"<p class='note'>The first {MAX_DECISION_ROWS} are listed; scaling_decisions.csv of each run holds all.</p>\n")
    out.append("<table id='decisions'><tr><th>time (µs)</th><th class='l'>run</th><th class='l'>action</th>")
    out.append("<th class='l'>dimension</th><th class='l'>reason</th><th class='l'>before → after</th></tr>\n")
    for t, label, action, dim, reason, before, after in rows[:MAX_DECISION_ROWS]:
        out.append(
            f"<tr><td>{t}</td><td class='l'>{e(label)}</td><td class='l'>{e(str(action))}</td>"
            f"<td class='l'>{e(str(dim))}</td><td class='l'>{e(reason)}</td>"
            f"<td class='l'>{e(before)} → {e(after)}</td></tr>\n"
        )
    out.append("</table>\n")
    return "".join(out)


MD_POINTS = 12


def _md(text):
    return str(text).replace("|", "\\|").replace("\n", " ")


def render_markdown(report):
    a, b = report.sides
    lines = [
        f"### velmora: {_md(a.label)} vs {_md(b.label)} — scenario `{_md(a.summary['scenario'])}`",
        "",
        f"duration {a.summary['duration_us']} µs, tick {a.summary['tick_us']} µs, seed {a.summary['seed']}, "
        f"scale mode {_md(a.summary['scale_mode'])}. p99 figures cover the last 512 samples of each metric.",
        "",
        f"| metric | unit | {_md(a.label)} | {_md(b.label)} | {_md(b.label)} − {_md(a.label)} | better | rule |",
        "|---|---|---:|---:|---:|---|---|",
    ]
    for r in report.verdict:
        better = f"**{_md(r['better'])}**" if r["better"] in (a.label, b.label) else _md(r["better"])
        change = f" ({fmt_rel(r['rel'])})" if fmt_rel(r["rel"]) else ""
        lines.append(
            f"| {_md(r['key'])} | {_md(r['metric'].unit)} | {fmt(r['a'])} | {fmt(r['b'])} | "
            f"{fmt(r['diff'])}{change} | {better} | {_md(r['rule'])} |"
        )
    lines += [
        "",
        f"Ticks over each policy target ({_md(report.targets_source)}):",
        "",
        f"| target | value | {_md(a.label)} | {_md(b.label)} |",
        "|---|---:|---:|---:|",
    ]
    for row in report.breaches:
        t = row["target"]
        cells = [f"{p['over']}/{p['ticks']} (peak {fmt(p['peak'])})" for p in row["sides"]]
        lines.append(f"| {_md(t.key)} | {fmt(t.value)} {_md(t.unit)} | {cells[0]} | {cells[1]} |")
    if report.offered is not None:
        at = ", ".join(str(p) for p in report.offered.points_us[:MD_POINTS])
        more = f" and {len(report.offered.points_us) - MD_POINTS} more" if len(report.offered.points_us) > MD_POINTS else ""
        lines += ["", f"Load schedule: points reached at {at or 'none'}{more} µs; offered load drawn in `report.html`."]
    lines += ["", "Scaling decisions: " + "; ".join(f"{_md(s.label)} {len(s.decisions)}" for s in report.sides) + "."]
    lines += [faults.render_markdown(report)] if faults.table_rows(report) else []
    lines += ["", "Figures and the congestion breakdown are in `report.html` beside this file.", ""]
    return "\n".join(lines)
