"""compare: the two designs side by side in one self-contained HTML page (and
optionally a Markdown summary for a pull-request comment)."""

import base64
import html
import math
import os
from dataclasses import dataclass

from . import figures, outputs
from .digest import add_congestion, read_side
from .publish import make_dir, publish_bytes, publish_text
from .run import is_finite, read_summary
from .runcheck import check_files, expected_ticks
from .scenario import read_scenario, resolve_scenario, targets_by_column, targets_from, write_design_scenario
from .schedule import has_schedule, offered_load, with_schedule_file_from
from .velmora import check_binary, run_design, run_in_process, velmora_binary

DESIGNS = ("pcs", "usm")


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


def side_labels(summaries, paths):
    systems = [s["system"] for s in summaries]
    if len(set(systems)) == len(systems):
        return systems
    names = [os.path.basename(os.path.normpath(p)) for p in paths]
    if len(set(names)) == len(names):
        return [f"{s} ({n})" for s, n in zip(systems, names)]
    return [f"{chr(65 + i)}: {s}" for i, s in enumerate(systems)]


# ---------------------------------------------------------------- verdict


def _better(metric, a, b, labels):
    if metric.better == outputs.NEUTRAL:
        return "—"
    if not (is_finite(a) and is_finite(b)):
        return "n/a"
    if a == b:
        return "tie"
    lower_wins = metric.better == outputs.LOWER
    return labels[0] if (a < b) == lower_wins else labels[1]


def verdict_rows(sides):
    labels = [s.label for s in sides]
    rows = []
    groups = ((outputs.SUMMARY_METRICS, None), (outputs.FINAL_TOPOLOGY, "final_topology"))
    for metrics, sub in groups:
        for m in metrics:
            a, b = (s.summary[sub][m.key] if sub else s.summary[m.key] for s in sides)
            diff = b - a if is_finite(a) and is_finite(b) else math.nan
            rel = diff / abs(a) if is_finite(diff) and a != 0 else math.nan
            rows.append(
                dict(
                    key=f"{sub}.{m.key}" if sub else m.key,
                    metric=m,
                    a=a,
                    b=b,
                    diff=diff,
                    rel=rel,
                    better=_better(m, a, b, labels),
                    rule=f"{m.better} is better ({m.why})" if m.better != outputs.NEUTRAL else m.why,
                )
            )
    return rows


def breach_rows(sides, targets):
    rows = []
    for t in targets:
        per_side = []
        for s in sides:
            p = s.peaks[t.column]
            per_side.append(dict(ticks=p.ticks, over=p.over, peak=p.peak, peak_at=p.at))
        rows.append(dict(target=t, sides=per_side))
    return rows


# ---------------------------------------------------------------- building


def build_report(side_dirs, targets, targets_source, offered=None):
    summaries = [read_summary(p) for p in side_dirs]
    for p in side_dirs:
        check_files(p)
    labels = side_labels(summaries, side_dirs)
    # The buckets are fixed before reading, from the ticks the summaries
    # promise; the timelines are held to that as they are read.
    n_ticks = max(expected_ticks(s) for s in summaries)
    ticks = figures.bucket_ticks(n_ticks)
    count_ticks = figures.bucket_ticks(n_ticks, figures.COUNT_POINTS)
    bucket_of = {c: count_ticks if stem == "admission" else ticks for stem, _, panels in figures.TIMELINE_FIGURES for c, _ in panels}
    limits = {t.column: t.value for t in targets}
    tick_us = max(1, max(int(s["tick_us"]) for s in summaries))
    sides = []
    for path, label, summary in zip(side_dirs, labels, summaries):
        side, tally = read_side(path, label, summary, bucket_of, limits)
        add_congestion(side, tally, ticks * tick_us)
        sides.append(side)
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
    return Report(
        sides=sides,
        verdict=verdict_rows(sides),
        targets=targets,
        targets_source=targets_source,
        breaches=breach_rows(sides, targets),
        classes=classes,
        figures=figs,
        ticks=ticks,
        offered=offered,
    )


def write_report(report, out_dir, markdown=False):
    make_dir(out_dir)
    for stem, _, png in report.figures:
        publish_bytes(os.path.join(out_dir, f"{stem}.png"), png)
    written = [publish_text(os.path.join(out_dir, "report.html"), render_html(report))]
    if markdown:
        written.append(publish_text(os.path.join(out_dir, "report.md"), render_markdown(report)))
    return written


def compare_scenario(scenario_path, out_dir, velmora=None, markdown=False):
    """Runs both designs on one scenario (same seed) into out_dir/pcs and
    out_dir/usm, then writes the report. The runs are made in this process
    by the velmora module, or by the program `velmora` when one is given."""
    # A copy runs from its run directory: its schedule file stays the one
    # beside the scenario.
    doc = with_schedule_file_from(read_scenario(scenario_path), os.path.dirname(os.path.abspath(scenario_path)))
    make_dir(out_dir)
    binary = velmora_binary(velmora) if velmora else None
    checker = check_binary(beside=binary) if velmora else None
    copies = []
    for design in DESIGNS:
        run_dir = os.path.join(out_dir, design)
        # The scenario's "system" would override the design asked for, so each
        # design runs its own copy, kept in its run directory.
        scenario_copy = os.path.join(run_dir, "scenario.json")
        write_design_scenario(doc, design, scenario_copy)
        if binary is not None:
            run_design(binary, design, scenario_copy, run_dir)
        else:
            run_in_process(design, scenario_copy, run_dir)
        copies.append(scenario_copy)
    # The targets of the copy the first design ran, as velmora resolves them.
    resolved = resolve_scenario(copies[0], checker)
    offered = offered_load(copies[0], checker, resolved) if has_schedule(resolved) else None
    report = build_report([os.path.dirname(c) for c in copies], targets_from(resolved), f"scenario {os.fspath(scenario_path)}", offered)
    return write_report(report, out_dir, markdown)


def compare_runs(run_a, run_b, out_dir, scenario_path=None, markdown=False):
    """Compares two existing run directories. Policy targets come from
    scenario_path, else from a scenario.json in the first run directory that
    has one, else from the defaults."""
    source, scenario, offered = "the defaults (no scenario found)", None, None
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
    resolved = resolve_scenario(scenario)
    if has_schedule(resolved):
        offered = offered_load(scenario, resolved=resolved)
    report = build_report([run_a, run_b], targets_from(resolved), source, offered)
    return write_report(report, out_dir, markdown)


# ---------------------------------------------------------------- rendering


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
    e = html.escape
    a, b = report.sides
    out = []
    w = out.append
    w("<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n")
    w(f"<title>velmora: {e(a.label)} vs {e(b.label)} ({e(a.summary['scenario'])})</title>\n")
    w(f"<style>{STYLE}</style>\n</head>\n<body>\n")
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

    w("<h2>Timelines</h2>\n")
    ticks = report.ticks
    if ticks > 1:
        w(
            f"<p class='note'>Downsampled for the page: each point covers {ticks} ticks; the line is the "
            "largest value in those ticks and the shaded band spans smallest to largest, so no spike is "
            "lost. Dotted vertical lines mark scaling decisions.</p>\n"
        )
    else:
        w("<p class='note'>One point per tick. Dotted vertical lines mark scaling decisions.</p>\n")
    if report.offered is not None:
        w(
            "<p class='note'>The scenario's load schedule moves the offered load: the first figure shows the "
            f"rates the ticks draw from; dash-dot vertical lines mark the {len(report.offered.points_us)} schedule "
            "points the run reaches, on every timeline.</p>\n"
        )
    for stem, title, png in report.figures:
        if stem in ("congestion", "congestion_time"):
            continue
        if stem == "topology":
            w("<h2>Topology and scaling decisions</h2>\n")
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
    return "".join(out)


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
    lines += ["", "Figures and the congestion breakdown are in `report.html` beside this file.", ""]
    return "\n".join(lines)
