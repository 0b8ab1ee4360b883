"""Interactive charts for the lab's pages, one way for every report
(compare, sweep, plan).

`library()` is the charting library (uPlot, which scripts/setup.sh fetches
at a pinned version and checks) and the lab's chart code, which page.py
inlines once a page; `timeline_charts()` one chart per column of one or two
designs' per-tick series, with their marks (targets, scaling decisions,
schedule points, shaded intervals), as an HTML fragment; `value_charts()`
the same for values against a parameter (a sweep's, a plan's multiplier);
`scatter_charts()` points that each stand for one configuration, coloured by
kind, each with its own lines of text. The page needs no network: the data
sits in the page, a timeline's as min/max pyramids (pyramid.py), and the
chart draws, for the time span in view, the finest level whose buckets fit
the view, down to single ticks. Charts of one group share the x axis:
zooming (drag), panning (shift-drag) and resetting (double-click) one moves
them all, and hovering one puts the others' cursors at the same x value
(time, not index: each chart finds its own tick there). Every text in a
chart's data is JSON inside a script element, with "</" escaped, and the
chart code escapes it wherever it writes it into the page.
"""

import html
import json
import uuid
from dataclasses import dataclass, field
from pathlib import Path

from ..errors import ChartLibraryError

VENDOR = Path(__file__).parent / "vendor"
LIBRARY = ("uPlot.iife.min.js", "uPlot.min.css")
CHART_JS = Path(__file__).parent / "chart.js"


@dataclass
class Target:
    """A horizontal line: a limit the series should stay under."""

    value: float  # in the series' unit
    label: str
    always: bool = False  # drawn even when the data stays far below it

@dataclass
class Line:
    """A vertical line at one x: a scaling decision, a schedule point, an
    answer's value."""

    at: float  # µs on a timeline; on a chart of values, the x value
    label: str
    color: str
    dash: tuple = (2, 3)  # px on, px off


@dataclass
class Interval:
    """A shaded time span (a fault, a window of interest)."""

    from_us: int  # µs
    to_us: int  # µs
    label: str
    color: str = "rgba(198, 40, 40, 0.12)"


@dataclass
class Marks:
    targets: list = field(default_factory=list)  # Target
    lines: list = field(default_factory=list)  # Line
    intervals: list = field(default_factory=list)  # Interval


@dataclass
class Chart:
    """One chart: a column of one or two designs over time."""

    key: str  # the column, unique on the page with the group
    title: str
    ylabel: str
    series: list  # pyramid.TickSeries, one per design
    marks: Marks = field(default_factory=Marks)


@dataclass
class PointSeries:
    """One line of values against a parameter: at each x, the largest
    and the smallest value (the band between them), e.g. over seeds."""

    label: str
    color: str
    hi: list  # one per x of the chart, None where there is none
    lo: list = None  # None: a line without a band
    joined: bool = False  # the line runs on across an x without a value
    dash: tuple = ()  # px on, px off; () a solid line


def value_charts(group, charts, xs, xlabel, log=False, ticks=None):
    """Charts of values against a parameter (a sweep's), as one HTML
    fragment: every chart of the group shares the x values `xs` (ascending)
    and zooms with the others; `Chart.series` holds PointSeries; targets
    and intervals are drawn as on the timelines (a Line at its x value).
    `log`: the x axis is logarithmic (every x above 0); `ticks`: the x
    values the axis marks (else its own round numbers)."""
    out = []
    for chart in charts:
        series = [
            dict(label=s.label, color=s.color, hi=_numbers(s.hi), joined=s.joined, dash=list(s.dash), **({} if s.lo is None else {"lo": _numbers(s.lo)}))
            for s in chart.series
        ]
        spec = dict(kind="points", xs=[float(x) for x in xs], series=series)
        out.append(_figure(group, chart, spec, xlabel, log, ticks))
    return "".join(out)


@dataclass
class Points:
    """Points of one kind (a configuration that meets, one that breaks,
    the answer) on a scatter chart: at x[i], y[i], with tip[i] the lines
    its tooltip reads."""

    label: str
    color: str
    x: list
    y: list
    tip: list  # one list of lines per point
    size: float = 7  # px across
    stroke: str = None  # the outline's colour; None: the fill's


def scatter_charts(group, charts, xlabel, ticks=None):
    """Scatter charts as one HTML fragment: `Chart.series` holds Points;
    the charts of the group share and zoom their x axis. Hovering shows the
    tooltip of the nearest point; `ticks` as for value_charts."""
    out = []
    for chart in charts:
        series = [
            dict(label=p.label, color=p.color, size=p.size, stroke=p.stroke or p.color, x=_numbers(p.x), y=_numbers(p.y), tip=[[str(t) for t in lines] for lines in p.tip])
            for p in chart.series
        ]
        out.append(_figure(group, chart, dict(kind="scatter", series=series), xlabel, False, ticks))
    return "".join(out)


def _figure(group, chart, spec, xlabel, log, ticks):
    """A chart of values (not ticks) as its figure element."""
    e = html.escape
    spec = dict(spec, group=group, key=chart.key, title=chart.title, ylabel=chart.ylabel, xlabel=xlabel, log=log, divisor=1, unit="", **_marks(chart.marks))
    if ticks is not None:
        spec["ticks"] = [float(t) for t in ticks]
    return f"<figure class='vchart' id='chart-{e(group)}-{e(chart.key)}'><script type='application/json'>{_json(spec)}</script></figure>\n"


def _numbers(values):
    return [None if v is None or v != v else float(v) for v in values]


def _number(v):
    """An x as JSON: a time in µs stays an integer."""
    return int(v) if float(v).is_integer() and abs(v) < 2**53 else float(v)


def _marks(marks):
    return dict(
        targets=[dict(value=t.value, label=t.label, always=t.always) for t in marks.targets],
        lines=[dict(t=_number(m.at), label=m.label, color=m.color, dash=list(m.dash)) for m in marks.lines],
        intervals=[dict(start=int(i.from_us), end=int(i.to_us), label=i.label, color=i.color) for i in marks.intervals],
    )


def _read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        raise ChartLibraryError(f"{path}: the reports' charting library is missing; run scripts/setup.sh") from None


def library():
    """The charting library's style sheet, and the scripts a page with
    charts inlines once: the library, then the chart code."""
    js, css = (_read(VENDOR / name) for name in LIBRARY)
    return css, [js, _read(CHART_JS)]


def _json(data):
    # Inside <script>, "</" would end the element.
    return json.dumps(data, separators=(",", ":"), allow_nan=False).replace("</", "<\\/")


def timeline_charts(group, charts, t0_us, tick_us, time_divisor, time_unit):
    """The charts as one HTML fragment (see timeline_chart_parts)."""
    return "".join(timeline_chart_parts(group, charts, t0_us, tick_us, time_divisor, time_unit))


def timeline_chart_parts(group, charts, t0_us, tick_us, time_divisor, time_unit):
    """The charts as pieces of an HTML fragment, one element per chart,
    drawn once the page has loaded; the pyramids' streams are read one at a
    time, so a long run's page is written without holding it whole. `t0_us`
    and `tick_us` place row i of every series at t0_us + i * tick_us; the
    time axis reads in time_unit (time_us / time_divisor)."""
    e = html.escape
    for chart in charts:
        hole = f"levels-{uuid.uuid4().hex}"
        spec = dict(
            group=group,
            key=chart.key,
            title=chart.title,
            ylabel=chart.ylabel,
            t0=t0_us,
            tick=tick_us,
            divisor=time_divisor,
            unit=time_unit,
            series=[
                dict(label=s.label, color=s.color, pyramid={**s.pyramid, "levels": f"{hole}-{j}"})
                for j, s in enumerate(chart.series)
            ],
            **_marks(chart.marks),
        )
        yield f"<figure class='vchart' id='chart-{e(group)}-{e(chart.key)}'><script type='application/json'>"
        text = _json(spec)
        for j, s in enumerate(chart.series):
            before, text = text.split(f'"{hole}-{j}"', 1)
            yield before
            yield "["
            for k, streams in enumerate(s.pyramid["levels"]):
                yield ("," if k else "") + "["
                for i, stream in enumerate(streams):
                    # Base64 needs no escaping in JSON or in a script.
                    yield ("," if i else "") + '"' + stream.base64() + '"'
                yield "]"
            yield "]"
        yield text
        yield "</script></figure>\n"
