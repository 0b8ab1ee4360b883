import base64
import io
import json
import math
import os
import shutil
import subprocess
from html.parser import HTMLParser

import numpy as np
import pytest
from PIL import Image

from conftest import REPO, STRESS_SCENARIO, run_lab
from velmora_lab import cli
from velmora_lab.charts.interactive import VENDOR
from velmora_lab.compare import figures
from velmora_lab.compare.digest import Changes, Envelope
from velmora_lab.core import InProcess
from velmora_lab.errors import ScenarioError
from velmora_lab.scenario.targets import policy_targets

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Page(HTMLParser):
    """Tags with their attributes, and the verdict table's rows."""

    def __init__(self, text):
        super().__init__()
        self.tags = []
        self.rows = {}
        self._row = None
        self._cell = None
        self._table = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if tag == "table":
            self._table = attrs.get("id")
        if self._table == "verdict" and tag == "tr" and "data-key" in attrs:
            self._row = self.rows.setdefault(attrs["data-key"], {"cells": []})
        if self._row is not None and tag == "td":
            self._cell = {"class": attrs.get("class"), "value": attrs.get("data-value"), "text": ""}
            self._row["cells"].append(self._cell)

    def handle_endtag(self, tag):
        if tag == "td":
            self._cell = None
        if tag == "tr":
            self._row = None
        if tag == "table":
            self._table = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell["text"] += data


def _summaries(out):
    return [json.loads((out / d / "summary.json").read_text()) for d in ("pcs", "usm")]


def _numeric_leaves(summary):
    identity = {"duration_us", "tick_us", "seed"}
    leaves = {k: v for k, v in summary.items() if isinstance(v, (int, float)) and k not in identity}
    leaves.update({f"final_topology.{k}": v for k, v in summary["final_topology"].items()})
    return leaves


# The direction each metric is judged by, restated here from the rule:
# lower latency, lag, congestion and rejections are better; more admitted is
# better; totals of offered load and the final topology are not judged.
LOWER_BETTER = {
    "rejected_total", "roce_p99_us", "roce_util_p99", "ecn_marks_total", "cnp_packets_total",
    "pfc_pause_us_total", "gpu_kernel_p99_us", "gpu_util_p99", "txg_lag_p99_us", "metadata_p99_us",
    "metadata_queue_age_p99_us", "scaling_actions",
}  # fmt: skip
HIGHER_BETTER = {"admitted_total"}


def test_runs_both_designs_with_the_same_seed(compared):
    pcs, usm = _summaries(compared)
    assert (pcs["system"], usm["system"]) == ("pcs", "usm")
    assert pcs["seed"] == usm["seed"] == STRESS_SCENARIO["seed"]
    assert pcs["duration_us"] == usm["duration_us"] == STRESS_SCENARIO["duration_us"]


def test_verdict_table_holds_the_summaries(compared):
    pcs, usm = _summaries(compared)
    page = Page((compared / "report.html").read_text())
    a_leaves, b_leaves = _numeric_leaves(pcs), _numeric_leaves(usm)
    assert set(page.rows) == set(a_leaves)
    judged = 0
    for key, row in page.rows.items():
        cells = {c["class"]: c for c in row["cells"]}
        a, b = a_leaves[key], b_leaves[key]
        assert float(cells["a"]["value"]) == a and float(cells["b"]["value"]) == b, key
        assert float(cells["diff"]["value"]) == b - a, key
        for cell, v in ((cells["a"], a), (cells["b"], b)):
            assert math.isclose(float(cell["text"]), v, rel_tol=1e-5, abs_tol=1e-12), key
        better = cells["better"]["text"]
        if key in LOWER_BETTER or key in HIGHER_BETTER:
            if a == b:
                assert better == "tie", key
            else:
                lower = "pcs" if a < b else "usm"
                higher = "usm" if lower == "pcs" else "pcs"
                assert better == (lower if key in LOWER_BETTER else higher), key
                judged += 1
        else:
            assert better == "—", key
    assert judged >= 5  # the stress run separates the designs on several metrics


def test_markdown_summary_holds_the_same_numbers(compared):
    pcs, usm = _summaries(compared)
    md = (compared / "report.md").read_text()
    rows = {line.split("|")[1].strip(): line for line in md.splitlines() if line.startswith("| ")}
    for key, v in _numeric_leaves(pcs).items():
        cells = [c.strip() for c in rows[key].split("|")]
        assert math.isclose(float(cells[3]), v, rel_tol=1e-5, abs_tol=1e-12), key
        assert math.isclose(float(cells[4]), _numeric_leaves(usm)[key], rel_tol=1e-5, abs_tol=1e-12), key
    assert len(md) < 65536  # a pull-request comment's limit


QUIET = {"name": "quiet", "duration_us": 100000, "seed": 3, "policy": {"target_roce_p99_us": 200}}


@pytest.mark.parametrize(
    "scenario, settle_us, allow",
    [("stress", None, 0.01), ("stress", 150000, 0.3), ("quiet", None, 0.01), ("quiet", 0, 0.0)],
)
def test_each_run_is_judged_as_a_plan_judges_it(compared, tmp_path, scenario, settle_us, allow):
    """The report says, per design, whether the run meets its targets: the
    one judge's verdict on the core's own counts of that run."""
    from velmora_lab.core import load_module
    from velmora_lab.judge import Judgement, settle_of

    args = [*(["--settle", str(settle_us)] if settle_us is not None else []), "--allow", str(allow), "--format", "md"]
    if scenario == "stress":
        doc = STRESS_SCENARIO
        done = run_lab("compare", compared / "pcs", compared / "usm", "--out", tmp_path / "o", *args)
    else:
        doc = QUIET
        (tmp_path / "quiet.json").write_text(json.dumps(QUIET))
        done = run_lab("compare", tmp_path / "quiet.json", "--out", tmp_path / "o", *args)
    assert done.returncode == 0, done.stderr
    md = (tmp_path / "o" / "report.md").read_text()
    assert "<table id='meets'>" in (tmp_path / "o" / "report.html").read_text()
    for design in ("pcs", "usm"):
        settle = settle_of(doc["duration_us"], settle_us)
        j = Judgement.of(load_module().run(dict(doc, system=design), design, settle_us=settle).judged, allow)
        assert j.meets == (scenario == "quiet")
        broken = ", ".join(f"{name} {j.share(name):.1%}" for name in j.broken()) or "—"
        row = f"| {design} | {'**yes**' if j.meets else 'no'} | {j.ticks} from {settle} µs | {broken} |"
        assert row in md.splitlines(), md


def test_report_is_self_contained_and_every_image_decodes(compared):
    text = (compared / "report.html").read_text()
    # The one address is the charting library's own notice, in a comment.
    library = (VENDOR / "uPlot.iife.min.js").read_text()
    assert text.count(library) == 1
    rest = text.replace(library, "")
    assert "http:" not in rest and "https:" not in rest and "url(" not in rest
    page = Page(text)
    assert not [t for t, _ in page.tags if t in ("link", "iframe", "object", "embed")]
    assert not [a for t, a in page.tags if t == "script" and "src" in a]
    sources = [attrs["src"] for tag, attrs in page.tags if "src" in attrs]
    assert sources and all(s.startswith("data:image/png;base64,") for s in sources)
    files = sorted(compared.glob("*.png"))
    beside = {f.read_bytes() for f in files}
    for s in sources:
        png = base64.b64decode(s.split(",", 1)[1], validate=True)
        assert png.startswith(PNG_SIGNATURE) and png in beside
        with Image.open(io.BytesIO(png)) as img:
            img.verify()
    stems = {f.stem for f in files}
    assert {"fabric", "gpu", "txg", "metadata", "admission", "topology", "congestion"} <= stems
    # The stress run congests the fabric, so its breakdown over time is drawn.
    assert "congestion_time" in stems
    # The timelines and the topology are interactive charts on the page,
    # their PNGs beside it.
    charts = [a["id"] for t, a in page.tags if t == "figure" and "vchart" in a.get("class", "")]
    columns = [c for _, _, panels in figures.TIMELINE_FIGURES for c, _ in panels] + [c for c, _ in figures.TOPOLOGY_PANELS]
    assert charts == [f"chart-timeline-{c}" for c in columns]
    assert len(sources) == len(files) - len(figures.TIMELINE_FIGURES) - 1


def test_policy_targets_come_from_the_scenario(compared):
    text = (compared / "report.html").read_text()
    targets = text.split("id='targets'", 1)[1].split("</table>", 1)[0]
    assert "<td class='l'>target_txg_lag_us</td><td class='l'>txg_lag_us</td><td>100000 µs</td>" in targets
    assert "<td class='l'>target_metadata_p99_us</td><td class='l'>metadata_p99_us</td><td>2000 µs</td>" in targets
    assert "<td class='l'>target_roce_p99_us</td><td class='l'>roce_p99_us</td><td>18 µs</td>" in targets


def test_two_run_directories_without_a_scenario_use_default_targets(compared, tmp_path):
    for d in ("pcs", "usm"):
        shutil.copytree(compared / d, tmp_path / d)
        (tmp_path / d / "scenario.json").unlink()
    done = run_lab("compare", tmp_path / "pcs", tmp_path / "usm", "--out", tmp_path / "report")
    assert done.returncode == 0, done.stderr
    text = (tmp_path / "report" / "report.html").read_text()
    assert "Targets from the defaults" in text
    assert "<td>250000 µs</td>" in text
    first = Page((compared / "report.html").read_text()).rows
    again = Page(text).rows
    assert {k: [c["value"] for c in r["cells"]] for k, r in again.items()} == {
        k: [c["value"] for c in r["cells"]] for k, r in first.items()
    }


def _targets_table(report):
    return report.read_text().split("id='targets'", 1)[1].split("</table>", 1)[0]


def test_a_failed_compare_leaves_each_run_with_its_own_scenario(program, tmp_path):
    """A compare of another scenario into the same folder fails (another run
    holds pcs's directory): the runs there keep the scenario they ran, so a
    compare of the two directories takes the targets of the runs' scenario."""
    import fcntl

    first = tmp_path / "first.json"
    first.write_text(json.dumps({"name": "first", "duration_us": 20000, "policy": {"target_roce_p99_us": 30}}))
    second = tmp_path / "second.json"
    second.write_text(json.dumps({"name": "second", "duration_us": 30000, "seed": 9, "policy": {"target_roce_p99_us": 77}}))
    out = tmp_path / "out"
    done = run_lab("compare", first, "--out", out)
    assert done.returncode == 0, done.stderr
    kept = {d: (out / d / "scenario.json").read_bytes() for d in ("pcs", "usm")}
    lock = os.open(out / "pcs", os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        done = run_lab("compare", second, "--out", out)
    finally:
        os.close(lock)
    assert done.returncode == 1 and "another run is writing" in done.stderr, done.stderr
    assert {d: (out / d / "scenario.json").read_bytes() for d in ("pcs", "usm")} == kept
    assert not list(out.rglob(".*.tmp"))
    done = run_lab("compare", out / "pcs", out / "usm", "--out", tmp_path / "again")
    assert done.returncode == 0, done.stderr
    assert "<td class='l'>target_roce_p99_us</td><td class='l'>roce_p99_us</td><td>30 µs</td>" in _targets_table(
        tmp_path / "again" / "report.html"
    )


@pytest.mark.parametrize(
    "policy,expected",
    [
        ({"target_roce_p99_us": 25}, 25.0),
        ({"target_roce_p99_us": 25.5}, 25.5),
        ({"target_roce_p99_us": "25.5"}, 25.5),
        ({"target_roce_p99_us": "+1e1"}, 10.0),
        ({"target_roce_p99_us": " 25"}, 18.0),
        ({"target_roce_p99_us": "fast"}, 18.0),
        ({"target_roce_p99_us": "1e999"}, 18.0),
        ({"target_roce_p99_us": "1e-310"}, 1e-310),
        ({"target_roce_p99_us": True}, 18.0),
        ({"target_roce_p99_us": None}, 18.0),
        ({"target_roce_p99_us": [25]}, 18.0),
        ([], 18.0),
    ],
)
def test_policy_target_values_read_like_velmora(policy, expected):
    (roce,) = [t for t in policy_targets({"policy": policy}) if t.key == "target_roce_p99_us"]
    assert roce.value == expected


def test_first_of_duplicate_policy_keys_wins(tmp_path):
    from velmora_lab.scenario.document import read_scenario

    path = tmp_path / "dup.json"
    path.write_text('{"policy": {"max_gpu_util": 0.5, "max_gpu_util": 0.9}}')
    for scenario in (read_scenario(path), path):
        (gpu,) = [t for t in policy_targets(scenario) if t.key == "max_gpu_util"]
        assert gpu.value == 0.5


def test_an_underflowing_number_text_resolves_as_velmora_resolves_it(tmp_path):
    """"1e-400" is no number for velmora (it underflows to zero): the run takes
    the default, and so does the report, where the lab's own reader once read 0.0."""
    path = tmp_path / "tiny.json"
    path.write_text('{"policy": {"target_roce_p99_us": "1e-400"}}')
    resolved = InProcess().resolve(path)["policy.target_roce_p99_us"]
    assert (resolved.value, resolved.source) == (18.0, "fallback")
    (roce,) = [t for t in policy_targets(path) if t.key == "target_roce_p99_us"]
    assert (roce.value, roce.from_scenario) == (18.0, False)


def test_a_scenario_velmora_refuses_is_one_error(tmp_path):
    with pytest.raises(ScenarioError, match=r"^the scenario: unknown scale_mode: BOTH$"):
        policy_targets({"scale_mode": "BOTH"})
    path = tmp_path / "s.json"
    path.write_text('{\n  "system": "Usm"}')
    with pytest.raises(ScenarioError, match=rf"^{path}:2:3: unknown system: Usm$"):
        policy_targets(path)
    missing = tmp_path / "missing.json"
    with pytest.raises(ScenarioError, match=rf"^{missing}: No such file or directory$"):
        policy_targets(missing)


def _envelope(times, values, ticks):
    """A whole series through one Envelope: per bucket of `ticks`, the first
    time, min, max and mean."""
    e = Envelope(ticks)
    e.add(times, values)
    return e.result()


@pytest.mark.parametrize("at", [0, 4321, 9999])
def test_downsampling_keeps_every_spike(at):
    values = np.zeros(10000)
    values[at] = 7.5
    values[at - 1] = -2.0
    times = np.arange(10000) * 1000
    ticks = figures.bucket_ticks(len(values))
    t, lo, hi, mean = _envelope(times, values, ticks)
    assert len(t) <= figures.MAX_POINTS
    assert hi.max() == 7.5 and lo.min() == -2.0
    (bucket,) = np.nonzero(hi == 7.5)[0]
    assert t[bucket] <= times[at] < t[bucket] + ticks * 1000


def test_downsampling_ignores_gaps():
    values = np.array([np.nan, 1.0, np.nan, np.nan, 3.0])
    t, lo, hi, mean = _envelope(np.arange(5), values, 2)
    assert hi[0] == 1.0 and np.isnan(hi[1]) and hi[2] == 3.0
    assert mean[0] == 1.0 and np.isnan(mean[1]) and mean[2] == 3.0


@pytest.mark.parametrize(
    "args,status,words",
    [
        (["compare", "no-such.json", "--out", "{tmp}/o"], 1, ["not a scenario file"]),
        (["compare", "{tmp}/no-a", "{tmp}/no-b", "--out", "{tmp}/o"], 1, ["no-a: not a run directory"]),
        (["compare", "a", "b", "c", "--out", "{tmp}/o"], 2, ["one scenario file or two run directories"]),
        (["compare", "{tmp}", "{tmp}", "--out", "{tmp}/o"], 1, ["summary.json: file is missing"]),
        (["compare", "{tmp}/bad.json", "--out", "{tmp}/o"], 1, ["velmora pcs failed", "unknown scale_mode: Both"]),
        (["compare", "{tmp}/broken.json", "--out", "{tmp}/o"], 1, ["broken.json:1: invalid JSON"]),
        (["compare", "{tmp}/bad.json", "--out", "{tmp}/o", "--velmora", "{tmp}/none"], 1, ["not an executable file"]),
        (["trace", "{tmp}", "--out", "{tmp}/t.json"], 1, ["summary.json: file is missing"]),
        # A NUL would end the path the core is given: another file would be used.
        (["compare", "{tmp}/bad.json\0x", "--out", "{tmp}/o"], 2, ["'{tmp}/bad.json\\x00x' holds a NUL character"]),
        (["trace", "{tmp}", "--out", "{tmp}/t.json\0x"], 2, ["holds a NUL character"]),
        (["compare", "{tmp}/nul.json", "--out", "{tmp}/o"], 1, ["nul.json: workload.schedule.file 'load.csv\\x00x' holds a NUL character"]),
        (["compare", "{tmp}", "{tmp}", "--scenario", "{tmp}/nul.json", "--out", "{tmp}/o"], 1, ["nul.json: workload.schedule.file"]),
        # Past a double's range: a usage error, not an overflow.
        (["trace", "{tmp}", "--out", "{tmp}/t.json", "--from", "1e400"], 2, ["argument --from: '1e400' is not a time"]),
        (["trace", "{tmp}", "--out", "{tmp}/t.json", "--to", "1e400s"], 2, ["argument --to: '1e400s' is not a time"]),
        # Refused before either design runs.
        (["compare", "{tmp}/short.json", "--out", "{tmp}/o", "--settle", "2ms"], 2, ["--settle 2000 µs: outside the run (0 to its duration, 1000 µs)"]),
        (["compare", "{tmp}/short.json", "--out", "{tmp}/o", "--allow", "1.5"], 2, ["--allow 1.5: a share of at least 0 and below 1"]),
    ],
)
def test_command_line_errors(program, tmp_path, capsys, args, status, words):
    (tmp_path / "bad.json").write_text('{"duration_us": 1000, "scale_mode": "Both"}')
    (tmp_path / "broken.json").write_text('{"duration_us": 1000,')
    (tmp_path / "short.json").write_text('{"duration_us": 1000}')
    (tmp_path / "nul.json").write_text(json.dumps({"workload": {"schedule": {"shape": "step", "file": "load.csv\0x"}}}))
    argv = [a.replace("{tmp}", str(tmp_path)) for a in args]
    with pytest.raises(SystemExit) as exit_:
        raise SystemExit(cli.main(argv))
    assert exit_.value.code == status
    err = capsys.readouterr().err
    assert "Traceback" not in err
    for w in words:
        assert w.replace("{tmp}", str(tmp_path)) in err


# ---------------------------------------------------------------- load schedules

EXAMPLES = REPO / "examples"


def _short_daily(folder):
    """examples/daily.json for half a second, in another folder beside its own
    copy of the CSV file, which is relative to the scenario."""
    doc = json.loads((EXAMPLES / "daily.json").read_text())
    doc["duration_us"] = 500000
    shutil.copy(EXAMPLES / "daily.csv", folder / "daily.csv")
    path = folder / "daily.json"
    path.write_text(json.dumps(doc))
    return path


# name, scenario, the points the run reaches (µs), the interactive rate at some ticks
SCHEDULED = [
    ("spike", lambda folder: EXAMPLES / "spike.json", [0, 1000000, 2500000],
     {0: 1000, 999000: 1000, 1000000: 10000, 2499000: 10000, 2500000: 1000, 4000000: 1000}),
    ("daily", _short_daily, [0, 200000, 400000],
     {0: 400, 100000: 350, 200000: 300, 300000: 325, 400000: 350, 500000: 575}),
]  # fmt: skip


def _drawn(fig):
    """What each panel of a figure draws: its title, its lines by label as
    (x, y), and the x of its schedule-point marks."""
    panels = []
    for ax in fig.axes:
        lines = {line.get_label(): (line.get_xdata(), line.get_ydata()) for line in ax.get_lines()}
        points = [seg[0][0] for c in ax.collections if c.get_label() == "schedule point" for seg in c.get_segments()]
        panels.append((ax.get_title(), lines, points))
    return panels


@pytest.fixture(scope="module", params=SCHEDULED, ids=[c[0] for c in SCHEDULED])
def scheduled(request, program, tmp_path_factory):
    """compare on a scenario with a load schedule, run from outside the
    scenario's folder, with what every figure draws."""
    from velmora_lab.compare import report

    name, make, points, samples = request.param
    folder = tmp_path_factory.mktemp(name)
    drawn = {}
    to_png = figures.png_bytes

    def keep(fig):
        drawn[fig._suptitle.get_text()] = _drawn(fig)
        return to_png(fig)

    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(figures, "png_bytes", keep)
        mp.chdir(tmp_path_factory.mktemp("elsewhere"))
        report.compare_scenario(make(folder), folder / "out", markdown=True)
    return folder / "out", drawn, points, samples


def test_offered_load_is_drawn_with_the_schedules_points(scheduled):
    out, drawn, points, samples = scheduled
    (title,) = [t for t in drawn if t.startswith("Offered load")]
    summary = json.loads((out / "pcs" / "summary.json").read_text())
    scale, _ = figures.time_scale(summary["duration_us"])
    requests = drawn[title][0]
    x, y = requests[1]["interactive (interactive_rps)"]
    at = np.array(sorted(samples)) / scale
    # Steps: each value holds from its time until the next.
    assert y[np.searchsorted(x, at, side="right") - 1].tolist() == [samples[t] for t in sorted(samples)]
    expected = [p / scale for p in points]
    timelines = [t for t, _, _ in figures.TIMELINE_FIGURES]
    for figure_title, panels in drawn.items():
        if figure_title.startswith("Offered load") or figure_title in timelines:
            for panel_title, _, marked in panels:
                assert marked == pytest.approx(expected), (figure_title, panel_title)
    page = Page((out / "report.html").read_text())
    ids = [a.get("id") for t, a in page.tags if t == "img"]
    assert ids[0] == "fig-offered_load" and (out / "offered_load.png").is_file()
    assert f"Load schedule: points reached at {', '.join(map(str, points))} µs" in (out / "report.md").read_text()


def test_two_runs_of_a_scheduled_scenario_draw_its_offered_load(scheduled, tmp_path):
    out = scheduled[0]
    done = run_lab("compare", out / "pcs", out / "usm", "--out", tmp_path / "again", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "again" / "offered_load.png").read_bytes() == (out / "offered_load.png").read_bytes()


def test_a_scenario_without_a_schedule_draws_no_offered_load(compared):
    assert not (compared / "offered_load.png").exists()
    assert "schedule" not in (compared / "report.html").read_text()
    assert "Load schedule" not in (compared / "report.md").read_text()


@pytest.mark.parametrize("given", ["--velmora", "VELMORA"])
def test_a_scenario_runs_in_process_unless_a_program_is_given(program, tmp_path, given):
    """--velmora runs that program, as before; otherwise both designs run in
    this process, and the program VELMORA names is not started."""
    import os
    import subprocess

    from conftest import LAB

    log = tmp_path / "ran"
    stand_in = tmp_path / "velmora"
    stand_in.write_text(f'#!/bin/sh\necho "$1" >> {log}\nexec {program} "$@"\n')
    stand_in.chmod(0o755)
    scenario = tmp_path / "s.json"
    scenario.write_text(json.dumps({"duration_us": 5000}))
    args = [str(LAB), "compare", str(scenario), "--out", str(tmp_path / "o")]
    env = dict(os.environ)
    if given == "--velmora":
        args += ["--velmora", str(stand_in)]
    else:
        env["VELMORA"] = str(stand_in)
    done = subprocess.run(args, capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert (log.read_text().split() if log.exists() else []) == (["pcs", "usm"] if given == "--velmora" else [])
    for design in ("pcs", "usm"):
        assert json.loads((tmp_path / "o" / design / "summary.json").read_text())["system"] == design


@pytest.mark.parametrize("cuts", [[], [1], [7, 8], [3, 10, 11, 29]])
def test_buckets_and_steps_do_not_depend_on_the_chunks(cuts):
    """compare reads a run in chunks: a bucket or a topology change that
    falls across a chunk's edge comes out as if read whole."""
    times = np.arange(30) * 1000
    values = np.array([np.nan, np.nan, 5, 1, 1, -3, np.nan, 2, 2, 9] * 3, dtype=float)
    topology = np.array([2] * 8 + [3] * 3 + [5] * 19)
    whole = _envelope(times, values, 4)
    env, steps = Envelope(4), Changes()
    for part in np.split(np.arange(30), cuts):
        env.add(times[part], values[part])
        steps.add(times[part], topology[part])
    for got, want in zip(env.result(), whole):
        np.testing.assert_array_equal(got, want)
    t, v = steps.result()
    assert t.tolist() == [0, 8000, 11000, 29000] and v.tolist() == [2, 3, 5, 5]
    assert steps.at(np.array([0, 7999, 8000, 10000, 12000])).tolist() == [2, 2, 3, 3, 5]


# ---------------------------------------------------------------- the report and its figures, as one


def _fail_at_report(step, monkeypatch):
    """Fails the publishing of report.html at `step`, once the figures are
    written: its write, its rename into place (once), or a Ctrl-C."""
    import errno

    open_, rename = os.open, os.rename
    renames = []

    def failing_open(path, *args, **kwargs):
        if ".report.html." in os.fspath(path):
            if step == "ctrl-c":
                raise KeyboardInterrupt
            if step == "write":
                raise OSError(errno.ENOSPC, "No space left on device", path)
        return open_(path, *args, **kwargs)

    def failing_rename(src, dst):
        if step == "rename" and not renames and os.fspath(dst).endswith("report.html") and ".report.html." in os.fspath(src):
            renames.append(dst)
            raise OSError(errno.EIO, "Input/output error", dst)
        return rename(src, dst)

    monkeypatch.setattr(os, "open", failing_open)
    monkeypatch.setattr(os, "rename", failing_rename)


@pytest.mark.parametrize(
    "step,status,words",
    [("write", 1, "report.html: cannot be written: No space left on device"), ("rename", 1, "report.html: cannot be written: Input/output error"), ("ctrl-c", 130, "interrupted")],
)
def test_a_report_fails_with_its_figures(tmp_path, capsys, monkeypatch, step, status, words):
    """A report that cannot be published leaves the previous report and
    every one of its figures as they were: no newer figure beside it."""
    from conftest import GOLDEN

    pcs, usm = (GOLDEN / c / "expect" / "files" for c in ("short-pcs", "short-usm"))
    out = tmp_path / "out"
    assert cli.main(["compare", str(pcs), str(usm), "--out", str(out)]) == 0
    before = {p.name: p.read_bytes() for p in out.iterdir()}
    capsys.readouterr()
    _fail_at_report(step, monkeypatch)
    assert cli.main(["compare", str(usm), str(pcs), "--out", str(out)]) == status
    monkeypatch.undo()
    (line,) = capsys.readouterr().err.splitlines()
    assert words in line
    assert {p.name: p.read_bytes() for p in out.iterdir()} == before
    assert cli.main(["compare", str(usm), str(pcs), "--out", str(out)]) == 0
    after = {p.name: p.read_bytes() for p in out.iterdir()}
    assert after.keys() == before.keys() and after["fabric.png"] != before["fabric.png"]


def _files(folder):
    return {p.relative_to(folder): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def _fail_usm_run(step, monkeypatch):
    from velmora_lab.errors import CoreError

    run = InProcess.run

    def failing_run(self, design, *args, **kwargs):
        if design == "usm":
            raise CoreError("velmora usm failed: the disk is full")
        return run(self, design, *args, **kwargs)

    monkeypatch.setattr(InProcess, "run", failing_run)


# step, how it fails, status, the line
COMPARE_FAILURES = [
    ("the second run", _fail_usm_run, 1, "velmora usm failed"),
    ("the report's write", _fail_at_report, 1, "report.html: cannot be written: No space left on device"),
    ("the report's rename", _fail_at_report, 1, "report.html: cannot be written: Input/output error"),
    ("ctrl-c at the report", _fail_at_report, 130, "interrupted"),
]  # fmt: skip


@pytest.mark.parametrize("step,fail,status,words", COMPARE_FAILURES, ids=[c[0] for c in COMPARE_FAILURES])
def test_a_failed_compare_of_a_scenario_keeps_the_previous_compare_whole(tmp_path, capsys, monkeypatch, step, fail, status, words):
    """The runs of a compare are published with its report: a compare that
    fails after its runs leaves the previous runs beside the previous
    report, nothing of its own, and no hidden file."""
    first, second = tmp_path / "first.json", tmp_path / "second.json"
    first.write_text(json.dumps({"name": "first", "duration_us": 20000}))
    second.write_text(json.dumps({"name": "second", "duration_us": 30000, "seed": 9}))
    out = tmp_path / "out"
    assert cli.main(["compare", str(first), "--out", str(out)]) == 0
    before = _files(out)
    capsys.readouterr()
    fail({"the report's write": "write", "the report's rename": "rename", "ctrl-c at the report": "ctrl-c"}.get(step, step), monkeypatch)
    assert cli.main(["compare", str(second), "--out", str(out)]) == status
    monkeypatch.undo()
    (line,) = capsys.readouterr().err.splitlines()
    assert words in line, line
    assert _files(out) == before
    assert not list(out.rglob(".*"))
    assert cli.main(["compare", str(second), "--out", str(out)]) == 0
    assert json.loads((out / "usm" / "summary.json").read_text())["scenario"] == "second"
    assert "second" in (out / "report.html").read_text()


def _sides(a, b):
    from types import SimpleNamespace

    summary = json.loads((REPO / "tests" / "golden" / "cases" / "short-pcs" / "expect" / "files" / "summary.json").read_text())
    return [SimpleNamespace(label=label, summary={**summary, "admitted_total": value}) for label, value in (("pcs", a), ("usm", b))]


# A count velmora let pass 2**63 - 1 prints negative: marked, never compared.
@pytest.mark.parametrize(
    "a, b, better",
    [(-9223372036854773987, 10, "overflowed"), (10, -2, "overflowed"), (-1, -1, "overflowed"), (5, 10, "usm"), (10, 10, "tie")],
)
def test_a_negative_count_is_marked_overflowed_not_compared(a, b, better):
    from velmora_lab.compare.verdict import verdict_rows

    row = next(r for r in verdict_rows(_sides(a, b)) if r["key"] == "admitted_total")
    assert row["better"] == better
    assert math.isnan(row["diff"]) == (better == "overflowed")
    assert ("not compared" in row["rule"]) == (better == "overflowed")


def test_a_scenario_that_overflows_is_said_to_everywhere(program, tmp_path):
    """As a user meets it: velmora-check warns, the module warns, and the
    report marks the totals instead of judging them; the run's bytes stay."""
    import warnings

    velmora = InProcess().module  # as the lab finds it: installed, else this tree's build
    scenario = tmp_path / "overflow.json"
    scenario.write_text(json.dumps({"name": "overflow", "duration_us": 5000, "workload": {"interactive_rps": 1e300}}))

    check = os.path.join(os.path.dirname(program), "velmora-check")
    done = subprocess.run([check, "--json", str(scenario)], capture_output=True, text=True)
    assert done.returncode == 1, done.stderr
    overflow = [f for f in json.loads(done.stdout) if f["kind"] == "overflow"]
    assert len(overflow) == 1 and overflow[0]["severity"] == "warning"
    assert "requests_total" in overflow[0]["message"] and " wrap at tick 1 " in overflow[0]["message"]

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        summary = velmora.run(scenario).summary
    negative = [k for k, v in summary.items() if k.endswith("_total") and v < 0]
    assert "requests_total" in negative
    said = [str(w.message) for w in caught if issubclass(w.category, velmora.CountWrapWarning)]
    assert len(said) == 1 and all(k in said[0] for k in negative)

    out = tmp_path / "out"
    done = run_lab("compare", scenario, "--out", out, "--format", "md", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    page = Page((out / "report.html").read_text())
    md = (out / "report.md").read_text()
    for key in negative:
        cells = {c["class"]: c["text"] for c in page.rows[key]["cells"]}
        assert cells["better"] == "overflowed", key
        assert any(line.startswith(f"| {key} |") and "overflowed" in line for line in md.splitlines()), key
    assert json.loads((out / "pcs" / "summary.json").read_text()) == summary


def test_every_summary_metric_of_the_registry_has_a_verdict_rule():
    """The verdict compares every metric summary.json's registry lists:
    a member added to the core has its rule here, or the report fails."""
    from velmora_lab.compare.verdict import RULES
    from velmora_lab.io import outputs

    assert set(RULES) == {m.key for m in outputs.SUMMARY_METRICS}
