"""The compare report driven in headless Chromium (browser_helper.py):
its interactive timelines drawn, zoomed down to single ticks, linked,
hovered, hidden and reset, with no console error and no network request;
after any zoom, each chart's tooltip reads its own values at its own tick."""

import shutil

import numpy as np
import pandas as pd
import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser_helper import TICK_HEAD, browser, charts, drag, hover, js_number, open_report, plot_area, poll, read_tip, screenshot  # noqa: F401
from conftest import REPO, run_lab
from velmora_lab.compare import figures
from velmora_lab.io.run import iter_table

# One worker of a parallel run takes every test here: the 600 s compare is
# made once, not once a worker.
pytestmark = pytest.mark.xdist_group("long compare")

TEN_MINUTES = REPO / "bench" / "scenarios" / "ten-minutes.json"
PANELS = [column for _, _, panels in figures.TIMELINE_FIGURES for column, _ in panels] + [column for column, _ in figures.TOPOLOGY_PANELS]


@pytest.fixture(scope="session")
def compared_default(tmp_path_factory):
    out = tmp_path_factory.mktemp("default") / "out"
    done = run_lab("compare", REPO / "examples" / "default.json", "--out", out)
    assert done.returncode == 0, done.stderr
    return out


@pytest.fixture(scope="session")
def compared_long(tmp_path_factory):
    """Both designs for 600 s (600,001 ticks each): made once a session."""
    out = tmp_path_factory.mktemp("long") / "out"
    done = run_lab("compare", TEN_MINUTES, "--out", out)
    assert done.returncode == 0, done.stderr
    yield out
    # The runs are 2.4 GB; pytest keeps the last sessions' folders.
    for design in ("pcs", "usm"):
        shutil.rmtree(out / design, ignore_errors=True)


def spike(run_dir, column):
    """The first tick where `column` is largest, and the timeline's times
    and values (as the lab reads them) around it."""
    times, values = [], []
    for chunk in iter_table(run_dir, "timeline", usecols=["time_us", column]):
        times.append(chunk["time_us"].to_numpy())
        values.append(chunk[column].to_numpy())
    t, v = np.concatenate(times), np.concatenate(values)
    return int(t[np.nanargmax(v)]), t, v


@pytest.mark.parametrize("which", ["default", "long"])
def test_report_draws_every_timeline_of_both_runs(browser, compared_default, compared_long, which):
    out = compared_default if which == "default" else compared_long
    open_report(browser, out / "report.html")
    drawn = charts(browser)
    assert [c["key"] for c in drawn] == PANELS
    for c in drawn:
        assert c["series"][1:] == ["pcs", "pcs (min)", "usm", "usm (min)"]
        assert all(c["shown"])
        # The whole run, at the coarsest level that fits.
        assert 0 < c["points"] <= 2002
    # The figures kept as images (offered load, congestion) decode too.
    decoded = browser.execute_script(
        "var i = Array.prototype.slice.call(document.images);"
        "return [i.filter(function (x) { return x.complete && x.naturalWidth > 0; }).length, i.length];"
    )
    assert decoded[0] == decoded[1] > 0
    browser.execute_script("document.querySelector('figure.vchart').scrollIntoView();")
    screenshot(browser, f"report-{which}.png")


@pytest.mark.parametrize("column", ["gpu_p99_us", "roce_p99_us"])
def test_zooming_to_a_spike_draws_its_single_ticks_on_every_chart(browser, compared_long, column):
    open_report(browser, compared_long / "report.html")
    at, t, v = spike(compared_long / "pcs", column)
    index = PANELS.index(column)
    lo, hi = (at - 5000) / 1e6, (at + 5000) / 1e6
    browser.execute_script(f"velmoraCharts[{index}].u.setScale('x', {{min: {lo}, max: {hi}}});")
    poll(browser, "return velmoraCharts.every(function (c) { return c.view.level === 0; })")
    xs, drawn = browser.execute_script(
        f"var u = velmoraCharts[{index}].u; return [Array.from(u.data[0]), Array.from(u.data[1])];"
    )
    inside = (t >= at - 5000) & (t <= at + 5000)
    # Every tick of the window is drawn, at its own time, with its own value.
    want = dict(zip(t[inside].tolist(), v[inside].tolist()))
    got = {round(x * 1e6): y for x, y in zip(xs, drawn)}
    assert set(want) <= set(got)
    assert {k: got[k] for k in want} == want
    assert got[at] == float(np.nanmax(v))
    # The linked charts followed, each down to single ticks.
    for c in charts(browser):
        assert (c["min"], c["max"], c["level"]) == (lo, hi, 0)
        assert c["points"] <= 15


def test_hover_legend_drag_and_double_click(browser, compared_long):
    open_report(browser, compared_long / "report.html")
    at, t, v = spike(compared_long / "pcs", "gpu_p99_us")
    usm_at, usm_t, usm_v = spike(compared_long / "usm", "gpu_p99_us")
    index = PANELS.index("gpu_p99_us")
    browser.execute_script(f"velmoraCharts[{index}].u.setScale('x', {{min: {(at - 5000) / 1e6}, max: {(at + 5000) / 1e6}}});")
    poll(browser, "return velmoraCharts.every(function (c) { return c.view.level === 0; })")

    # Hover the spike's tick: the tooltip reads both runs' values there.
    figure = browser.find_elements(By.CSS_SELECTOR, "figure.vchart")[index]
    over = figure.find_element(By.CSS_SELECTOR, ".u-over")
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'});", figure)
    x = browser.execute_script(f"return velmoraCharts[{index}].u.valToPos({at / 1e6}, 'x');")
    width = over.size["width"]
    ActionChains(browser).move_to_element_with_offset(over, x - width / 2, 0).perform()
    tip = poll(browser, f"var t = velmoraCharts[{index}].tip; return t.style.display === 'block' && t.textContent;")
    lines = tip.split("\n")
    assert lines[0] == f"tick at {at / 1e6:.7g} s"
    assert lines[1] == f"pcs: {js_number(float(np.nanmax(v)))}"
    usm_value = float(usm_v[np.searchsorted(usm_t, at)])
    assert lines[2] == f"usm: {js_number(usm_value)}"

    # A click on a run in the legend hides its line and band.
    legend = figure.find_elements(By.CSS_SELECTOR, ".u-legend .u-series th")
    legend[1].click()
    assert charts(browser)[index]["shown"][1:] == [False, False, True, True]
    legend[1].click()
    assert all(charts(browser)[index]["shown"])
    screenshot(browser, "report-zoomed.png")

    # A drag zooms all charts together; a double-click shows the whole run.
    before = charts(browser)[index]
    ActionChains(browser).move_to_element_with_offset(over, -width / 4, 0).click_and_hold().move_by_offset(
        width / 4, 0
    ).release().perform()
    after = charts(browser)
    assert before["min"] < after[index]["min"] < after[index]["max"] < before["max"]
    assert {(c["min"], c["max"]) for c in after} == {(after[index]["min"], after[index]["max"])}
    # A shift-drag pans: the span keeps its width and moves, on every chart.
    span = after[index]["max"] - after[index]["min"]
    ActionChains(browser).move_to_element_with_offset(over, 0, 0).key_down(Keys.SHIFT).click_and_hold().move_by_offset(
        -width / 4, 0
    ).release().key_up(Keys.SHIFT).perform()
    panned = charts(browser)
    assert panned[index]["min"] > after[index]["min"]
    assert panned[index]["max"] - panned[index]["min"] == pytest.approx(span)
    assert {(c["min"], c["max"]) for c in panned} == {(panned[index]["min"], panned[index]["max"])}
    ActionChains(browser).double_click(over).perform()
    poll(browser, "return velmoraCharts.every(function (c) { return c.u.scales.x.min === 0 && c.u.scales.x.max === 600; })")
    assert {c["level"] for c in charts(browser)} == {9}


def _timelines(out):
    """Each run's timeline.csv as the lab reads it: the time and every
    charted column."""
    return {d: pd.concat(iter_table(out / d, "timeline", usecols=["time_us", *PANELS])) for d in ("pcs", "usm")}


def _expected(frame, column, start_us, width_us):
    """The tooltip's text of one run at the bucket [start, start + width):
    its one value, or its smallest and largest."""
    values = frame.loc[(frame["time_us"] >= start_us) & (frame["time_us"] < start_us + width_us), column]
    if values.isna().all():
        return ("—", "—")
    lo, hi = js_number(values.min()), js_number(values.max())
    return (hi, hi) if lo == hi else (lo, hi)


# The zoom before the hovers: none, or a drag across one chart from one
# share of its width to another.
ZOOMS = [
    ("whole run", None),
    ("drag on a timeline", (PANELS.index("roce_util"), 0.30, 0.42)),
    ("drag on a topology chart", (PANELS.index("pods"), 0.55, 0.60)),
]


@pytest.mark.parametrize("which", ["default", "long"])
@pytest.mark.parametrize("name, zoom", ZOOMS, ids=[z[0] for z in ZOOMS])
def test_every_chart_reads_its_own_tick_after_a_zoom(browser, request, which, name, zoom):
    """The cursor is linked by time: after a zoom, every chart holds its own
    level of its own data, and hovering one shows one tooltip, that chart's,
    with its runs' values at the tick (or bucket) under the cursor, while
    every other chart's cursor stands at the same time."""
    out = request.getfixturevalue(f"compared_{which}")
    timelines = _timelines(out)
    tick_us = int(timelines["pcs"]["time_us"].iloc[1] - timelines["pcs"]["time_us"].iloc[0])
    open_report(browser, out / "report.html")
    if zoom is not None:
        index, x0, x1 = zoom
        width = plot_area(browser, index).size["width"]
        drag(browser, index, x0 * width, x1 * width)
        assert len({(c["min"], c["max"]) for c in charts(browser)}) == 1
        # Each chart at the level the zoom wants, once inflated.
        poll(browser, "return velmoraCharts.every(function (c) { return c.view.level === c.view.want; });")
    for index, column in enumerate(PANELS):
        width = plot_area(browser, index).size["width"]
        for share in (0.23, 0.71):
            shown = hover(browser, index, share * width)
            assert [i for i, _ in shown] == [index], column
            head, values = read_tip(shown[0][1])
            got = TICK_HEAD.match(head)
            assert got and got.group(3) == "s", head
            ticks = int(got.group(1) or 1)
            start = round(float(got.group(2)) * 1e6 / tick_us) * tick_us
            # The tick (or bucket) nearest the time under the cursor, on
            # this chart and, at that time, on every linked one.
            at = browser.execute_script("return velmoraCharts.map(function (c) { return c.u.posToVal(c.u.cursor.left, 'x'); });")
            pixel_s = (charts(browser)[index]["max"] - charts(browser)[index]["min"]) / width
            assert abs(at[index] * 1e6 - start) <= ticks * tick_us / 2 + 1e6 * pixel_s, (column, head)
            assert max(at) - min(at) <= 2 * pixel_s, column
            # Only the hovered chart draws the cursor's height: on another
            # chart it would read as a value of that chart's own y axis.
            lines = browser.execute_script(
                "return velmoraCharts.map(function (c) { var l = c.u.root.querySelector('.u-cursor-y');"
                " return !!l && getComputedStyle(l).visibility !== 'hidden' && l.style.display !== 'none'; });"
            )
            assert [i for i, shows in enumerate(lines) if shows] == [index], column
            for design, frame in timelines.items():
                assert values[design] == _expected(frame, column, start, ticks * tick_us), (column, head, design)
    screenshot(browser, f"report-hovered-{which}-{name.replace(' ', '-')}.png")
