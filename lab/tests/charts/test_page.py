"""The page kit: every text a block holds is text in the page, whatever it
says, in each kind of block and attribute; the Markdown twin keeps a value
in its table cell; and the reports built from it (compare, sweep, plan)
escape what comes from a run or a scenario."""

import json
from html.parser import HTMLParser

import pytest

from conftest import REPO, run_lab
from velmora_lab import plan_size
from velmora_lab.charts import interactive
from velmora_lab.charts import page as kit
from velmora_lab.charts.page import Bullets, Cell, Charts, Code, Column, Heading, Image, Para, Row, Span, Strong, Table

HOSTILE = ["</script><script>alert(1)</script>", "a <b>bold</b> & 'quoted' \"value\"", "x' onmouseover='alert(1)", "pipe | and\nline"]


class Parsed(HTMLParser):
    """The elements of a page (with their attributes), its text and the
    contents of its scripts."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.tags, self.text, self.scripts = [], [], []
        self._in = None
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))
        if tag in ("script", "style"):
            self._in = tag
            if tag == "script":
                self.scripts.append((dict(attrs).get("type"), ""))

    def handle_endtag(self, tag):
        if tag == self._in:
            self._in = None

    def handle_data(self, data):
        if self._in == "script":
            kind, text = self.scripts[-1]
            self.scripts[-1] = (kind, text + data)
        elif self._in is None:
            self.text.append(data)


def _blocks(value):
    """One block of each kind, and an attribute of each kind, holding `value`."""
    return [
        Heading(["h ", value], 1, id=value),
        Para([value, Strong(value), Code(value), Span(value, value)]),
        kit.note(value),
        Bullets([value, [Strong(value), ": ", value]]),
        Table([Column(value, left=True), Column(value)], [Row([value, Cell(value, value, {"value": value})], value, {"key": value}), [value, value]], id=value),
        Image(b"\x89PNG", value, id=value, file="f.png"),
    ]


@pytest.mark.parametrize("value", HOSTILE)
def test_a_value_is_text_in_every_block_and_attribute(value):
    page = kit.html_text(value, _blocks(value))
    parsed = Parsed(page)
    # The kit's own elements only: no script, no handler, nothing opened by the value.
    assert [t for t, _ in parsed.tags] == (
        ["html", "head", "meta", "title", "style", "body", "h1", "p", "b", "code", "span", "p", "ul", "li", "li", "b"]
        + ["table", "tr", "th", "th", "tr", "td", "td", "tr", "td", "td", "img"]
    )
    assert all(not name.startswith("on") for _, attrs in parsed.tags for name in attrs)
    attrs = [a for _, a in parsed.tags]
    assert {a.get("id") for a in attrs if "id" in a} == {value}
    assert [a["data-key"] for a in attrs if "data-key" in a] == [value]
    assert [a["data-value"] for a in attrs if "data-value" in a] == [value]
    assert [a["alt"] for a in attrs if "alt" in a] == [value]
    texts = "".join(parsed.text)
    # The title, the heading, four in the paragraph, the note, three in the
    # list, two headers and four cells.
    assert texts.count(value) == 16


@pytest.mark.parametrize("value", HOSTILE)
def test_a_value_stays_in_its_markdown_cell(value):
    table = Table([Column("a", left=True), Column("b")], [[value, Strong(value)]])
    header, align, row = kit.table_markdown(table)
    assert (header, align) == ("| a | b |", "|---|---:|")
    # Split on the pipes that are not escaped: as many cells as columns.
    cells = row.replace("\\|", "\0").split("|")[1:-1]
    assert len(cells) == 2 and "\n" not in row
    assert cells[0].strip().replace("\0", "|") == value.replace("\n", " ")


def test_markdown_blocks_are_separated_by_a_blank_line_and_charts_have_none():
    blocks = [Heading("T", 1), Para(["a ", Code("b"), kit.BREAK, "c"]), Charts(["<figure>"]), Bullets(["x", [Strong("y"), "!"]]), Image(b"", "fig", file="p.png")]
    assert kit.markdown(blocks) == "# T\n\na `b`\nc\n\n- x\n- **y**!\n\n![fig](p.png)\n"


def test_a_table_row_of_the_wrong_width_is_refused():
    with pytest.raises(ValueError):
        kit.table_html(Table([Column("a")], [["1", "2"]]))


def _holds_as_text(page, value):
    """The page has the kit's scripts only (the library, the chart code,
    then the charts' data, each whole JSON) and `value` in its text."""
    parsed = Parsed(page)
    kinds = [kind for kind, _ in parsed.scripts]
    assert kinds[:2] == [None, None] and set(kinds[2:]) <= {"application/json"}
    for kind, text in parsed.scripts[2:]:
        json.loads(text)
    assert value in "".join(parsed.text)
    return parsed


@pytest.mark.parametrize("value", HOSTILE)
def test_a_value_in_a_chart_stays_in_its_data(value):
    chart = interactive.Chart(value, value, value, [interactive.PointSeries(value, "#000", [1.0, 2.0])], interactive.Marks(lines=[interactive.Line(1, value, "#000")]))
    points = interactive.Chart(value, value, value, [interactive.Points(value, "#000", [1.0], [2.0], [[value, value]])])
    fragments = [interactive.value_charts(value, [chart], [1, 2], value), interactive.scatter_charts(value, [points], value)]
    parsed = _holds_as_text(kit.html_text(value, [Heading(value), Charts(fragments)], charts=True), value)
    specs = [json.loads(text) for _, text in parsed.scripts[2:]]
    assert [s["title"] for s in specs] == [value, value]
    assert specs[0]["lines"][0]["label"] == specs[1]["series"][0]["tip"][0][1] == value
    assert [a["id"] for t, a in parsed.tags if t == "figure"] == [f"chart-{value}-{value}"] * 2


# ---------------------------------------------------------------- the reports


@pytest.fixture(scope="module")
def hostile_scenario(tmp_path_factory):
    """A short scenario whose file and name try to end the page's elements."""
    folder = tmp_path_factory.mktemp("hostile")
    path = folder / f"{HOSTILE[0].replace('/', '-')}.json"
    path.write_text(json.dumps({"name": HOSTILE[0], "duration_us": 20000, "seed": 3, "workload": {"interactive_rps": 4000}}))
    return path


def test_the_reports_escape_a_scenarios_name_and_file(hostile_scenario, tmp_path):
    name = hostile_scenario.name
    done = run_lab("compare", hostile_scenario, "--out", tmp_path / "compare")
    assert done.returncode == 0, done.stderr
    _holds_as_text((tmp_path / "compare" / "report.html").read_text(), HOSTILE[0])

    plan_size(hostile_scenario, {"topology.rdma_rails": (1, 2)}, tmp_path / "plan", design="pcs", workers=0)
    _holds_as_text((tmp_path / "plan" / "plan.html").read_text(), name)

    sweep = tmp_path / "<img src=x onerror=alert(1)> & 'q'.json"
    sweep.write_text(json.dumps({"base": str(hostile_scenario), "designs": ["pcs"], "seeds": 1, "vary": {"workload.interactive_rps": [1000, 2000]}}))
    done = run_lab("sweep", sweep, "--out", tmp_path / "sweep", "--workers", "1")
    assert done.returncode == 0, done.stderr
    _holds_as_text((tmp_path / "sweep" / "report.html").read_text(), sweep.name)
    assert f"# Sweep `{sweep.name}`" in (tmp_path / "sweep" / "report.md").read_text()


def test_a_report_inlines_the_one_stylesheet_once(tmp_path):
    done = run_lab("compare", REPO / "tests" / "golden" / "cases" / "short-pcs" / "expect" / "files", REPO / "tests" / "golden" / "cases" / "short-usm" / "expect" / "files", "--out", tmp_path)
    assert done.returncode == 0, done.stderr
    page = (tmp_path / "report.html").read_text()
    assert [t for t, _ in Parsed(page).tags].count("style") == 1
    assert kit.STYLESHEET.read_text() in page
