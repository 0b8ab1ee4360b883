"""The report's figures: timelines of both runs on shared axes, the offered
load of a scenario with a load schedule, topology over time and fabric
congestion per traffic class. Each figure is a PNG file."""

import io
import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

from ..io import outputs  # noqa: E402
from ..scenario.schedule import RATES  # noqa: E402
from . import faults  # noqa: E402

COLORS = ("#1f63b4", "#e8760a")
TARGET_COLOR = "#c62828"
POINT_COLOR = "#555555"
# The offered load's panels: title and the rates it draws (both runs share
# one offered load, so its lines take their own colours).
OFFERED_PANELS = (
    ("requests", ("interactive_rps", "batch_rps", "restore_rps")),
    ("metadata operations", ("metadata_ops_rps",)),
    ("bulk writes", ("bulk_write_mbps",)),
)
MAX_POINTS = 1000
# Request counts are small integers that change every tick; they read better
# as a mean per tick over wider buckets, with the min-max band around it.
COUNT_POINTS = 300
LOG_ABOVE = 50
DPI = 100

# Timeline figures: file stem, title, (column, panel title) per panel. The
# admission figure plots bucket means; the others plot bucket maxima.
TIMELINE_FIGURES = (
    ("fabric", "RoCEv2 fabric", (("roce_p99_us", "p99 latency"), ("roce_util", "utilisation"))),
    ("gpu", "GPU kernels", (("gpu_p99_us", "kernel p99 duration"), ("gpu_util", "utilisation"))),
    ("txg", "OpenZFS transaction groups", (("txg_dirty_mb", "dirty data in the open TXG"), ("txg_lag_us", "TXG lag"))),
    (
        "metadata",
        "Metadata service",
        (("metadata_p99_us", "p99 latency"), ("metadata_queue_age_us", "queue age")),
    ),
    ("admission", "Admission", (("admitted", "admitted per tick"), ("rejected", "rejected per tick"))),
)

# Every figure a report may have, by file stem: a previous report's figure
# that a new one does not draw is removed with it.
FIGURE_STEMS = ("offered_load", *(stem for stem, _, _ in TIMELINE_FIGURES), "topology", "congestion", "congestion_time")

TOPOLOGY_PANELS = (
    ("rdma_rails", "network"),
    ("roce_gbps_per_rail", "network"),
    ("gpu_nodes", "compute"),
    ("gpus", "compute"),
    ("storage_nodes", "storage"),
    ("metadata_domains", "metadata"),
    ("metadata_shards", "metadata"),
    ("pods", None),
)

CONGESTION_COLUMNS = ("ecn_marks", "cnp_packets", "pfc_pause_us", "retransmits")


def time_scale(duration_us):
    """Divisor and unit name for a time axis that reads well for the run."""
    if duration_us >= 2_000_000:
        return 1e6, "s"
    if duration_us >= 2_000:
        return 1e3, "ms"
    return 1.0, "µs"


def bucket_ticks(n_rows, max_points=MAX_POINTS):
    """Ticks per plotted point: 1 unless the run has more ticks than points."""
    return max(1, math.ceil(n_rows / max_points))


def label(table_key, column, text=None):
    """An axis label: the column (or the given text) with its unit."""
    u = outputs.unit(table_key, column)
    text = text or column
    return f"{text} ({u})" if u else text


def png_bytes(fig):
    buf = io.BytesIO()
    # No "Software" text chunk: the PNG carries no web address.
    fig.savefig(buf, format="png", dpi=DPI, metadata={"Software": None})
    plt.close(fig)
    return buf.getvalue()


def _mark_decisions(ax, sides, scale):
    for i, side in enumerate(sides):
        t = side.decisions["time_us"].to_numpy() / scale
        if len(t):
            ax.vlines(t, 0, 1, transform=ax.get_xaxis_transform(), colors=COLORS[i], linestyles=":", lw=0.9, alpha=0.7)


def _mark_points(ax, points_us, scale):
    """The schedule's points as vertical lines, labelled once."""
    if len(points_us):
        t = np.asarray(points_us, dtype=float) / scale
        ax.vlines(t, 0, 1, transform=ax.get_xaxis_transform(), colors=POINT_COLOR, linestyles="-.", lw=0.9, alpha=0.8, label="schedule point")


def _plot_series(ax, side, i, column, ticks, scale, mean):
    t, lo, hi, avg = side.series[column]
    t = t / scale
    if ticks > 1:
        ax.fill_between(t, lo, hi, step="post", color=COLORS[i], alpha=0.15, lw=0)
        what = "mean" if mean else "max"
        ax.step(t, avg if mean else hi, where="post", color=COLORS[i], lw=0.9, label=f"{side.label} ({what} of {ticks} ticks, band min–max)")
    else:
        ax.step(t, hi, where="post", color=COLORS[i], lw=0.9, label=side.label)


def timeline_figure(title, panels, sides, targets, duration_us, ticks, mean=False, points_us=()):
    scale, tunit = time_scale(duration_us)
    fig, axes = plt.subplots(len(panels), 1, figsize=(11, 2.9 * len(panels)), sharex=True, squeeze=False)
    for ax, (column, panel_title) in zip(axes[:, 0], panels):
        for i, side in enumerate(sides):
            _plot_series(ax, side, i, column, ticks, scale, mean)
        target = targets.get(column)
        if target is not None:
            peak = max((float(np.nanmax(s.series[column][2])) for s in sides if not np.isnan(s.series[column][2]).all()), default=0.0)
            text = f"{target.label} {target.value:g} {target.unit}"
            if target.policy or peak >= 0.25 * target.value:
                ax.axhline(target.value, color=TARGET_COLOR, ls="--", lw=1.2, label=text)
            else:
                # A limit far above the data would flatten it; it is named instead.
                ax.plot([], [], color=TARGET_COLOR, ls="--", lw=1.2, label=f"{text} (above the plot)")
            if target.value > 0 and peak > LOG_ABOVE * target.value:
                # An overload far beyond the target would flatten everything
                # near it: linear up to the target, logarithmic above.
                ax.set_yscale("symlog", linthresh=target.value)
                panel_title = f"{panel_title} (linear up to the target, logarithmic above)"
        _mark_decisions(ax, sides, scale)
        _mark_points(ax, points_us, scale)
        faults.shade(ax, sides, scale, duration_us)
        ax.set_title(panel_title, fontsize=10, loc="left")
        ax.set_ylabel(label("timeline", column), fontsize=9)
        ax.grid(alpha=0.3)
        ax.margins(x=0)
        handles, labels = ax.get_legend_handles_labels()
        for i, side in enumerate(sides):
            if len(side.decisions):
                handles.append(plt.Line2D([], [], color=COLORS[i], ls=":"))
                labels.append(f"scaling decision ({side.label})")
        ax.legend(handles, labels, fontsize=8, loc="best", framealpha=0.85)
    axes[-1, 0].set_xlabel(f"time ({tunit})")
    fig.suptitle(title, fontsize=12, x=0.01, ha="left")
    fig.tight_layout()
    return png_bytes(fig)


def offered_load_figure(offered, duration_us):
    """The rates the ticks draw from (steps: each row's rates hold until the
    next), with the schedule's points."""
    scale, tunit = time_scale(duration_us)
    names = {c: (text, unit) for c, text, unit in RATES}
    cmap = plt.get_cmap("tab10")
    rates = offered.rates
    t = rates["time_us"].to_numpy() / scale
    fig, axes = plt.subplots(len(OFFERED_PANELS), 1, figsize=(11, 2.3 * len(OFFERED_PANELS)), sharex=True, squeeze=False)
    k = 0
    for ax, (panel_title, columns) in zip(axes[:, 0], OFFERED_PANELS):
        for column in columns:
            ax.step(t, rates[column].to_numpy(), where="post", color=cmap(k + 2), lw=1.4, label=f"{names[column][0]} ({column})")
            k += 1
        _mark_points(ax, offered.points_us, scale)
        ax.set_title(panel_title, fontsize=10, loc="left")
        ax.set_ylabel(names[columns[0]][1], fontsize=9)
        ax.set_ylim(bottom=0)
        ax.grid(alpha=0.3)
        ax.margins(x=0)
        ax.legend(fontsize=8, loc="best", framealpha=0.85)
    axes[-1, 0].set_xlabel(f"time ({tunit})")
    fig.suptitle("Offered load (the schedule's rates; dash-dot lines: its points)", fontsize=12, x=0.01, ha="left")
    fig.tight_layout()
    return png_bytes(fig)


def topology_figure(sides, duration_us):
    scale, tunit = time_scale(duration_us)
    fig, axes = plt.subplots(4, 2, figsize=(11, 9), sharex=True)
    for ax, (column, dimension) in zip(axes.flat, TOPOLOGY_PANELS):
        for i, side in enumerate(sides):
            # The topology only changes on scaling decisions, so the rows where
            # a value changes draw the same steps as every row.
            steps = side.steps[column]
            t, values = steps.result()
            # The second run is dashed, so identical topologies stay visible.
            ax.step(t / scale, values, where="post", color=COLORS[i], lw=2.2 if i == 0 else 1.3, ls="-" if i == 0 else "--", label=side.label)
            dec = side.decisions
            if dimension and len(dec) and len(values):
                at = dec[dec["dimension"] == dimension]["time_us"].to_numpy()
                if len(at):
                    ax.plot(at / scale, steps.at(at), "o", ms=4, color=COLORS[i], mfc="white")
        faults.shade(ax, sides, scale, duration_us)
        ax.set_title(label("timeline", column), fontsize=9, loc="left")
        if outputs.TIMELINE.column(column).kind == "int":
            ax.yaxis.set_major_locator(MaxNLocator(integer=True))
            lo, hi = ax.get_ylim()
            if hi - lo < 2:
                # A count that never changes: show the integers around it.
                mid = round((lo + hi) / 2)
                ax.set_ylim(mid - 1.5, mid + 1.5)
        ax.grid(alpha=0.3)
        ax.margins(x=0)
    axes[0, 0].legend(fontsize=8, loc="upper left")
    for ax in axes[-1]:
        ax.set_xlabel(f"time ({tunit})")
    fig.suptitle("Topology over time (circles: scaling decisions of that dimension)", fontsize=12, x=0.01, ha="left")
    fig.tight_layout()
    return png_bytes(fig)


def congestion_figure(sides, classes):
    fig, axes = plt.subplots(2, 2, figsize=(11, 7.5))
    x = np.arange(len(classes))
    width = 0.8 / max(1, len(sides))
    for ax, column in zip(axes.flat, CONGESTION_COLUMNS):
        for i, side in enumerate(sides):
            per_class = side.congestion
            vals = [float(per_class[column].get(c, 0)) if len(per_class) else 0.0 for c in classes]
            ax.bar(x + (i - (len(sides) - 1) / 2) * width, vals, width, color=COLORS[i], label=side.label)
        ax.set_xticks(x)
        ax.set_xticklabels(classes, rotation=25, ha="right", fontsize=8)
        ax.set_title(f"{column}: run total", fontsize=10, loc="left")
        ax.set_ylabel(label("rdma_packets", column), fontsize=9)
        ax.grid(alpha=0.3, axis="y")
        if not any(float(s.congestion[column].sum()) if len(s.congestion) else 0 for s in sides):
            ax.set_ylim(0, 1)
            ax.text(0.5, 0.5, "none in either run", transform=ax.transAxes, ha="center", va="center", color="#666")
    axes[0, 0].legend(fontsize=8)
    fig.suptitle("Fabric congestion per traffic class", fontsize=12, x=0.01, ha="left")
    fig.tight_layout()
    return png_bytes(fig)


def congestion_time_figure(sides, classes, duration_us, bucket_us):
    """ECN marks and PFC pause per time bucket, one line per traffic class."""
    scale, tunit = time_scale(duration_us)
    fig, axes = plt.subplots(2, len(sides), figsize=(11, 6.5), sharex=True, sharey="row", squeeze=False)
    cmap = plt.get_cmap("tab10")
    for j, side in enumerate(sides):
        ct = side.congestion_time
        for r, column in enumerate(("ecn_marks", "pfc_pause_us")):
            ax = axes[r, j]
            for k, cls in enumerate(classes):
                if len(ct) == 0:
                    continue
                part = ct[ct["traffic_class"] == cls]
                if len(part) and part[column].any():
                    ax.step(part["bucket_us"] / scale, part[column], where="post", lw=0.9, color=cmap(k % 10), label=cls)
            ax.set_title(f"{side.label}: {column}", fontsize=10, loc="left")
            if j == 0:
                ax.set_ylabel(f"{label('rdma_packets', column)} per {bucket_us / 1000:g} ms", fontsize=9)
            ax.grid(alpha=0.3)
            ax.margins(x=0)
            if ax.get_legend_handles_labels()[0]:
                ax.legend(fontsize=7, loc="best")
    for ax in axes[-1]:
        ax.set_xlabel(f"time ({tunit})")
    fig.suptitle("Fabric congestion over time per traffic class", fontsize=12, x=0.01, ha="left")
    fig.tight_layout()
    return png_bytes(fig)
