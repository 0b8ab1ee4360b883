"""A plan's plan.html in headless Chromium (browser_helper.py): for a size
plan, every configuration judged as a point of cost against each key, the
answer's own, with a tooltip that reads plan.csv's verdict; for a headroom
plan, each target's share over against the multiplier, read at the answer
as plan.json has it."""

import csv
import json
from pathlib import Path

import pytest

from browser_helper import browser, charts, hover, js_number, open_report, read_tip, screenshot  # noqa: F401
from velmora_lab import plan_headroom, plan_size

FIXTURES = Path(__file__).parent / "fixtures"
VARY = {"topology.rdma_rails": (1, 8), "topology.storage_nodes": (1, 4)}


@pytest.fixture(scope="module")
def sized(tmp_path_factory):
    out = tmp_path_factory.mktemp("size") / "out"
    plan_size(FIXTURES / "fabric.json", VARY, out, workers=0)
    return out


@pytest.fixture(scope="module")
def headroom(tmp_path_factory):
    out = tmp_path_factory.mktemp("headroom") / "out"
    plan_headroom(FIXTURES / "storage.json", out, workers=0)
    return out


def _spec(browser, index):
    return browser.execute_script(f"return velmoraCharts[{index}].spec;")


def _hover_point(browser, index, x, y):
    pos = browser.execute_script(f"var u = velmoraCharts[{index}].u; return [u.valToPos({x}, 'x'), u.valToPos({y}, 'y')];")
    shown = hover(browser, index, *pos)
    assert [i for i, _ in shown] == [index]
    return shown[0][1].split("\n")


def test_size_draws_every_configuration_and_the_answer(browser, sized):
    answer = json.loads((sized / "plan.json").read_text())["designs"]
    rows = list(csv.DictReader(open(sized / "plan.csv")))
    open_report(browser, sized / "plan.html")
    drawn = charts(browser)
    keys = list(VARY)
    assert [(c["group"], c["key"]) for c in drawn] == [(f"key{k}", d) for k in range(len(keys)) for d in ("pcs", "usm")]
    for index, c in enumerate(drawn):
        key, design = keys[int(c["group"][3:])], c["key"]
        assert c["kind"] == "scatter" and c["series"][1:] == ["meets", "breaks a target", "answer"]
        mine = [r for r in rows if r["design"] == design]
        spec = _spec(browser, index)
        assert sum(len(s["x"]) for s in spec["series"]) == len(mine)
        # The answer: its own point, at its value and cost, the line at its value.
        got = answer[design]
        assert spec["series"][2]["x"] == [got["values"][key]] and spec["series"][2]["y"] == [got["cost"]]
        assert [m["t"] for m in spec["lines"]] == [got["values"][key]]
        lines = _hover_point(browser, index, got["values"][key], got["cost"])
        assert lines[0] == "answer" and lines[-1] == "meets" and f"cost {got['cost']:g}" in lines
        assert [f"{k} = {v}" for k, v in got["values"].items()] == lines[1 : 1 + len(keys)]
        # A configuration that breaks a target: plan.csv's verdict, in words.
        broke = next(r for r in mine if r["meets"] == "no")
        lines = _hover_point(browser, index, broke[key], broke["cost"])
        at = lines.index(f"{keys[0]} = {broke[keys[0]]}")
        assert lines[at - 1] == "breaks a target" and lines[at + 1] == f"{keys[1]} = {broke[keys[1]]}"
        assert lines[at + 3].startswith("breaks ") and "roce_p99_us (" in lines[at + 3]
    screenshot(browser, "plan-size.png")


def test_headroom_draws_the_shares_against_the_multiplier(browser, headroom):
    plan = json.loads((headroom / "plan.json").read_text())
    open_report(browser, headroom / "plan.html")
    drawn = charts(browser)
    assert [(c["group"], c["key"]) for c in drawn] == [("multiplier", "pcs"), ("multiplier", "usm")]
    for index, c in enumerate(drawn):
        got = plan["designs"][c["key"]]
        spec = _spec(browser, index)
        assert spec["log"] and spec["targets"][0]["value"] == 100 * plan["allow"]
        assert spec["lines"][0]["t"] == got["multiplier"]
        # At the answer: each share the chart draws, as plan.json's curve has it.
        point = next(p for p in got["curve"] if p["multiplier"] == got["multiplier"])
        x = browser.execute_script(f"return velmoraCharts[{index}].u.valToPos({got['multiplier']}, 'x');")
        (shown,) = hover(browser, index, x)
        head, values = read_tip(shown[1])
        assert head == f"load multiplier = {js_number(got['multiplier'])}"
        assert values and {n: v for n, v in values.items()} == {n: (js_number(100 * point[n]),) * 2 for n in values}
        # The target that breaks first is drawn.
        assert got["breaks_first"] in values
    screenshot(browser, "plan-headroom.png")
