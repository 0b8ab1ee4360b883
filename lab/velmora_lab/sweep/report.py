"""A sweep's results: DIR/results.csv (one row per run), one figure per varied
parameter (every summary metric against it, one line per design, the spread
over seeds as a band, the policy target where the metric has one),
DIR/report.md with the crossing points (the values of each varied key at
which each design meets its targets in every seed, by the one judge) and
DIR/report.html, the same from the same blocks
of the page kit with interactive charts and the figures inlined."""

import json
import math
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from matplotlib.ticker import MaxNLocator, NullLocator  # noqa: E402

from .. import core as core_  # noqa: E402
from .. import judge as judge_  # noqa: E402
from ..charts import interactive  # noqa: E402
from ..charts import page as kit  # noqa: E402
from ..charts.page import Bullets, Charts, Code, Column, Heading, Image, Para, Strong, Table  # noqa: E402
from ..compare.figures import COLORS, TARGET_COLOR, png_bytes  # noqa: E402
from ..io import outputs  # noqa: E402
from ..io.publish import make_dir, publish, publish_bytes, publish_text  # noqa: E402
from ..scenario.targets import policy_targets  # noqa: E402
from .expand import value_key  # noqa: E402
from .results import MEETS, METRICS, RESULTS_FILE, TOPOLOGY  # noqa: E402
from .task import scenario_for  # noqa: E402

PLOTS_DIR = "plots"
INTEGER_METRICS = {m.key for m in outputs.SUMMARY_METRICS if m.kind == "int"} | {
    f"final_topology.{m.key}" for m in outputs.FINAL_TOPOLOGY if m.kind == "int"
}
UNITS = {m.key: m.unit for m in outputs.SUMMARY_METRICS} | {
    f"final_topology.{m.key}": m.unit for m in outputs.FINAL_TOPOLOGY
}
# Other parameters are drawn as separate lines up to this many combinations;
# past it their spread joins the band.
MAX_LINE_GROUPS = 4
MAX_VALUE_TICKS = 12
LINESTYLES = ("-", "--", ":", "-.")
DASHES = ((), (6, 3), (2, 3), (6, 3, 2, 3))  # the same, in px on and off for the page's charts
MARKERS = ("o", "s", "^", "D")


# ---------------------------------------------------------------- table


def results_table(sweep, out_dir):
    """results.csv as a table: the last row of each run of this sweep (a run
    that failed and ran again has a row for each time), in the order they
    came."""
    table = _last_rows(sweep, pd.read_csv(os.path.join(out_dir, RESULTS_FILE), keep_default_na=False, na_values=[""], low_memory=False, float_precision="round_trip"))
    table["exit_code"] = table["exit_code"].astype("Int64")
    table["error"] = table["error"].fillna("").astype(str)
    return table


def results_text(sweep, out_dir):
    """The rows of results_table as the text results.csv holds them, for
    writing it again: a value read as a number and written back could
    change (a whole number in a column with gaps would gain ".0")."""
    return _last_rows(sweep, pd.read_csv(os.path.join(out_dir, RESULTS_FILE), dtype=str, keep_default_na=False, low_memory=False))


def _last_rows(sweep, table):
    names = {run.name for run in sweep.runs()}
    return table[table["run"].isin(names)].drop_duplicates("run", keep="last").reset_index(drop=True)


def metric_targets():
    """{summary metric: the policy target bounding it}, in the summary's
    order."""
    bounded = {t.metric: t for t in core_.targets() if t.policy and t.metric}
    return {m.key: bounded[m.key] for m in outputs.SUMMARY_METRICS if m.key in bounded}


def targets_table(sweep, table):
    """Per row, the policy target of each summary metric that has one, as
    the velmora module resolves it: once for each combination of the varied keys
    that can change a target (once for the whole sweep when none does)."""
    target_paths = [t.key for t in core_.targets()]
    core = core_.InProcess()
    relevant = [
        (i, p) for i, p in enumerate(sweep.params)
        if any(t == p.path or t.startswith(p.path + ".") or p.path.startswith(t + ".") for t in target_paths)
    ]
    resolved, rows = {}, []
    first = next(sweep.iter_points())
    by_key = {}
    for point in sweep.iter_points() if relevant else [first]:
        key = tuple(value_key(point[i], p.kind) for i, p in relevant)
        by_key.setdefault(key, point)
    for key, point in by_key.items():
        doc = scenario_for(sweep.base, sweep.paths, point, sweep.seeds[0], sweep.designs[0])
        by_column = {t.column: t for t in policy_targets(doc, core) if t.policy}
        resolved[key] = {m: by_column[t.column].value for m, t in metric_targets().items() if t.column in by_column}
    if not relevant:
        # (A frame of no columns has no rows to iterate.)
        return pd.DataFrame([resolved[()]] * len(table), index=table.index)
    for values in table[[p.path for _, p in relevant]].itertuples(index=False, name=None):
        rows.append(resolved.get(tuple(value_key(v, p.kind) for v, (_, p) in zip(values, relevant)), {}))
    return pd.DataFrame(rows, index=table.index)


def target_labels():
    return {m: t.key for m, t in metric_targets().items()}


# ---------------------------------------------------------------- grouping


def _numeric(series):
    return all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in series)


def other_params(table, param, params):
    """The other varied parameters that do not follow from `param` (in a zip
    every parameter follows from each other one)."""
    others = []
    for q in params:
        if q == param:
            continue
        if table.groupby(param, sort=False)[q].nunique().max() > 1:
            others.append(q)
    return others


def _key(value):
    """A value as a comparable key: 500 and 500.0 are one value (a pandas
    column of ints and floats holds floats)."""
    if isinstance(value, (int, float, np.number)) and not isinstance(value, (bool, np.bool_)):
        return repr(float(value))
    return json.dumps(value)


def combos_of(sweep, table, others):
    """The combinations of the other parameters' values the table holds, in
    the sweep's order of those values (ascending for numbers), not in the
    order the runs ended: a report says the same whichever ran first."""
    if not others:
        return [None]
    ranks = [{_key(v): i for i, v in enumerate(value_order(sweep, q))} for q in others]
    combos = table[others].drop_duplicates().itertuples(index=False, name=None)
    return sorted(combos, key=lambda combo: [rank.get(_key(v), len(rank)) for rank, v in zip(ranks, combo)])


def line_groups(sweep, table, others):
    """The combinations of the other parameters drawn as their own lines, or
    [None] when there are too many (their spread then joins the band)."""
    combos = combos_of(sweep, table, others)
    return combos if len(combos) <= MAX_LINE_GROUPS else [None]


def _select(table, others, combo):
    if combo is None:
        return table
    mask = np.ones(len(table), dtype=bool)
    for q, v in zip(others, combo):
        mask &= table[q].map(_key) == _key(v)
    return table[mask]


def value_text(v):
    """A parameter value as the report prints it: 32000.0 reads 32000."""
    if isinstance(v, float) and v.is_integer() and abs(v) < 1e15:
        return str(int(v))
    return str(v)


def _combo_text(others, combo):
    return ", ".join(f"{q}={value_text(v)}" for q, v in zip(others, combo)) if combo else ""


def curve(subset, param, metric, order):
    """x, mean, min and max of a metric over the seeds at each value."""
    xs, mean, lo, hi = [], [], [], []
    for x in order:
        values = subset.loc[subset[param].map(_key) == _key(x), metric].astype(float).dropna()
        if len(values) == 0:
            continue
        xs.append(x)
        mean.append(values.mean())
        lo.append(values.min())
        hi.append(values.max())
    return xs, np.array(mean), np.array(lo), np.array(hi)


def plotted(sweep):
    """The parameters that take more than one value: a key given one value
    is a fixed value of the scenario, with no curve to draw."""
    return [p.path for p in sweep.params if len({_key(v) for v in p.values}) > 1]


def value_order(sweep, param):
    for p in sweep.params:
        if p.path == param:
            values = list(dict.fromkeys(p.values))
            if _numeric(values):
                return sorted(values)
            return values
    return []


# ---------------------------------------------------------------- plots


def _log_x(sweep, param, order):
    p = next(p for p in sweep.params if p.path == param)
    if not _numeric(order) or not order or min(order) <= 0:
        return False
    return p.scale == "geometric" or (len(order) > 2 and max(order) / min(order) >= 20)


def parameter_figure(sweep, table, targets, labels, param, metrics, title):
    ok = table[table["status"] == "ok"]
    order = value_order(sweep, param)
    numeric = _numeric(order)
    others = other_params(table, param, [p.path for p in sweep.params])
    groups = line_groups(sweep, ok, others)
    ncols = 3
    nrows = math.ceil(len(metrics) / ncols)
    fig, axes = plt.subplots(nrows, ncols, figsize=(14, 3.1 * nrows), squeeze=False)
    position = {_key(v): i for i, v in enumerate(order)}
    for ax, metric in zip(axes.flat, metrics):
        for d, design in enumerate(sweep.designs):
            mine = ok[ok["design"] == design]
            for g, combo in enumerate(groups):
                subset = _select(mine, others, combo)
                xs, mean, lo, hi = curve(subset, param, metric, order)
                if not xs:
                    continue
                x = np.array(xs, dtype=float) if numeric else np.array([position[_key(v)] for v in xs])
                label = design + (f" ({_combo_text(others, combo)})" if combo else "")
                ax.fill_between(x, lo, hi, color=COLORS[d % len(COLORS)], alpha=0.15, lw=0)
                ax.plot(
                    x, mean, color=COLORS[d % len(COLORS)], ls=LINESTYLES[g % 4], marker=MARKERS[g % 4], ms=3.5, lw=1.3, label=label
                )
        heading = metric
        if metric in targets.columns:
            _draw_target(ax, table, targets, param, metric, order, numeric, position)
            constant = targets[metric].nunique() == 1
            name = labels.get(metric, "").removeprefix("policy.")
            heading += f" (target {name}" + (f" = {targets[metric].iloc[0]:g})" if constant else ")")
        ax.set_title(heading, fontsize=8.5, loc="left")
        if metric in INTEGER_METRICS:
            ax.yaxis.set_major_locator(MaxNLocator(integer=True))
            lo, hi = ax.get_ylim()
            if hi - lo < 2:
                # A count that does not change: the integers around it.
                mid = round((lo + hi) / 2)
                ax.set_ylim(mid - 1.5, mid + 1.5)
        unit = UNITS.get(metric, "")
        if unit:
            ax.set_ylabel(unit, fontsize=8)
        ax.tick_params(labelsize=8)
        if numeric and _log_x(sweep, param, order):
            ax.set_xscale("log")
        if numeric and len(order) <= MAX_VALUE_TICKS:
            # The swept values themselves as the ticks.
            ax.set_xticks([float(v) for v in order])
            ax.set_xticklabels([value_text(v) for v in order], fontsize=8, rotation=30 if len(order) > 6 else 0)
            ax.xaxis.set_minor_locator(NullLocator())
        if not numeric:
            ax.set_xticks(range(len(order)))
            ax.set_xticklabels([str(v) for v in order], fontsize=8)
        ax.grid(alpha=0.3)
    for ax in list(axes.flat)[len(metrics) :]:
        ax.axis("off")
    handles, names = [], []
    for ax in axes.flat:
        for h, n in zip(*ax.get_legend_handles_labels()):
            if n not in names:
                handles.append(h)
                names.append(n)
    seeds = len(sweep.seeds)
    band = "min–max over " + (f"{seeds} seeds" if seeds > 1 else "the seed")
    if others and groups == [None]:
        band += " and " + ", ".join(others)
    fig.suptitle(f"{title} against {param} (line: mean; band: {band})", fontsize=11, x=0.01, ha="left")
    for ax in axes[-1]:
        ax.set_xlabel(param, fontsize=8)
    # Fixed margins: tight_layout measures every tick label and takes seconds
    # a figure.
    height = 3.1 * nrows
    fig.subplots_adjust(left=0.06, right=0.985, top=1 - 0.8 / height, bottom=1.0 / height, hspace=0.5, wspace=0.22)
    fig.legend(handles, names, loc="lower center", fontsize=8, ncol=min(5, max(1, len(names))), frameon=False)
    return png_bytes(fig)


def _draw_target(ax, table, targets, param, metric, order, numeric, position):
    values = targets[metric]
    label = "policy target"
    if values.nunique() == 1:
        ax.axhline(values.iloc[0], color=TARGET_COLOR, ls="--", lw=1.1, label=label)
        return
    # The target itself varies with the runs: drawn where it follows the parameter.
    per_x = pd.DataFrame({"x": table[param].map(_key), "t": values})
    if per_x.groupby("x")["t"].nunique().max() == 1:
        first = per_x.groupby("x")["t"].first()
        xs = [v for v in order if _key(v) in first.index]
        x = np.array(xs, dtype=float) if numeric else np.array([position[_key(v)] for v in xs])
        ax.plot(x, [first[_key(v)] for v in xs], color=TARGET_COLOR, ls="--", lw=1.1, label=label)


# ---------------------------------------------------------------- crossings


def judgements(table, allow):
    """A Judgement for each complete run of results.csv, by the one judge,
    from its counts (None for a run that did not complete)."""
    over = judge_.columns()
    out = []
    for r in table.to_dict("records"):
        if r.get("status") != "ok" or pd.isna(r.get("ticks")):
            out.append(None)
            continue
        counts = {"ticks": r["ticks"], "requests": r["requests"], "rejected": r["rejected"], "over": {c: r[f"over_{c}"] for c in over if not pd.isna(r[f"over_{c}"])}}
        out.append(judge_.Judgement.of(counts, allow))
    return pd.Series(out, index=table.index, dtype=object)


def with_meets(table, allow):
    """The table with its `meets` column judged again with `allow` from each
    run's counts: a sweep resumed with another --allow says what this one
    allows."""
    table = table.copy()
    judged = judgements(table, allow)
    table[MEETS] = [("yes" if j.meets else "no") if j is not None else "" for j in judged]
    return table


def crossings(sweep, table, allow):
    """Per varied numeric parameter, other-parameter combination and design:
    the values at which the design meets its targets in every seed (the
    `meets` column), the least and the most of them, and what breaks one
    value past each end."""
    judged = judgements(table, allow)
    rows = []
    params = [p.path for p in sweep.params]
    for param in plotted(sweep):
        order = value_order(sweep, param)
        if not _numeric(order):
            continue
        others = other_params(table, param, params)
        for combo in combos_of(sweep, table, others):
            cells = {}
            for design in sweep.designs:
                subset = _select(table[table["design"] == design], others, combo)
                cells[design] = _meeting(subset, judged, param, order, len(sweep.seeds))
            rows.append(dict(param=param, others=_combo_text(others, combo), cells=cells))
    return rows


def _meeting(subset, judged, param, order, seeds):
    """A crossing cell: each value of the parameter (ascending) with whether
    every seed's run meets there, and the targets broken where one does not
    (each with its largest share over, in the most broken first)."""
    points = []
    for x in order:
        runs = subset[subset[param].map(_key) == _key(x)]
        done = [j for j in judged[runs.index] if j is not None]
        if not done:
            continue
        broken = {}
        for j in done:
            for name in j.broken():
                broken[name] = max(broken.get(name, 0.0), j.share(name))
        meets = len(done) == seeds and all(j.meets for j in done)
        points.append(dict(at=x, meets=meets, ran=len(done), broken=sorted(broken.items(), key=lambda kv: -kv[1])))
    if not points:
        return dict(state="none")
    met = [i for i, p in enumerate(points) if p["meets"]]
    if not met:
        return dict(state="never", last=points[-1])
    lo, hi = met[0], met[-1]
    return dict(
        state="meets",
        least=points[lo]["at"],
        most=points[hi]["at"],
        every=len(met) == len(points),
        gaps=[p["at"] for p in points[lo:hi + 1] if not p["meets"]],
        below=points[lo - 1] if lo > 0 else None,
        above=points[hi + 1] if hi + 1 < len(points) else None,
    )


def _broken_text(point):
    if not point["broken"]:
        return f"{point['ran']} seed{'s' if point['ran'] != 1 else ''} ran"
    return ", ".join(f"{name} {share:.1%}" for name, share in point["broken"])


def _cell(c):
    """A crossing cell as page text."""
    if c["state"] == "none":
        return "no completed runs"
    if c["state"] == "never":
        last = c["last"]
        return f"meets at no value; at {value_text(last['at'])}: {_broken_text(last)}"
    if c["every"]:
        return ["meets at every value, least ", Strong(value_text(c["least"]))]
    text = ["least ", Strong(value_text(c["least"]))]
    if c["most"] != c["least"]:
        text.append(f", most {value_text(c['most'])}")
    if c["gaps"]:
        text.append(f" (not at {', '.join(value_text(v) for v in c['gaps'])})")
    if c["below"] is not None:
        text.append(f"; below, at {value_text(c['below']['at'])}: {_broken_text(c['below'])}")
    if c["above"] is not None:
        text.append(f"; above, at {value_text(c['above']['at'])}: {_broken_text(c['above'])}")
    return text


def _cell_text(c):
    return kit.inline_markdown(_cell(c))


# ---------------------------------------------------------------- report


def render_report(outcome, table, crossing_rows, plots):
    """report.md."""
    return kit.markdown(_blocks(outcome, table, crossing_rows, plots))


def render_html(outcome, table, crossing_rows, plots, targets, labels):
    """report.html: what report.md says, with, per numeric varied key,
    every metric with a policy target against it in interactive charts
    (one line per design and combination of the other keys, the band
    spanning the seeds), the target drawn; the charts of one key zoom
    together. The plots are inlined."""
    name = os.path.basename(outcome.sweep.source)
    charts = _chart_blocks(outcome.sweep, table, targets, labels)
    return kit.html_text(f"velmora sweep: {name}", _blocks(outcome, table, crossing_rows, plots, charts), charts=True)


def _blocks(outcome, table, crossing_rows, plots, charts=()):
    """The report's blocks; `charts` go after the crossing points (the
    page's only)."""
    sweep = outcome.sweep
    ok = int((table["status"] == "ok").sum())
    failed = table[table["status"] != "ok"]
    seeds = sweep.seeds
    seed_text = f"{seeds[0]}–{seeds[-1]}" if len(seeds) > 2 and list(seeds) == list(range(seeds[0], seeds[-1] + 1)) else ", ".join(map(str, seeds))
    blocks = [
        Heading(["Sweep ", Code(os.path.basename(sweep.source))], 1),
        Para(f"Base scenario: {sweep.base_source}. Designs: {', '.join(sweep.designs)}. Seeds: {seed_text} ({len(seeds)}). Combined as a {sweep.combine}."),
    ]
    if sweep.params:
        rows = []
        for p in sweep.params:
            scale = "" if p.scale == "list" else f" ({p.scale})"
            rows.append([Code(p.path), ", ".join(value_text(v) if not isinstance(v, str) else json.dumps(v) for v in p.values) + scale])
        blocks.append(Table([Column("varied key", left=True), Column("values", left=True)], rows, id="keys"))
    else:
        blocks.append(Para("No key is varied: the runs differ by seed and design only."))
    rate = f" {outcome.phase_text()}" if outcome.ran else ""
    not_run = f", {outcome.count - len(table)} not run" if len(table) < outcome.count else ""
    blocks.append(
        Para(
            [f"{outcome.count} runs: {ok} complete, {len(failed)} not{not_run}. This invocation ran {outcome.ran}{rate}; "
             f"{outcome.skipped} were complete before it. Every run is a row of ", Code(RESULTS_FILE), "."]
        )
    )  # fmt: skip
    blocks += _crossing_blocks(sweep, crossing_rows, outcome.allow)
    blocks += charts
    if len(failed):
        columns = [Column("run", left=True), Column("design", left=True), Column("seed"), Column("values", left=True)]
        columns += [Column("status", left=True), Column("exit"), Column("standard error (last line)", left=True)]
        rows = []
        for row in failed.to_dict("records"):
            values = ", ".join(f"{p.path}={value_text(row[p.path])}" for p in sweep.params)
            code = "" if pd.isna(row["exit_code"]) else str(row["exit_code"])
            rows.append([Code(row["run"]), row["design"], row["seed"], values, row["status"], code, row["error"]])
        blocks += [Heading("Runs that did not complete"), Table(columns, rows, id="failed")]
        blocks.append(Para("Run the same command again to run these once more; complete runs are skipped."))
    if outcome.warnings:
        blocks += [Heading("velmora-check warnings"), Bullets(list(outcome.warnings))]
    if plots:
        blocks.append(Heading("Plots"))
        blocks += [Image(png, title, file=os.path.relpath(path, outcome.out_dir)) for path, title, png in plots]
    return blocks


def _crossing_blocks(sweep, rows, allow):
    if not sweep.params:
        return []
    blocks = [Heading("Crossing points")]
    numeric = [p for p in plotted(sweep) if _numeric(value_order(sweep, p))]
    if not numeric:
        return blocks + [Para("No varied key is numeric, so there is no crossing point.")]
    blocks.append(
        Para(
            [
                "For each numeric varied key and design: the values at which the design meets its targets in every "
                "seed (the ",
                Code(MEETS),
                f" column of {RESULTS_FILE}: {judge_.SHORT_DEFINITION}; here allow is {allow:g}), the least and the "
                "most of them, and one value below and above them the targets broken there, each with its largest "
                "share over the seeds.",
            ]
        )
    )
    columns = [Column(h, left=True) for h in ("parameter", "other parameters", *sweep.designs)]
    cells = [[Code(r["param"]), r["others"] or "—", *(_cell(r["cells"][d]) for d in sweep.designs)] for r in rows]
    blocks.append(Table(columns, cells, id="crossings"))
    return blocks


def _chart_blocks(sweep, table, targets, labels):
    """Per numeric varied key, each metric with a policy target against it."""
    ok = table[table["status"] == "ok"]
    params = [p.path for p in sweep.params]
    blocks = []
    for param in plotted(sweep):
        order = value_order(sweep, param)
        if not _numeric(order):
            continue
        others = other_params(table, param, params)
        groups = line_groups(sweep, ok, others)
        charts = []
        for metric in targets.columns:
            series = []
            for d, design in enumerate(sweep.designs):
                for g, combo in enumerate(groups):
                    subset = _select(ok[ok["design"] == design], others, combo)
                    xs, _, lo, hi = curve(subset, param, metric, order)
                    at = {_key(x): i for i, x in enumerate(xs)}
                    pick = lambda a: [float(a[at[_key(x)]]) if _key(x) in at else None for x in order]  # noqa: E731
                    label = design + (f" ({_combo_text(others, combo)})" if combo else "")
                    series.append(interactive.PointSeries(label, COLORS[d % len(COLORS)], pick(hi), pick(lo), dash=DASHES[g % len(DASHES)]))
            values = targets[metric].dropna()
            marks = interactive.Marks()
            if values.nunique() == 1:
                marks.targets.append(interactive.Target(float(values.iloc[0]), f"{labels.get(metric, 'target')} {values.iloc[0]:g}"))
            unit = UNITS.get(metric, "")
            charts.append(interactive.Chart(metric, f"{metric} against {param}", f"{metric} ({unit})" if unit else metric, series, marks))
        ticks = order if len(order) <= MAX_VALUE_TICKS else None
        fragment = interactive.value_charts(param, charts, order, param, log=_log_x(sweep, param, order), ticks=ticks)
        blocks += [Heading(["Against ", Code(param)], 3), Charts([fragment])]
    if not blocks:
        return []
    note = kit.note(
        "Each metric with a policy target against each numeric varied key: the line is the largest value over the "
        "seeds, the band spans smallest to largest. These are summary.json's end-of-run p99s, drawn against the "
        "targets for their shape; whether a run meets its targets is the crossing table's judgement of every "
        "judged tick, which can differ near a target. Drag to zoom, shift-drag to pan, double-click to see every "
        "value; hover to read every line's values at a value of the key."
    )
    return [Heading("Charts"), note, *blocks]


def write_results(outcome):
    """Writes results.csv, the plots, report.md and report.html; returns their paths."""
    sweep, out_dir = outcome.sweep, outcome.out_dir
    table = with_meets(results_table(sweep, out_dir), outcome.allow)
    targets = targets_table(sweep, table)
    labels = target_labels()
    written = []
    csv_path = os.path.join(out_dir, RESULTS_FILE)
    # Written again with one row a run: the last time it ran, each value
    # the text it was appended as.
    text = results_text(sweep, out_dir)
    text[MEETS] = table[MEETS].to_numpy()
    publish(csv_path, lambda f: text.to_csv(f, index=False))
    written.append(csv_path)
    plots = []
    if plotted(sweep) and (table["status"] == "ok").any():
        make_dir(os.path.join(out_dir, PLOTS_DIR))
        for path in plotted(sweep):
            for suffix, metrics, title in (("", METRICS, "Summary metrics"), ("-topology", TOPOLOGY, "Final topology")):
                png_path = os.path.join(out_dir, PLOTS_DIR, f"{path}{suffix}.png")
                png = parameter_figure(sweep, table, targets, labels, path, metrics, title)
                publish_bytes(png_path, png)
                plots.append((png_path, f"{title} against {path}", png))
                written.append(png_path)
    crossing_rows = crossings(sweep, table, outcome.allow)
    report_path = os.path.join(out_dir, "report.md")
    publish_text(report_path, render_report(outcome, table, crossing_rows, plots))
    written.insert(1, report_path)
    if plots:
        html_path = os.path.join(out_dir, "report.html")
        publish_text(html_path, render_html(outcome, table, crossing_rows, plots, targets, labels))
        written.insert(2, html_path)
    outcome.written = written
    outcome.table = table
    return written
