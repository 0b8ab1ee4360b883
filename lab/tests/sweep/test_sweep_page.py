"""A sweep's report.html in headless Chromium (browser_helper.py): what
report.md says, the charts of each numeric key zooming together, and a
hover reading every line's spread over the seeds from results.csv."""

import pandas as pd
import pytest

from browser_helper import browser, charts, hover, js_number, open_report, poll, read_tip, screenshot  # noqa: F401
from conftest import REPO, run_lab

RAILS, LOAD = "policy.max_rdma_rails", "workload.interactive_rps"


@pytest.fixture(scope="module")
def swept(tmp_path_factory):
    out = tmp_path_factory.mktemp("sweep") / "out"
    done = run_lab("sweep", REPO / "examples" / "sweep-interactive.json", "--out", out)
    assert done.returncode == 0, done.stderr
    return out


def test_sweep_report_charts_zoom_by_key(browser, swept):
    open_report(browser, swept / "report.html")
    drawn = charts(browser)
    groups = [c["group"] for c in drawn]
    assert set(groups) == {LOAD, RAILS}
    assert groups.count(LOAD) == groups.count(RAILS) > 0
    # Two designs by three rail caps: six lines, each with its band's edge.
    first = drawn[0]
    assert len(first["series"]) == 1 + 2 * 6 and first["points"] == 7
    browser.execute_script("velmoraCharts[0].u.setScale('x', {min: 2000, max: 16000});")
    poll(browser, "return velmoraCharts[1].u.scales.x.max === 16000;")
    for c in charts(browser):
        if c["group"] == LOAD:
            assert (c["min"], c["max"]) == (2000, 16000)
        else:
            assert (c["min"], c["max"]) == (4, 16)
    screenshot(browser, "sweep-report.png")


# The key hovered, at which value, and what makes a line: against the load,
# each design and rail cap; against the rail cap, each design, the seven
# loads being too many lines (their spread joins the band).
HOVERS = [(LOAD, 8000, ["design", RAILS]), (RAILS, 8, ["design"])]


@pytest.mark.parametrize("group, at, lines", HOVERS)
def test_a_hover_reads_each_lines_spread_over_the_seeds(browser, swept, group, at, lines):
    results = pd.read_csv(swept / "results.csv")
    open_report(browser, swept / "report.html")
    drawn = charts(browser)
    index = next(i for i, c in enumerate(drawn) if c["group"] == group)
    metric = drawn[index]["key"]
    x = browser.execute_script(f"return velmoraCharts[{index}].u.valToPos({at}, 'x');")
    (shown,) = hover(browser, index, x)
    assert shown[0] == index
    head, values = read_tip(shown[1])
    assert head == f"{group} = {at}"
    expected = {}
    for key, runs in results[results[group] == at].groupby(lines if len(lines) > 1 else lines[0]):
        key = key if isinstance(key, tuple) else (key,)
        label = key[0] + "".join(f" ({q}={v})" for q, v in zip(lines[1:], key[1:]))
        lo, hi = js_number(runs[metric].min()), js_number(runs[metric].max())
        expected[label] = (lo, hi) if lo != hi else (hi, hi)
    assert values == expected


def test_the_page_says_what_the_summary_says(swept):
    page = (swept / "report.html").read_text()
    md = (swept / "report.md").read_text()
    for table in ("keys", "crossings"):
        assert f"<table id='{table}'>" in page
    # Each crossing of the summary is a row of the page's table.
    rows = [line for line in md.splitlines() if line.startswith("| `")]
    assert rows and page.count("<tr><td class='l'><code>") == len(rows)
    assert page.count("<img ") == len(list((swept / "plots").glob("*.png")))
