"""A plan's outputs: OUT/plan.json (the answer for programs), OUT/plan.md and
OUT/plan.html (the answer, then its proof, then a figure) and the figure as
OUT/plan.png, published together as the lab's reports are (plan.csv is the
driver's, written as runs come back). Also the answer as a DataFrame-backed
result for Python.
"""

import base64
import html
import io
import json
import os
from dataclasses import dataclass

from .. import judge as judge_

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


def report_lines(outcome):
    """plan.md's lines (the HTML page says the same)."""
    s = outcome.settings
    L = []
    if outcome.grid is not None:
        g = outcome.grid
        L += [f"# Capacity plan: the least-cost cluster that meets every target ({os.path.basename(s.scenario)})", ""]
        for d, a in outcome.answers.items():
            if a.index is None:
                L.append(f"- **{d}**: nothing in range meets the targets; at the upper end of every range it breaks: {', '.join(a.judgement.broken())}" + binds_text(outcome, a))
            else:
                L.append(f"- **{d}**: {_values_text(g, a.index)} (cost {_value(g.cost(a.index))})" + binds_text(outcome, a))
        full = g.size * len(outcome.designs) * max(1, len(outcome.survive))
        per_fault = f" × {len(outcome.survive)} fault(s)" if outcome.survive else ""
        L += ["", f"{outcome.runs:,} runs made ({outcome.ran:,} by this invocation); a full grid would take {full:,} ({g.size:,} points × {len(outcome.designs)} design(s){per_fault}).", ""]
        L += ["Prices: " + ", ".join(f"{a.key} {_value(a.price)}" for a in g.axes) + ". Ties of cost go to the smaller value of the first key, then of the next.", ""]
        L += [
            "Every varied key is assumed to be capacity: more of it never breaks a target that less of it met. "
            "Each run is checked against the others for a contradiction; one makes the search run the whole grid in order of cost.",
            "",
        ]
        L += _survive_lines(outcome)
        for w in outcome.warnings:
            L += [f"Warning: {w}", ""]
        L += ["## Proof", ""]
        for d, a in outcome.answers.items():
            L.append(f"### {d}")
            L.append("")
            if a.index is None:
                L += [f"The run at the upper end of every range ({_values_text(g, g.top())}) breaks {', '.join(a.judgement.broken())}; "
                      "with more of no key in range, no configuration meets the targets.", ""]
                L += _shares_table(a.judgement)
                continue
            L += [f"The answer's run meets every target; its margins (the allowance left, {_pct(s.allow)} of the judged ticks or requests):", ""]
            L += _shares_table(a.judgement)
            L += ["One step lower in each key:", "", "| key | value one step lower | breaks (binding target) |", "|---|---|---|"]
            for k, axis in enumerate(g.axes):
                low = a.lower.get(axis.key)
                if low is None:
                    L.append(f"| {axis.key} | (at the lower end of its range, {_value(axis.values[a.index[k]])}) | — |")
                else:
                    index, j = low
                    broken = ", ".join(f"{n} ({_pct(j.share(n))})" for n in j.broken()) or "nothing (see the warnings)"
                    if outcome.survive and j.broken():
                        broken += f" under {j.fault}"
                    L.append(f"| {axis.key} | {_value(axis.values[index[k]])} | {broken} |")
            L.append("")
    else:
        L += [f"# Capacity plan: headroom of {os.path.basename(s.scenario)}'s own topology", ""]
        for d, a in outcome.answers.items():
            if not a.multiplier:
                L.append(f"- **{d}**: breaks its targets even at 1/{int(1 / a.above) if a.above else '?'} of the load; multiplier 0")
            elif a.above is None:
                L.append(f"- **{d}**: meets its targets up to {a.multiplier:g}× the load, the most tried")
            else:
                first = a.judgement_above.broken()
                L.append(f"- **{d}**: multiplier {a.multiplier:.4g} (breaks at {a.above:.4g}: first {first[0] if first else '?'})" + binds_text(outcome, a))
        L += ["", f"{outcome.runs:,} runs made ({outcome.ran:,} by this invocation); tolerance {_pct(s.tolerance)}: the multiplier meets and one that much larger breaks.", ""]
        L += ["Every rate the runs draw from is multiplied: through the load schedule's scale, or a constant schedule without one.", ""]
        L += _survive_lines(outcome)
        L += ["## Runs", ""]
        names = judge_.names()
        if outcome.survive:
            L += ["| design | multiplier | fault | meets | " + " | ".join(names) + " |", "|---|---|---|---|" + "---|" * len(names)]
            for d, a in outcome.answers.items():
                for m, both in sorted(a.runs.items()):
                    for label, j in both.runs.items():
                        L.append(f"| {d} | {m:.6g} | {label} | {'yes' if j.meets else 'no'} | " + " | ".join(_pct(j.share(n)) for n in names) + " |")
        else:
            L += ["| design | multiplier | meets | " + " | ".join(names) + " |", "|---|---|---|" + "---|" * len(names)]
            for d, a in outcome.answers.items():
                for m, j in sorted(a.runs.items()):
                    L.append(f"| {d} | {m:.6g} | {'yes' if j.meets else 'no'} | " + " | ".join(_pct(j.share(n)) for n in names) + " |")
        L.append("")
    L += ["## What meets means", "", judge_.DEFINITION, f"Judged from {outcome.settle_us:,} µs of {outcome.duration_us:,} µs on; allow {_value(s.allow)}.", ""]
    L += [f"![figure]({FIGURE})", ""]
    return L


def binds_text(outcome, a):
    """"; binding fault X" after an answer (with nothing in range meeting,
    "; breaks under X"), or "" without faults to survive."""
    faults = binding_faults(outcome, a) if outcome.survive else []
    if not faults:
        return ""
    infeasible = outcome.grid is not None and a.index is None
    return f"; {'breaks under' if infeasible else 'binding fault'} {', '.join(faults)}"


def _survive_lines(outcome):
    if not outcome.survive:
        return []
    labels = ", ".join(f.label for f in outcome.survive)
    return [
        f"Faults survived: {labels}. Each configuration runs once under each, the fault striking at the settle time "
        f"({outcome.settle_us:,} µs) and lasting to the end of the run; it meets when it meets under every one. "
        "The shares below are the worst over those runs; plan.csv has each run's own.",
        "",
    ]


def _shares_table(j):
    rows = ["| target | share over | margin |", "|---|---|---|"]
    for n, margin in j.margins().items():
        rows.append(f"| {n} | {_pct(j.share(n))} | {_pct(margin)} |")
    return [*rows, ""]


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


def _html(lines, png):
    """The Markdown's content as a self-contained page (the figure inline)."""
    body = []
    table = []

    def flush_table():
        if table:
            body.append("<table>" + "".join("<tr>" + "".join(f"<td>{html.escape(c.strip())}</td>" for c in row.strip("|").split("|")) + "</tr>" for row in table if not set(row) <= set("|-")) + "</table>")
            table.clear()

    for line in lines:
        if line.startswith("|"):
            table.append(line)
            continue
        flush_table()
        if line.startswith("!["):
            body.append(f"<img alt='figure' src='data:image/png;base64,{base64.b64encode(png).decode()}'>")
        elif line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
            body.append(f"<h{level}>{html.escape(line.lstrip('# '))}</h{level}>")
        elif line.startswith("- "):
            body.append(f"<p>{html.escape(line[2:]).replace('**', '')}</p>")
        elif line:
            body.append(f"<p>{html.escape(line)}</p>")
    flush_table()
    style = "body{font-family:sans-serif;max-width:70em;margin:1em auto}table{border-collapse:collapse}td{border:1px solid #ccc;padding:2px 6px}img{max-width:100%}"
    return f"<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>velmora capacity plan</title><style>{style}</style></head><body>\n" + "\n".join(body) + "\n</body></html>\n"


def write_outputs(outcome, out_dir):
    """Publishes plan.json, plan.md, plan.html and plan.png together."""
    from ..io.publish import publish_set

    lines = report_lines(outcome)
    png = figure_png(outcome)
    files = [
        (os.path.join(out_dir, "plan.json"), json.dumps(answer_json(outcome), indent=2, ensure_ascii=False) + "\n"),
        (os.path.join(out_dir, "plan.md"), "\n".join(lines) + "\n"),
        (os.path.join(out_dir, "plan.html"), _html(lines, png)),
        (os.path.join(out_dir, FIGURE), png),
    ]
    outcome.written = publish_set(files)
    return outcome.written
