"""The charts' page fragments: their data survives any label, and a missing
library is one line that says how to install it."""

import json
import re

import numpy as np
import pytest

from velmora_lab.charts import interactive
from velmora_lab.charts.pyramid import Pyramid, TickSeries
from velmora_lab.errors import ChartLibraryError, LabError


def _specs(fragment):
    return [json.loads(m) for m in re.findall(r"<script type='application/json'>(.*?)</script>", fragment, re.S)]


LABELS = ["pcs", "a </script><script>alert(1)</script>", "µs & <b>", "levels-0"]


@pytest.mark.parametrize("label", LABELS)
def test_a_label_never_ends_the_data_early(label):
    pyramid = Pyramid(2)
    pyramid.add(np.arange(10.0))
    chart = interactive.Chart(
        "col",
        label,
        label,
        [TickSeries(label, "#123456", pyramid.payload())],
        interactive.Marks(targets=[interactive.Target(3.0, label)], lines=[interactive.Line(2000, label, "#000")]),
    )
    fragment = interactive.timeline_charts("g", [chart], 0, 1000, 1e3, "ms")
    (spec,) = _specs(fragment)
    assert spec["title"] == spec["series"][0]["label"] == spec["targets"][0]["label"] == label
    assert spec["series"][0]["pyramid"]["rows"] == 10 and len(spec["series"][0]["pyramid"]["levels"]) == 3
    assert (spec["t0"], spec["tick"], spec["lines"][0]["t"]) == (0, 1000, 2000)


def test_value_charts_keep_gaps_as_nulls():
    series = interactive.PointSeries("usm", "#000", [1.0, None, float("nan")], [0.5, None, 2.0])
    (spec,) = _specs(interactive.value_charts("x", [interactive.Chart("m", "m", "m", [series])], [1, 2, 4], "x"))
    assert spec["kind"] == "points" and spec["xs"] == [1.0, 2.0, 4.0]
    assert spec["series"][0]["hi"] == [1.0, None, None] and spec["series"][0]["lo"] == [0.5, None, 2.0]


def test_a_missing_library_is_one_line_naming_the_set_up(monkeypatch, tmp_path):
    monkeypatch.setattr(interactive, "VENDOR", tmp_path)
    with pytest.raises(ChartLibraryError) as raised:
        interactive.library()
    assert isinstance(raised.value, LabError) and raised.value.status == 1
    (line,) = raised.value.lines()
    assert "scripts/setup.sh" in line and str(tmp_path) in line
