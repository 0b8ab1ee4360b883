"""The plan's searches against brute force on synthetic verdicts: exact on
every monotone region, exact (with a warning) where a verdict contradicts
monotonicity, and the headroom bisection within its tolerance."""

import itertools
import math
import random

import pytest

from velmora_lab.plan.search import Axis, Grid, headroom_search, in_order, size_search


class Verdict:
    """A stand-in for a Judgement: meets or not, and what it breaks."""

    def __init__(self, meets):
        self.meets = meets

    def broken(self):
        return [] if self.meets else ["roce_p99_us"]


def drive(search, meets):
    """Runs a search against a verdict function; returns (answer, points run)."""
    ran = []
    try:
        wanted = next(search)
        while True:
            ran.extend(wanted)
            wanted = search.send({p: Verdict(meets(p)) for p in wanted})
    except StopIteration as e:
        return e.value, ran


def brute(grid, meets):
    points = [i for i in itertools.product(*(range(len(a.values)) for a in grid.axes)) if meets(i)]
    return min(points, key=grid.order) if points else None


def grid_of(sizes, prices=None):
    prices = prices or [1.0] * len(sizes)
    return Grid([Axis(f"topology.k{n}", tuple(range(1, s + 1)), p) for n, (s, p) in enumerate(zip(sizes, prices))])


def _upset(thresholds_list):
    """Meets when at or above any of several staircase corners (an up-set)."""
    return lambda i: any(all(v >= t for v, t in zip(i, corner)) for corner in thresholds_list)


@pytest.mark.parametrize("seed", range(40))
def test_size_equals_brute_force_on_random_monotone_regions(seed):
    rng = random.Random(seed)
    k = rng.choice([1, 2, 3])
    sizes = [rng.randint(2, 7) for _ in range(k)]
    grid = grid_of(sizes, [rng.choice([0.5, 1, 2, 3]) for _ in range(k)])
    corners = [tuple(rng.randrange(s + 1) for s in sizes) for _ in range(rng.randint(1, 3))]
    meets = _upset(corners)
    answer, ran = drive(size_search(grid, "pcs", batch=rng.choice([1, 2])), meets)
    assert answer.index == brute(grid, meets)
    assert answer.monotone and not answer.warnings
    assert len(ran) == len(set(ran)), "no point is run twice"
    if answer.index is not None:
        for key, low in answer.lower.items():
            assert low is None or not low[1].meets


def test_a_contradiction_falls_back_to_the_whole_grid():
    # (2, 1) meets, but (3, 1), with more of the first key, does not: the
    # proof's run one step lower finds it, and the answer is the grid's.
    grid = grid_of([4, 4])
    meets = lambda i: (i[0] >= 2 and i[1] >= 2) or i == (2, 1)  # noqa: E731
    answer, ran = drive(size_search(grid, "usm"), meets)
    assert answer.index == (2, 1) == brute(grid, meets)
    assert not answer.monotone and "contradicts" in answer.warnings[0]
    assert len(ran) == len(set(ran))


def test_few_runs_on_a_large_grid():
    grid = grid_of([16, 16, 16, 16])
    meets = _upset([(5, 9, 2, 13)])
    answer, ran = drive(size_search(grid, "pcs", batch=2), meets)
    assert answer.index == (5, 9, 2, 13)
    assert len(ran) <= 30 < grid.size / 5


@pytest.mark.parametrize("limit", [0.3, 1.0, 1.0 + 1e-9, 2.5, 37.0, 900.0, 5000.0])
@pytest.mark.parametrize("batch", [1, 3])
def test_headroom_brackets_the_limit_within_the_tolerance(limit, batch):
    answer, ran = drive(headroom_search("pcs", 0.01, batch), lambda m: m <= limit)
    if limit > 1024:
        assert answer.multiplier == 1024 and answer.above is None
        return
    assert answer.multiplier <= limit < answer.above
    assert answer.above / answer.multiplier - 1 <= 0.01
    assert len(ran) < 40


ORDER_GRIDS = [
    # name, axes as (values, price), the box's lower corner
    ("ties of cost", [(range(1, 7), 1.0), (range(1, 5), 1.0), (range(0, 4), 1.0)], (0, 0, 0)),
    ("a free key", [(range(1, 6), 0.0), (range(2, 9), 2.5)], (1, 0)),
    ("reals that round", [((0.1, 0.2, 0.3, 0.7), 3.0), ((0.1, 0.35, 0.6), 1.0), ((1.5, 2.25), 0.1)], (0, 0, 0)),
    ("a box", [(range(1, 9), 1.0), (range(1, 9), 2.0), (range(1, 5), 0.5), (range(1, 4), 1.0)], (3, 2, 1, 0)),
    ("one key", [(range(5, 40, 5), 1.0)], (2,)),
]


@pytest.mark.parametrize("name, axes, lows", ORDER_GRIDS, ids=[g[0] for g in ORDER_GRIDS])
@pytest.mark.parametrize("chunk", [1, 3, 16, 10_000])
def test_the_walk_is_the_sorted_box_whatever_its_chunk(name, axes, lows, chunk):
    """The box's points in the search's order, made a chunk at a time: the
    same as sorting the whole box, ties and rounding included."""
    grid = Grid([Axis(f"topology.k{n}", tuple(v), p) for n, (v, p) in enumerate(axes)])
    box = itertools.product(*(range(lo, len(a.values)) for a, lo in zip(grid.axes, lows)))
    assert list(in_order(grid, lows, chunk)) == sorted(box, key=grid.order)


@pytest.mark.parametrize(
    "corners, expected",
    [
        ([(49, 49, 49, 49)], (49, 49, 49, 49)),
        ([(10, 20, 30, 40)], (10, 20, 30, 40)),
        ([], None),
    ],
)
def test_a_grid_of_a_hundred_million_points_is_searched_without_listing_it(corners, expected):
    grid = grid_of([100] * 4)
    answer, ran = drive(size_search(grid, "pcs", batch=2), _upset(corners))
    assert answer.index == expected
    assert len(ran) < 100


def test_a_grid_of_keys_not_known_as_capacity_is_searched_whole():
    """More of such a key may break a target: the top breaking says nothing
    of the points below it."""
    grid = grid_of([6, 4])
    grid.whole = True
    meets = lambda i: i == (2, 1)  # noqa: E731 - a band, no up-set
    answer, ran = drive(size_search(grid, "pcs"), meets)
    assert answer.index == brute(grid, meets) == (2, 1)
    assert not answer.monotone


def test_a_whole_grid_where_nothing_meets_answers_none_with_the_top_run():
    grid = grid_of([3, 2])
    grid.whole = True
    answer, ran = drive(size_search(grid, "pcs"), lambda i: False)
    assert answer.index is None and answer.judgement is not None
    assert sorted(ran) == sorted(itertools.product(range(3), range(2)))
