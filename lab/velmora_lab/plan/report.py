"""A plan's outputs: OUT/plan.json (the answer for programs), OUT/plan.md and
OUT/plan.html (the answer, then its proof, then the figure; the page adds
interactive charts of the runs), both from the same blocks of the lab's
page kit, and the figure as OUT/plan.png, published together as the lab's
reports are (plan.csv is the driver's, written as runs come back). Also the
answer as a DataFrame-backed result for Python.
"""

import io
import json
import os
from dataclasses import dataclass

from .. import judge as judge_
from ..charts import interactive
from ..charts import page as kit
from ..charts.page import BREAK, Bullets, Charts, Code, Column, Heading, Image, Para, Span, Strong, Table

FIGURE = "plan.png"


# ---------------------------------------------------------------- the answer as data


def answer_json(outcome):
    """plan.json's object."""
    s = outcome.settings
    doc = {
        "mode": s.mode,
        "scenario": os.path.abspath(s.scenario),
        "definition": judge_.DEFINITION,
        "settle_us": outcome.settle_us,
        "allow": s.allow,
        "scale_mode": "none",
        "runs": outcome.runs,
        "designs": {},
    }
    if outcome.survive:
        doc["survive"] = [f.label for f in outcome.survive]
    if outcome.grid is not None:
        doc["grid_points"] = outcome.grid.size
        doc["full_grid_runs"] = outcome.grid.size * len(outcome.designs) * max(1, len(outcome.survive))
        doc["keys"] = {a.key: {"values": list(a.values), "price": a.price} for a in outcome.grid.axes}
    else:
        doc["tolerance"] = s.tolerance
    for design, a in outcome.answers.items():
        runs = sum(1 for r in outcome.rows if r["design"] == design)
        if outcome.grid is not None:
            doc["designs"][design] = _size_json(outcome.grid, a, runs)
        else:
            doc["designs"][design] = _headroom_json(a, runs)
        if outcome.survive:
            doc["designs"][design].update(_fault_json(outcome, a))
    return doc


def _fault_json(outcome, a):
    """Which fault binds, for a plan that survives faults."""
    if outcome.grid is None:
        j = a.judgement_above
        return {
            "binding_fault": j.fault if j is not None else None,
            "curve_faults": [{"multiplier": m, "binding_fault": jm.fault} for m, jm in sorted(a.runs.items())],
        }
    if a.index is None:
        return {"failing_fault": a.judgement.fault}
    return {
        "binding_fault": {key: low[1].fault if low else None for key, low in a.lower.items()},
        "tightest_fault": a.judgement.fault,
    }


def binding_faults(outcome, a):
    """The faults that bind an answer, each once, in the order given: those
    the runs one step lower break under (size), or the run just above
    (headroom)."""
    if outcome.grid is None:
        return [a.judgement_above.fault] if a.judgement_above is not None else []
    if a.index is None:
        return [a.judgement.fault]
    found = {low[1].fault for low in a.lower.values() if low and not low[1].meets}
    return [f.label for f in outcome.survive if f.label in found]


def _size_json(grid, a, runs):
    found = a.index is not None
    out = {"meets": found, "runs": runs, "monotone": a.monotone}
    if found:
        out["values"] = dict(zip((x.key for x in grid.axes), grid.values(a.index)))
        out["cost"] = grid.cost(a.index)
        out["binding"] = {key: (low[1].broken() or [None])[0] if low else None for key, low in a.lower.items()}
        out["margins"] = a.judgement.margins()
    else:
        out["values"] = None
        out["cost"] = None
        out["binding"] = None
        out["failing_at_upper_ends"] = a.judgement.broken()
    return out


def _headroom_json(a, runs):
    j = a.judgement_above
    return {
        "multiplier": a.multiplier,
        "meets": bool(a.multiplier),
        "above": a.above,
        "breaks_first": j.broken()[0] if j is not None and j.broken() else None,
        "runs": runs,
        "curve": [{"multiplier": m, **{n: jm.share(n) for n in judge_.names()}} for m, jm in sorted(a.runs.items())],
    }


@dataclass
class PlanResult:
    """A plan from Python: `answer` as plan.json has it, `runs` plan.csv as a
    DataFrame (one row per run), `curve` (headroom) the runs' shares over
    each target against the multiplier."""

    answer: dict
    runs: object
    outcome: object

    def values(self, design):
        return self.answer["designs"][design].get("values")

    def multiplier(self, design):
        return self.answer["designs"][design].get("multiplier")


def result_of(outcome):
    import pandas as pd

    return PlanResult(answer_json(outcome), pd.DataFrame(outcome.rows), outcome)


# ---------------------------------------------------------------- text


def _value(v):
    return f"{v:g}" if isinstance(v, float) else str(v)


def _pct(share):
    return f"{100 * share:.2f}%"


def _values_text(grid, index):
    return ", ".join(f"{a.key} = {_value(v)}" for a, v in zip(grid.axes, grid.values(index)))


def report_blocks(outcome, charts=()):
    """The report's blocks: plan.md's, and plan.html's with `charts` (after
    the proof) and the figure inlined."""
    s = outcome.settings
    B = []
    if outcome.grid is not None:
        g = outcome.grid
        B.append(Heading(f"Capacity plan: the least-cost cluster that meets every target ({os.path.basename(s.scenario)})", 1))
        items = []
        for d, a in outcome.answers.items():
            if a.index is None:
                items.append([Strong(d), f": nothing in range meets the targets; at the upper end of every range it breaks: {', '.join(a.judgement.broken())}" + binds_text(outcome, a)])
            else:
                items.append([Strong(d), f": {_values_text(g, a.index)} (cost {_value(g.cost(a.index))})" + binds_text(outcome, a)])
        B.append(Bullets(items))
        full = g.size * len(outcome.designs) * max(1, len(outcome.survive))
        per_fault = f" × {len(outcome.survive)} fault(s)" if outcome.survive else ""
        B.append(Para(f"{outcome.runs:,} runs made ({outcome.ran:,} by this invocation); a full grid would take {full:,} ({g.size:,} points × {len(outcome.designs)} design(s){per_fault})."))
        B.append(Para("Prices: " + ", ".join(f"{a.key} {_value(a.price)}" for a in g.axes) + ". Ties of cost go to the smaller value of the first key, then of the next."))
        B.append(
            Para(
                "Every varied key is assumed to be capacity: more of it never breaks a target that less of it met. "
                "Each run is checked against the others for a contradiction; one makes the search run the whole grid in order of cost."
            )
        )
        B += _survive_blocks(outcome)
        B += [Para(f"Warning: {w}") for w in outcome.warnings]
        B.append(Heading("Proof"))
        for d, a in outcome.answers.items():
            B.append(Heading(d, 3))
            if a.index is None:
                B.append(
                    Para(
                        f"The run at the upper end of every range ({_values_text(g, g.top())}) breaks {', '.join(a.judgement.broken())}; "
                        "with more of no key in range, no configuration meets the targets."
                    )
                )
                B.append(_shares_table(a.judgement))
                continue
            B.append(Para(f"The answer's run meets every target; its margins (the allowance left, {_pct(s.allow)} of the judged ticks or requests):"))
            B.append(_shares_table(a.judgement))
            B.append(Para("One step lower in each key:"))
            rows = []
            for k, axis in enumerate(g.axes):
                low = a.lower.get(axis.key)
                if low is None:
                    rows.append([axis.key, f"(at the lower end of its range, {_value(axis.values[a.index[k]])})", "—"])
                else:
                    index, j = low
                    broken = ", ".join(f"{n} ({_pct(j.share(n))})" for n in j.broken()) or "nothing (see the warnings)"
                    if outcome.survive and j.broken():
                        broken += f" under {j.fault}"
                    rows.append([axis.key, _value(axis.values[index[k]]), broken])
            B.append(Table([Column(h, left=True) for h in ("key", "value one step lower", "breaks (binding target)")], rows, id=f"lower-{d}"))
    else:
        B.append(Heading(f"Capacity plan: headroom of {os.path.basename(s.scenario)}'s own topology", 1))
        items = []
        for d, a in outcome.answers.items():
            if not a.multiplier:
                items.append([Strong(d), f": breaks its targets even at 1/{int(1 / a.above) if a.above else '?'} of the load; multiplier 0"])
            elif a.above is None:
                items.append([Strong(d), f": meets its targets up to {a.multiplier:g}× the load, the most tried"])
            else:
                first = a.judgement_above.broken()
                items.append([Strong(d), f": multiplier {a.multiplier:.4g} (breaks at {a.above:.4g}: first {first[0] if first else '?'})" + binds_text(outcome, a)])
        B.append(Bullets(items))
        B.append(Para(f"{outcome.runs:,} runs made ({outcome.ran:,} by this invocation); tolerance {_pct(s.tolerance)}: the multiplier meets and one that much larger breaks."))
        B.append(Para("Every rate the runs draw from is multiplied: through the load schedule's scale, or a constant schedule without one."))
        B += _survive_blocks(outcome)
        B.append(Heading("Runs"))
        names = judge_.names()
        columns = [Column("design", left=True), Column("multiplier", left=True)]
        columns += [Column("fault", left=True)] if outcome.survive else []
        columns += [Column("meets", left=True), *(Column(n, left=True) for n in names)]
        rows = []
        for d, a in outcome.answers.items():
            for m, run in sorted(a.runs.items()):
                for label, j in run.runs.items() if outcome.survive else [(None, run)]:
                    fault = [label] if outcome.survive else []
                    rows.append([d, f"{m:.6g}", *fault, _verdict(j.meets), *(_pct(j.share(n)) for n in names)])
        B.append(Table(columns, rows, id="runs"))
    B += charts
    B.append(Heading("What meets means"))
    B.append(Para([judge_.DEFINITION, BREAK, f"Judged from {outcome.settle_us:,} µs of {outcome.duration_us:,} µs on; allow {_value(s.allow)}."]))
    return B


def _verdict(meets):
    return Span("yes", "meets") if meets else Span("no", "breaks")


def binds_text(outcome, a):
    """"; binding fault X" after an answer (with nothing in range meeting,
    "; breaks under X"), or "" without faults to survive."""
    faults = binding_faults(outcome, a) if outcome.survive else []
    if not faults:
        return ""
    infeasible = outcome.grid is not None and a.index is None
    return f"; {'breaks under' if infeasible else 'binding fault'} {', '.join(faults)}"


def _survive_blocks(outcome):
    if not outcome.survive:
        return []
    labels = ", ".join(f.label for f in outcome.survive)
    return [
        Para(
            f"Faults survived: {labels}. Each configuration runs once under each, the fault striking at the settle time "
            f"({outcome.settle_us:,} µs) and lasting to the end of the run; it meets when it meets under every one. "
            "The shares below are the worst over those runs; plan.csv has each run's own."
        )
    ]


def _shares_table(j):
    rows = [[n, _pct(j.share(n)), _pct(margin)] for n, margin in j.margins().items()]
    return Table([Column(h, left=True) for h in ("target", "share over", "margin")], rows)


# ---------------------------------------------------------------- charts

MEETS_COLOR, BREAKS_COLOR, ANSWER_COLOR = "#2e7d32", "#c62828", "#f5c518"
MAX_VALUE_TICKS = 24  # a key with no more values than this has each marked on the axis
# One colour per judged name, the same on every chart.
NAME_COLORS = ("#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf")


def chart_blocks(outcome):
    """plan.html's interactive charts: for a size plan, cost against each
    varied key; for a headroom plan, each target's share over against the
    load multiplier."""
    if outcome.grid is not None:
        return _size_charts(outcome)
    return _headroom_charts(outcome)


def _judgement(row, allow):
    """A plan.csv row's verdict, as the plan judged it."""
    over = {c: int(row[f"over_{c}"]) for c in judge_.columns()}
    return judge_.Judgement(int(row["ticks"]), int(row["requests"]), int(row["rejected"]), over, allow)


def _configurations(outcome, design):
    """The configurations judged for one design: {values: (cost, meets,
    tooltip lines)}, one entry however many faults it ran under."""
    keys = [a.key for a in outcome.grid.axes]
    found = {}
    for row in outcome.rows:
        if row["design"] != design:
            continue
        values = tuple(float(row[k]) for k in keys)
        j = _judgement(row, outcome.settings.allow)
        verdict = "meets" if j.meets else "breaks " + ", ".join(f"{n} ({_pct(j.share(n))})" for n in j.broken())
        if outcome.survive:
            verdict = f"under {row['fault']}: {verdict}"
        cost, meets, lines = found.get(values, (float(row["cost"]), True, [*(f"{k} = {row[k]}" for k in keys), f"cost {_value(float(row['cost']))}"]))
        found[values] = (cost, meets and j.meets, [*lines, verdict])
    return found


def _size_charts(outcome):
    g = outcome.grid
    blocks = [
        Heading("Charts"),
        kit.note(
            "Every configuration the plan judged: its cost against each varied key, green where it meets every "
            "target, red where it breaks one"
            + (" (under any of the faults survived)" if outcome.survive else "")
            + ", the answer in gold with a dashed line at its value. Hover a point to read its configuration and "
            "verdict; drag to zoom, double-click to see every value. The charts of one key zoom together."
        ),
    ]
    for k, axis in enumerate(g.axes):
        charts = []
        for d in outcome.designs:
            a = outcome.answers[d]
            answer = tuple(float(v) for v in g.values(a.index)) if a.index is not None else None
            kinds = {"meets": ([], [], []), "breaks a target": ([], [], []), "answer": ([], [], [])}
            for values, (cost, meets, lines) in _configurations(outcome, d).items():
                kind = "answer" if values == answer else "meets" if meets else "breaks a target"
                xs, ys, tips = kinds[kind]
                xs.append(values[k])
                ys.append(cost)
                tips.append(lines)
            series = [
                interactive.Points("meets", MEETS_COLOR, *kinds["meets"]),
                interactive.Points("breaks a target", BREAKS_COLOR, *kinds["breaks a target"]),
                interactive.Points("answer", ANSWER_COLOR, *kinds["answer"], size=13, stroke="#000000"),
            ]
            marks = interactive.Marks()
            if answer is not None:
                marks.lines.append(interactive.Line(answer[k], "the answer's value", "#8a6d00", (5, 3)))
            charts.append(interactive.Chart(d, f"{d}: cost against {axis.key}", "cost", series, marks))
        ticks = axis.values if len(axis.values) <= MAX_VALUE_TICKS else None
        blocks += [Heading(["Cost against ", Code(axis.key)], 3), Charts([interactive.scatter_charts(f"key{k}", charts, axis.key, ticks)])]
    return blocks


def _headroom_charts(outcome):
    allow = outcome.settings.allow
    names = judge_.names()
    ms = sorted({m for d in outcome.designs for m in outcome.answers[d].runs})
    charts = []
    for d in outcome.designs:
        a = outcome.answers[d]
        # The designs' charts share the multipliers of every design; a line
        # joins its own across the others'.
        shares = {n: [100 * a.runs[m].share(n) if m in a.runs else None for m in ms] for n in names}
        shown = [n for n in names if any(shares[n])] or names
        series = [interactive.PointSeries(n, NAME_COLORS[names.index(n) % len(NAME_COLORS)], shares[n], joined=True) for n in shown]
        marks = interactive.Marks(targets=[interactive.Target(100 * allow, f"allowance {_pct(allow)}", always=True)])
        if a.multiplier:
            marks.lines.append(interactive.Line(a.multiplier, f"the answer, {a.multiplier:.4g}×", "#000000", (1, 0)))
        if a.above is not None:
            marks.lines.append(interactive.Line(a.above, f"breaks at {a.above:.4g}×", BREAKS_COLOR))
        ylabel = "share over (%)"
        charts.append(interactive.Chart(d, f"{d}: each target's share over against the load multiplier", ylabel, series, marks))
    worst = ", the worst over the faults survived" if outcome.survive else ""
    note = kit.note(
        "Each target's share over it (of the judged ticks; for rejected, of the judged requests) against the load "
        f"multiplier, on a logarithmic axis, at every multiplier the plan ran{worst}. The red dashed line is the "
        "allowance, the solid line the answer. Hover to read every share at a multiplier; drag to zoom, "
        "double-click to see every multiplier."
    )
    return [Heading("Charts"), note, Charts([interactive.value_charts("multiplier", charts, ms, "load multiplier", log=True)])]


# ---------------------------------------------------------------- figure


def figure_png(outcome):
    # A Figure of its own, not pyplot: a plan run from a notebook leaves the
    # notebook's backend and figures as they were.
    from matplotlib.figure import Figure

    if outcome.grid is not None:
        axes_n = len(outcome.grid.axes)
        fig = Figure(figsize=(max(4 * axes_n, 7), 3.2 * len(outcome.designs)))
        axes = fig.subplots(len(outcome.designs), axes_n, squeeze=False)
        for r, d in enumerate(outcome.designs):
            rows = _points((x for x in outcome.rows if x["design"] == d), [a.key for a in outcome.grid.axes])
            a = outcome.answers[d]
            for c, axis in enumerate(outcome.grid.axes):
                ax = axes[r][c]
                for meets, color, label in (("yes", "tab:green", "meets"), ("no", "tab:red", "breaks a target")):
                    pts = [(float(x[axis.key]), float(x["cost"])) for x in rows if x["meets"] == meets]
                    if pts:
                        ax.scatter(*zip(*pts), c=color, s=18, label=label)
                if a.index is not None:
                    ax.scatter([outcome.grid.values(a.index)[c]], [outcome.grid.cost(a.index)], marker="*", s=180, c="gold", edgecolors="black", label="answer", zorder=3)
                    ax.axvspan(outcome.grid.values(a.index)[c], axis.values[-1], color="tab:green", alpha=0.06)
                ax.set_xlabel(axis.key)
                ax.set_ylabel("cost")
                ax.set_title(d, fontsize=9)
                if r == 0 and c == 0:
                    ax.legend(fontsize=7)
        fig.suptitle("Cost of the runs made against each varied key (shaded: at least the answer's value)", fontsize=10)
    else:
        fig = Figure(figsize=(6 * len(outcome.designs), 3.6))
        axes = fig.subplots(1, len(outcome.designs), squeeze=False)
        for c, d in enumerate(outcome.designs):
            ax = axes[0][c]
            a = outcome.answers[d]
            ms = sorted(a.runs)
            for n in judge_.names():
                ys = [a.runs[m].share(n) for m in ms]
                if any(ys):
                    ax.plot(ms, ys, marker="o", ms=3, label=n)
            ax.axhline(outcome.settings.allow, color="red", ls="--", lw=1, label="allow")
            if a.multiplier:
                ax.axvline(a.multiplier, color="black", lw=1, label="multiplier")
            ax.set_xscale("log")
            ax.set_xlabel("load multiplier")
            ax.set_ylabel("share over (ticks; requests for rejected)")
            ax.set_title(d, fontsize=9)
            ax.legend(fontsize=7)
        fig.suptitle("Headroom: each target's share over against the load multiplier", fontsize=10)
    fig.tight_layout()
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=90)
    return buf.getvalue()


def _points(rows, keys):
    """plan.csv's rows of one design, one per configuration (the values of
    `keys`): with faults to survive, a configuration's runs (one per fault)
    as one that meets when every run does."""
    points = {}
    for row in rows:
        key = tuple(row[k] for k in keys)
        seen = points.setdefault(key, dict(row))
        if row["meets"] != "yes":
            seen["meets"] = "no"
    return list(points.values())


def write_outputs(outcome, out_dir):
    """Publishes plan.json, plan.md, plan.html and plan.png together."""
    from ..io.publish import publish_set

    png = figure_png(outcome)
    figure = Image(png, "figure", id="figure", file=FIGURE)
    blocks = report_blocks(outcome)
    title = f"velmora capacity plan: {os.path.basename(outcome.settings.scenario)}"
    page = kit.html_text(title, [*report_blocks(outcome, chart_blocks(outcome)), figure], charts=True)
    files = [
        (os.path.join(out_dir, "plan.json"), json.dumps(answer_json(outcome), indent=2, ensure_ascii=False) + "\n"),
        # A blank line at the end, as plan.md has always had.
        (os.path.join(out_dir, "plan.md"), kit.markdown([*blocks, figure]) + "\n"),
        (os.path.join(out_dir, "plan.html"), page),
        (os.path.join(out_dir, FIGURE), png),
    ]
    outcome.written = publish_set(files)
    return outcome.written
