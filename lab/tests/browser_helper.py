"""The lab's pages driven in headless Chromium (through chromedriver): a
page opened with its charts drawn and every zoom level ready, failing on a
console message or a request for anything but the page; the charts as the
page holds them; a chart hovered, and the tooltips the page then shows. A
browser that does not start fails the tests that use it; there is no skip."""

import json
import os
import re
import time
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from conftest import REPO

CHROMEDRIVER = "/usr/bin/chromedriver"
# Screenshots are kept here for CI to collect.
ARTIFACTS = Path(os.environ.get("VELMORA_TEST_ARTIFACTS", REPO / "out" / "test-artifacts"))
WAIT_S = 120


@pytest.fixture(scope="module")
def browser():
    options = Options()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1600", "--disable-dev-shm-usage"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(WAIT_S)
    yield driver
    driver.quit()


def poll(driver, script, timeout=WAIT_S):
    end = time.monotonic() + timeout
    while True:
        got = driver.execute_script(script)
        if got:
            return got
        assert time.monotonic() < end, f"timed out waiting for: {script}"
        time.sleep(0.05)


def open_report(driver, report):
    """Opens a page, waits for its charts and every zoom level, and fails
    on a console message or a request for anything but the page."""
    driver.get_log("browser")
    driver.get_log("performance")
    driver.get(report.as_uri())
    state = poll(driver, "return document.body.getAttribute('data-charts')")
    assert state == "ready", state
    poll(driver, "return document.body.getAttribute('data-levels') === 'ready'")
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
        "return velmoraCharts.map(function (c) { return {key: c.spec.key, group: c.spec.group, kind: c.spec.kind || 'ticks',"
        " series: c.u.series.map(function (s) { return s.label; }), shown: c.u.series.map(function (s) { return s.show; }),"
        " level: c.view.level, min: c.u.scales.x.min, max: c.u.scales.x.max, points: c.u.data[0].length}; })"
    )


def screenshot(driver, name):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    assert driver.save_screenshot(str(ARTIFACTS / name))


def plot_area(driver, index):
    """Chart `index`'s plot area, scrolled to the middle of the window."""
    figure = driver.find_elements(By.CSS_SELECTOR, "figure.vchart")[index]
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", figure)
    return figure.find_element(By.CSS_SELECTOR, ".u-over")


def hover(driver, index, x, y=None):
    """Moves the mouse onto chart `index` at x (and y) px from its plot
    area's top left corner (y: the middle) and returns the tooltips the
    page then shows, [(chart index, text)]."""
    over = plot_area(driver, index)
    size = over.size
    y = size["height"] / 2 if y is None else y
    ActionChains(driver).move_to_element_with_offset(over, x - size["width"] / 2, y - size["height"] / 2).perform()
    poll(driver, f"return velmoraCharts[{index}].u.cursor.left >= 0;")
    return driver.execute_script(
        "return velmoraCharts.map(function (c, i) { return [i, c.tip.style.display === 'block' ? c.tip.textContent : null]; })"
        ".filter(function (t) { return t[1] !== null; });"
    )


def drag(driver, index, x0, x1):
    """A drag across chart `index` from x0 to x1 px (from its left edge)."""
    over = plot_area(driver, index)
    width = over.size["width"]
    ActionChains(driver).move_to_element_with_offset(over, x0 - width / 2, 0).click_and_hold().move_by_offset(x1 - x0, 0).release().perform()


def js_number(v):
    """A value as a tooltip prints it: 7 significant digits, no trailing
    zeros."""
    text = f"{float(f'{v:.7g}')!r}"
    return text[:-2] if text.endswith(".0") else text


def read_tip(text):
    """A tooltip's head and its rows as {label: (low, high)}."""
    head, *rows = text.split("\n")
    values = {}
    for row in rows:
        label, _, value = row.rpartition(": ")
        low, _, high = value.partition(" – ")
        values[label] = (low, high or low)
    return head, values


TICK_HEAD = re.compile(r"^(?:tick at|(\d+) ticks from) (\S+) (\S+)$")
