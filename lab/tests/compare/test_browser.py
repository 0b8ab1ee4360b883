"""The compare report driven in headless Chromium (through chromedriver):
its interactive timelines drawn, zoomed down to single ticks, linked,
hovered, hidden and reset, with no console error and no network request.
A browser that does not start fails the tests; there is no skip."""

import json
import os
import shutil
import time
from pathlib import Path

import numpy as np
import pytest
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import REPO, run_lab
from velmora_lab.compare import figures
from velmora_lab.io.run import iter_table

CHROMEDRIVER = "/usr/bin/chromedriver"
# Screenshots are kept here for CI to collect.
ARTIFACTS = Path(os.environ.get("VELMORA_TEST_ARTIFACTS", REPO / "out" / "test-artifacts"))
TEN_MINUTES = REPO / "bench" / "scenarios" / "ten-minutes.json"
PANELS = [column for _, _, panels in figures.TIMELINE_FIGURES for column, _ in panels] + [column for column, _ in figures.TOPOLOGY_PANELS]
WAIT_S = 120


@pytest.fixture(scope="session")
def browser():
    options = Options()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1600", "--disable-dev-shm-usage"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(WAIT_S)
    yield driver
    driver.quit()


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


def _poll(driver, script, timeout=WAIT_S):
    end = time.monotonic() + timeout
    while True:
        got = driver.execute_script(script)
        if got:
            return got
        assert time.monotonic() < end, f"timed out waiting for: {script}"
        time.sleep(0.05)


def open_report(driver, report):
    """Opens a report, waits for its charts and every zoom level, and
    fails on a console message or a request for anything but the page."""
    driver.get_log("browser")
    driver.get_log("performance")
    driver.get(report.as_uri())
    state = _poll(driver, "return document.body.getAttribute('data-charts')")
    assert state == "ready", state
    _poll(driver, "return document.body.getAttribute('data-levels') === 'ready'")
    console = [m for m in driver.get_log("browser") if m["level"] in ("SEVERE", "WARNING")]
    assert console == []
    requests = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            requests.append(message["params"]["request"]["url"])
    assert [u for u in requests if u != report.as_uri() and not u.startswith("data:")] == []


def charts(driver):
    return driver.execute_script(
        "return velmoraCharts.map(function (c) { return {key: c.spec.key, group: c.spec.group,"
        " series: c.u.series.map(function (s) { return s.label; }), shown: c.u.series.map(function (s) { return s.show; }),"
        " level: c.view.level, min: c.u.scales.x.min, max: c.u.scales.x.max, points: c.u.data[0].length}; })"
    )


def screenshot(driver, name):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    assert driver.save_screenshot(str(ARTIFACTS / name))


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
    _poll(browser, "return velmoraCharts.every(function (c) { return c.view.level === 0; })")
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
    _poll(browser, "return velmoraCharts.every(function (c) { return c.view.level === 0; })")

    # Hover the spike's tick: the tooltip reads both runs' values there.
    figure = browser.find_elements(By.CSS_SELECTOR, "figure.vchart")[index]
    over = figure.find_element(By.CSS_SELECTOR, ".u-over")
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'});", figure)
    x = browser.execute_script(f"return velmoraCharts[{index}].u.valToPos({at / 1e6}, 'x');")
    width = over.size["width"]
    ActionChains(browser).move_to_element_with_offset(over, x - width / 2, 0).perform()
    tip = _poll(browser, f"var t = velmoraCharts[{index}].tip; return t.style.display === 'block' && t.textContent;")
    lines = tip.split("\n")
    assert lines[0] == f"tick at {at / 1e6:.7g} s"
    assert lines[1] == f"pcs: {_js_number(float(np.nanmax(v)))}"
    usm_value = float(usm_v[np.searchsorted(usm_t, at)])
    assert lines[2] == f"usm: {_js_number(usm_value)}"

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
    _poll(browser, "return velmoraCharts.every(function (c) { return c.u.scales.x.min === 0 && c.u.scales.x.max === 600; })")
    assert {c["level"] for c in charts(browser)} == {9}


def _js_number(v):
    """A value as the tooltip prints it: 7 significant digits, no trailing
    zeros."""
    text = f"{float(f'{v:.7g}')!r}"
    return text[:-2] if text.endswith(".0") else text


@pytest.fixture(scope="session")
def swept(tmp_path_factory):
    out = tmp_path_factory.mktemp("sweep") / "out"
    done = run_lab("sweep", REPO / "examples" / "sweep-interactive.json", "--out", out)
    assert done.returncode == 0, done.stderr
    return out


def test_sweep_report_charts_zoom_by_key(browser, swept):
    open_report(browser, swept / "report.html")
    drawn = charts(browser)
    groups = [c["group"] for c in drawn]
    assert set(groups) == {"workload.interactive_rps", "policy.max_rdma_rails"}
    assert groups.count("workload.interactive_rps") == groups.count("policy.max_rdma_rails") > 0
    # Two designs by three rail caps: six lines, each with its band's edge.
    first = drawn[0]
    assert len(first["series"]) == 1 + 2 * 6 and first["points"] == 7
    browser.execute_script("velmoraCharts[0].u.setScale('x', {min: 2000, max: 16000});")
    _poll(browser, "return velmoraCharts[1].u.scales.x.max === 16000;")
    for c in charts(browser):
        if c["group"] == "workload.interactive_rps":
            assert (c["min"], c["max"]) == (2000, 16000)
        else:
            assert (c["min"], c["max"]) == (4, 16)
    screenshot(browser, "sweep-report.png")
