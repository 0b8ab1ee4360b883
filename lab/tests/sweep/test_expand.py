"""Sweep files expanded into runs, counted and checked before anything runs."""

import json

import pytest

from sweep_cases import MILLION, SHORT
from velmora_lab.core import InProcess
from velmora_lab.errors import SweepCheckError, SweepError, TooManyRuns
from velmora_lab.sweep.expand import DEFAULT_MAX_RUNS, check_count, check_sweep, parse_sweep
from velmora_lab.sweep.task import DocumentText, scenario_for


@pytest.fixture(scope="session")
def keys(program):
    return InProcess().keys()


# ---------------------------------------------------------------- expansion


@pytest.mark.parametrize(
    "vary, combine, expected",
    [
        (
            {"workload.interactive_rps": [500, 1000], "topology.rdma_rails": [2, 4]},
            "grid",
            [(500, 2), (500, 4), (1000, 2), (1000, 4)],
        ),
        (
            {"workload.interactive_rps": [500, 1000, 2000], "topology.rdma_rails": [2, 4, 8]},
            "zip",
            [(500, 2), (1000, 4), (2000, 8)],
        ),
        # A repeated point runs once: equal as the key's kind reads it.
        ({"workload.interactive_rps": [500, 500.0, "500", 1000]}, "grid", [(500,), (1000,)]),
        ({"topology.rdma_rails": [2, 2.0, 4], "workload.interactive_rps": [500, 500.0]}, "grid", [(2, 500), (4, 500)]),
        ({"workload.interactive_rps": [500, 500.0, 1000], "topology.rdma_rails": [2, 2, 2]}, "zip", [(500, 2), (1000, 2)]),
        # Text that is no number stays a value of its own (the check rejects it).
        ({"workload.interactive_rps": ["500", "5e2", "500 "]}, "grid", [("500",), ("500 ",)]),
        (
            {"workload.interactive_rps": {"from": 0, "to": 1000, "steps": 5}},
            "grid",
            [(0,), (250,), (500,), (750,), (1000,)],
        ),
        # Geometric steps land on the round values, not next to them.
        (
            {"workload.interactive_rps": {"from": 1000, "to": 64000, "steps": 7, "scale": "geometric"}},
            "grid",
            [(1000,), (2000,), (4000,), (8000,), (16000,), (32000,), (64000,)],
        ),
        # An integer key rounds every step and drops the repeats.
        ({"topology.rdma_rails": {"from": 1, "to": 4, "steps": 6, "scale": "geometric"}}, "grid", [(1,), (2,), (3,), (4,)]),
        ({"topology.rdma_rails": {"from": 2, "to": 16, "steps": 4, "scale": "geometric"}}, "grid", [(2,), (4,), (8,), (16,)]),
        ({"topology.rdma_rails": {"from": 2, "to": 4, "steps": 5}}, "grid", [(2,), (3,), (4,)]),
        ({"topology.rdma_rails": [2.0, 8]}, "grid", [(2,), (8,)]),
        ({}, "grid", [()]),
        # A range as text, or as the object with an increment.
        ({"topology.rdma_rails": "2..16/4 geometric"}, "grid", [(2,), (4,), (8,), (16,)]),
        ({"topology.rdma_rails": "2..5"}, "grid", [(2,), (3,), (4,), (5,)]),
        ({"topology.rdma_rails": {"from": 2, "to": 9, "step": 3}}, "grid", [(2,), (5,), (8,)]),
        ({"workload.interactive_rps": "0.5..1.5:0.25"}, "grid", [(0.5,), (0.75,), (1.0,), (1.25,), (1.5,)]),
        ({"workload.interactive_rps": "0..1000/3", "topology.rdma_rails": "2..4"}, "zip", [(0, 2), (500, 3), (1000, 4)]),
    ],
)
def test_expansion(keys, vary, combine, expected):
    sweep = parse_sweep({"base": SHORT, "vary": vary, "combine": combine}, keys)
    points = list(sweep.iter_points())
    assert points == expected
    integer = [i for i, p in enumerate(sweep.params) if keys[p.path]["kind"] == "integer"]
    for pt in points:
        # An integer key must be written as an integer literal, or the run
        # takes its default.
        assert all(type(pt[i]) is int for i in integer)


@pytest.mark.parametrize(
    "path, text, given",
    [
        ("topology.rdma_rails", "2..16/4 geometric", {"from": 2, "to": 16, "steps": 4, "scale": "geometric"}),
        ("workload.interactive_rps", "1000..64000/7 geometric", {"from": 1000, "to": 64000, "steps": 7, "scale": "geometric"}),
        ("workload.interactive_rps", "0..1000/5", {"from": 0, "to": 1000, "steps": 5}),
        ("workload.interactive_rps", "0..1000/5 linear", {"from": 0, "to": 1000, "steps": 5, "scale": "linear"}),
        ("workload.interactive_rps", "1000..1/4", {"from": 1000, "to": 1, "steps": 4}),
        ("workload.interactive_rps", "0.1..0.3:0.1", {"from": 0.1, "to": 0.3, "step": 0.1}),
        ("topology.rdma_rails", "2..10:4", {"from": 2, "to": 10, "step": 4}),
        ("topology.rdma_rails", "1..4", {"from": 1, "to": 4}),
        ("topology.rdma_rails", "1..1000/1000000000", {"from": 1, "to": 1000, "steps": 10**9}),
    ],
)
def test_a_range_as_text_is_the_range_as_an_object(keys, path, text, given):
    """The text form and the object form are one range: the same values,
    so the same runs by name."""
    as_text, as_object = (parse_sweep({"base": SHORT, "vary": {path: v}}, keys) for v in (text, given))
    assert list(as_text.params[0].values) == list(as_object.params[0].values)
    assert [r.name for r in as_text.runs()] == [r.name for r in as_object.runs()]


@pytest.mark.parametrize(
    "doc, seeds, designs",
    [
        ({"seeds": 3}, (1, 2, 3), ("pcs", "usm")),
        ({"seeds": [5, 2, 5], "designs": ["USM"]}, (5, 2), ("usm",)),
        ({"base": dict(SHORT, seed=9)}, (9,), ("pcs", "usm")),
    ],
)
def test_seeds_and_designs(keys, doc, seeds, designs):
    sweep = parse_sweep({"base": SHORT, **doc}, keys)
    assert (sweep.seeds, sweep.designs) == (seeds, designs)
    runs = list(sweep.runs())
    assert len(runs) == len(seeds) * len(designs) == sweep.count
    for run in runs:
        assert (sweep.scenario(run)["seed"], sweep.scenario(run)["system"]) == (run.seed, run.design)


def test_grid_runs_carry_their_values_and_stable_distinct_names(keys):
    doc = {"base": SHORT, "seeds": 2, "vary": {"workload.interactive_rps": [500, 1000], "topology.rdma_rails": [2, 4]}}
    sweep = parse_sweep(doc, keys)
    runs = list(sweep.runs())
    assert len({r.name for r in runs}) == len(runs) == 16
    for r in runs:
        rps, rails = r.point
        scenario = sweep.scenario(r)
        assert (scenario["workload"]["interactive_rps"], scenario["topology"]["rdma_rails"]) == (rps, rails)
    # The base is shared by the runs, never changed by one.
    assert "workload" not in sweep.base
    # The same scenario written in another key order, or with values the
    # keys read alike, is the same run.
    reordered = dict(doc, base=dict(reversed(list(SHORT.items()))))
    assert [r.name for r in parse_sweep(reordered, keys).runs()] == [r.name for r in runs]
    alike = dict(doc, vary={"workload.interactive_rps": ["500", 1000.0], "topology.rdma_rails": [2.0, 4]})
    assert [r.name for r in parse_sweep(alike, keys).runs()] == [r.name for r in runs]


def _schedule_sweep(folder, vary_file=False):
    (folder / "a.csv").write_text("at_us,interactive_rps\n0,2000\n")
    (folder / "b.csv").write_text("at_us,interactive_rps\n0,3000\n")
    base = dict(SHORT, workload={"schedule": {"file": "a.csv"}})
    vary = {"workload.schedule.file": [str(folder / "a.csv"), str(folder / "b.csv")]} if vary_file else {}
    sweep = folder / "s.json"
    sweep.write_text(json.dumps({"base": base, "designs": ["pcs"], "vary": vary}))
    return sweep


# What a stored run's name must change with: each of the run's inputs
# besides the scenario's own text.
INPUT_CHANGES = [
    ("the base's schedule file", False, lambda folder, sweep: (folder / "a.csv").write_text("at_us,interactive_rps\n0,8000\n")),
    ("a varied schedule file", True, lambda folder, sweep: (folder / "b.csv").write_text("at_us,interactive_rps\n0,8000\n")),
    ("the core", False, lambda folder, sweep: setattr(sweep, "core", "another build")),
]


@pytest.mark.parametrize("name, vary_file, change", INPUT_CHANGES, ids=[c[0] for c in INPUT_CHANGES])
def test_a_run_is_named_after_everything_it_reads(keys, tmp_path, name, vary_file, change):
    from velmora_lab.sweep.expand import load_sweep

    path = _schedule_sweep(tmp_path, vary_file)
    sweep = load_sweep(path, keys)
    before = [r.name for r in sweep.runs()]
    assert before == [r.name for r in load_sweep(path, keys).runs()]
    change(tmp_path, sweep)
    again = sweep if name == "the core" else load_sweep(path, keys)
    after = [r.name for r in again.runs()]
    assert len(after) == len(before)
    changed = [b != a for b, a in zip(before, after)]
    # A varied file changes only the runs that read it.
    assert changed == ([False, True] if vary_file else [True] * len(before))


def test_base_path_is_relative_to_the_sweep_file(keys, tmp_path):
    (tmp_path / "scen").mkdir()
    (tmp_path / "scen" / "base.json").write_text(json.dumps(dict(SHORT, workload={"batch_rps": 7.5})))
    sweep_file = tmp_path / "scen" / "s.json"
    sweep_file.write_text(json.dumps({"base": "base.json", "vary": {"workload.interactive_rps": [1]}}))
    from velmora_lab.sweep.expand import load_sweep

    sweep = load_sweep(sweep_file, keys)
    assert sweep.scenario(next(sweep.runs()))["workload"] == {"batch_rps": 7.5, "interactive_rps": 1}


@pytest.mark.parametrize(
    "doc, message",
    [
        ({"base": SHORT, "seed": 3}, 'unknown member "seed"; did you mean "seeds"?'),
        ({"seeds": 2}, '"base" is missing'),
        ({"base": SHORT, "designs": ["pcs", "xyz"]}, '"xyz" is not a design'),
        ({"base": SHORT, "seeds": 0}, "at least 1"),
        ({"base": SHORT, "combine": "cross"}, '"combine" is "grid" or "zip"'),
        (
            {"base": SHORT, "combine": "zip", "vary": {"workload.interactive_rps": [1, 2], "topology.rdma_rails": [2]}},
            "lists of one length",
        ),
        ({"base": SHORT, "vary": {"workload.interactive_rps": []}}, "the list is empty"),
        ({"base": SHORT, "vary": {"seed": [1, 2]}}, '"seed" is given by "seeds"'),
        ({"base": SHORT, "vary": {"system": ["pcs"]}}, '"system" is given by "designs"'),
        ({"base": SHORT, "vary": {"workload": [1], "workload.batch_rps": [2]}}, "overlap"),
        ({"base": SHORT, "vary": {"scale_mode": {"from": 1, "to": 2, "steps": 2}}}, "takes text"),
        (
            {"base": SHORT, "vary": {"workload.interactive_rps": {"from": 0, "to": 8, "steps": 3, "scale": "geometric"}}},
            "between positive numbers",
        ),
        ({"base": SHORT, "vary": {"workload.interactive_rps": {"from": 1, "to": 8, "stesp": 3}}}, 'unknown range member "stesp"; did you mean'),
        ({"base": SHORT, "vary": {"workload.interactive_rps": {"from": 1, "to": 8, "step": 1, "steps": 8}}}, '"step" (the increment) or "steps"'),
        ({"base": SHORT, "vary": {"workload.interactive_rps": {"from": 1, "to": 8, "step": 2, "scale": "geometric"}}}, '"scale" goes with "steps"'),
        # A real key is not cut into whole numbers unasked.
        ({"base": SHORT, "vary": {"workload.interactive_rps": {"from": 1, "to": 8}}}, "a real key takes a step or a count"),
        ({"base": SHORT, "vary": {"workload.interactive_rps": "1..8"}}, 'vary "workload.interactive_rps": a real key takes a step or a count'),
        ({"base": SHORT, "vary": {"topology.rdma_rails": "1..8:0.5"}}, 'vary "topology.rdma_rails": the step is a positive whole number'),
        ({"base": SHORT, "vary": {"topology.rdma_rails": "8..1"}}, 'vary "topology.rdma_rails": an empty range'),
        ({"base": SHORT, "vary": {"workload.interactive_rps": "1..8/3 log"}}, "only linear or geometric"),
        ({"base": SHORT, "vary": {"workload.interactive_rps": "fast"}}, "'fast' is not a range"),
        ({"base": SHORT, "vary": {"scale_mode": "1..2/2"}}, "takes text"),
        ({"base": SHORT, "vary": {"workload.interactive_rps": {"from": 1, "to": 8, "steps": 0}}}, '"steps" is a whole number'),
        ({"base": SHORT, "vary": {"workload.interactive_rps": {"from": 1, "to": 8, "steps": 1}}}, '"steps" counts both ends'),
        # The run would open the file named up to the NUL.
        ({"base": dict(SHORT, workload={"schedule": {"file": "a.csv\0b"}})}, "workload.schedule.file 'a.csv\\x00b' holds a NUL character"),
    ],
)
def test_sweep_file_errors(keys, doc, message):
    with pytest.raises(SweepError) as e:
        parse_sweep(doc, keys)
    assert message in str(e.value)


FAULTED = dict(SHORT, faults=[{"at_us": 10000, "what": "rdma_rail"}, {"at_us": 0, "what": "gpu_speed", "factor": 0.5}])


@pytest.mark.parametrize(
    "vary, values",
    [
        # A fault's integers stay integers, as the run reads them strictly.
        ({"faults[0].count": {"from": 1, "to": 3, "steps": 3}}, [1, 2, 3]),
        ({"faults[0].at_us": {"from": 0, "to": 20000, "steps": 3}}, [0, 10000, 20000]),
        ({"faults[0].for_us": [5000.0, 7000]}, [5000, 7000]),
        ({"faults[1].factor": {"from": 0.25, "to": 1, "steps": 4}}, [0.25, 0.5, 0.75, 1.0]),
    ],
)
def test_a_fault_varies_like_any_key(keys, vary, values):
    sweep = parse_sweep({"base": FAULTED, "designs": ["pcs"], "vary": vary}, keys)
    ((path, _),) = vary.items()
    index, member = int(path[7]), path.split(".")[1]
    seen = []
    for run in sweep.runs():
        doc = sweep.scenario(run)
        value = doc["faults"][index][member]
        assert type(value) is type(values[0])
        seen.append(value)
        # Only the varied member changes; the base is shared and stays as it was.
        others = [f for i, f in enumerate(doc["faults"]) if i != index]
        assert others == [f for i, f in enumerate(FAULTED["faults"]) if i != index]
    assert seen == values
    assert FAULTED["faults"][0] == {"at_us": 10000, "what": "rdma_rail"}
    check_sweep(sweep, InProcess())


@pytest.mark.parametrize(
    "base, vary, message",
    [
        (SHORT, {"faults[0].count": [1, 2]}, 'the base (the inline base) has no faults[0] to vary'),
        (FAULTED, {"faults[2].count": [1, 2]}, "has no faults[2] to vary"),
        (FAULTED, {"faults[0]": [1]}, "is not a key path"),
        (FAULTED, {"faults[x].count": [1]}, "is not a key path"),
    ],
)
def test_a_fault_the_base_lacks_cannot_vary(keys, base, vary, message):
    with pytest.raises(SweepError) as e:
        parse_sweep({"base": base, "vary": vary}, keys)
    assert message in str(e.value)


def test_a_varied_fault_the_run_refuses_stops_the_sweep(keys):
    sweep = parse_sweep({"base": FAULTED, "designs": ["pcs"], "vary": {"faults[1].factor": [0.5, 1.5]}}, keys)
    with pytest.raises(SweepCheckError) as e:
        check_sweep(sweep, InProcess())
    assert any("faults[1].factor: must be a number in (0, 1]" in p for p in e.value.problems), e.value.problems


# ---------------------------------------------------------------- size


@pytest.mark.parametrize(
    "vary, combine, max_runs, count",
    [
        (MILLION, "grid", DEFAULT_MAX_RUNS, 10**6),
        (MILLION, "grid", 10**6, 10**6),
        # Counted from the steps, never listed.
        ({"workload.interactive_rps": {"from": 1, "to": 1e6, "steps": 100000000000}}, "grid", DEFAULT_MAX_RUNS, 10**11),
        # A billion integer steps between 1 and 1000 are the 1000 integers.
        ({"topology.rdma_rails": {"from": 1, "to": 1000, "steps": 10**9}}, "grid", DEFAULT_MAX_RUNS, 1000),
        # A zip counts its distinct points.
        ({"workload.interactive_rps": [1, 1.0, 2], "topology.rdma_rails": [2, 2, 2]}, "zip", 2, 2),
    ],
)
def test_size(keys, vary, combine, max_runs, count):
    sweep = parse_sweep({"base": SHORT, "designs": ["pcs"], "vary": vary, "combine": combine}, keys)
    assert sweep.count == count
    if count > max_runs:
        with pytest.raises(TooManyRuns) as e:
            check_count(sweep, max_runs)
        assert f"{count:,} runs" in str(e.value)
    else:
        assert check_count(sweep, max_runs) == count
        assert next(sweep.runs()).point == next(sweep.iter_points())


# ---------------------------------------------------------------- the check


@pytest.mark.parametrize(
    "doc, problem",
    [
        (
            {"vary": {"workload.interactve_rps": [500, 1000]}},
            'vary "workload.interactve_rps": unknown key "interactve_rps" in "workload"; did you mean "interactive_rps"?',
        ),
        ({"vary": {"wrkload.interactive_rps": [500]}}, 'did you mean "workload"?'),
        # A whole number goes in as an integer; anything else falls back.
        ({"vary": {"topology.rdma_rails": [2, 2.5]}}, '"rdma_rails" is 2.5, not an integer literal'),
        ({"base": dict(SHORT, topology={"rdma_railz": 2})}, 'base (the inline base): topology.rdma_railz: unknown key'),
        ({"seeds": [1, 2**64 - 1]}, "[load-error]"),
    ],
)
def test_check_errors_name_the_key(keys, doc, problem):
    sweep = parse_sweep({"base": SHORT, **doc}, keys)
    with pytest.raises(SweepCheckError) as e:
        check_sweep(sweep, InProcess())
    assert any(problem in p for p in e.value.problems), e.value.problems


def test_check_warnings_do_not_stop_the_sweep(keys):
    sweep = parse_sweep({"base": SHORT, "vary": {"topology.dpu_paths": [0, 8]}, "designs": ["pcs"]}, keys)
    warnings = check_sweep(sweep, InProcess())
    assert len(warnings) == 1 and "[degenerate]" in warnings[0] and "1 of 2 scenarios" in warnings[0]


def test_the_check_reaches_a_bad_value_deep_in_a_large_grid(keys):
    """Every value of a list is checked, however many points the grid has."""
    rps = list(range(1, 1001))
    rps[777] = "lots"
    doc = {"base": SHORT, "seeds": 10, "vary": {"workload.interactive_rps": rps, "topology.rdma_rails": {"from": 1, "to": 500, "steps": 500}}}
    sweep = parse_sweep(doc, keys)
    assert sweep.count == 10**7
    with pytest.raises(SweepCheckError) as e:
        check_sweep(sweep, InProcess())
    assert any('"interactive_rps" is "lots"' in p for p in e.value.problems), e.value.problems


@pytest.mark.parametrize(
    "paths, point",
    [
        ((), ()),
        (("workload.interactive_rps",), (5.5,)),
        (("seed", "system"), (3, "pcs")),
        (("faults[0].count", "topology.pods"), (2, 3)),
        (("name", "new_key"), ('é "quoted"', [1, None])),
    ],
)
def test_a_runs_text_is_its_document_as_json_dumps_writes_it(paths, point):
    """A worker encodes the base's members once and each run's changes on
    their own: the text is json.dumps of the run's document, byte for byte."""
    base = dict(SHORT, name="base", faults=[{"what": "rail", "at_us": 5, "count": 1}])
    texts = DocumentText(base, list(paths))
    for seed, design in ((1, "pcs"), (2, "usm")):
        doc = scenario_for(base, list(paths), point, seed, design)
        assert texts.of(doc) == json.dumps(doc)
    assert base["faults"][0]["count"] == 1  # the base is shared, never changed
