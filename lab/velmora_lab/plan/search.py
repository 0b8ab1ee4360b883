"""The searches of a capacity plan, apart from how runs are made: each is a
generator that yields lists of points to judge and is sent back their
Judgements, so one driver can run the points of every design (and every key)
together on the cluster.

Sizing assumes that every varied topology key is capacity: more of it never
breaks a target that less of it met (the set of configurations that meet the
targets is closed upwards). Under that assumption it is exact with few runs:
1. the top of every range; if it breaks a target, nothing in range meets;
2. per key, with the others at the top, bisection for the least value that
   meets: no configuration below it in that key can meet (it is dominated by
   one that does not), so the answer lies in the box of those bounds;
3. the box's points in the order of cost (ties: the smaller values, first
   key first), each skipped when a run that broke a target dominates it and
   taken as meeting when it dominates a run that met, run otherwise, until
   the first that meets: the least cost of the box, which is the least cost
   of the grid;
4. proof: for each key, the answer one step lower.
Every result is checked against the others as it comes: a configuration
that meets while one with at least as much of every key breaks a target
contradicts the assumption, and the search falls back (with a warning) to
the grid in order of cost, judged run by run with no inference, which is
exact whatever the targets do.

A point's verdict may stand for several runs (judge.Survived: the point
under each fault it must survive, meeting when every run meets); the
searches read only whether it meets, and if each run's verdict is monotone
in the keys, so is their conjunction, so the argument above holds as is.

Headroom bisects the load multiplier: it doubles (or halves) from 1 until
the run breaks (or meets), then narrows the bracket until its ends are
within the tolerance of each other.
"""

import heapq
import math
from bisect import bisect_left
from dataclasses import dataclass, field

import numpy as np

# Points of the ordered walk made at once: each pass over the box keeps only
# this many, so the walk's memory is bounded whatever the grid's size.
ORDER_CHUNK = 16384
MONOTONE_WARNING = (
    "{design}: a run contradicts the assumption that more of every varied key never breaks a target "
    "({met} meets, {broke} does not); searched the whole grid in order of cost instead"
)


# ---------------------------------------------------------------- the grid


@dataclass(frozen=True)
class Axis:
    key: str  # topology key path
    values: tuple  # ascending
    price: float = 1.0  # cost per unit of the value


@dataclass
class Grid:
    axes: list
    whole: bool = False  # True: a key is not known as capacity, every point is searched in order

    @property
    def size(self):
        return math.prod(len(a.values) for a in self.axes)

    def values(self, index):
        return tuple(a.values[i] for a, i in zip(self.axes, index))

    def cost(self, index):
        return sum(a.price * a.values[i] for a, i in zip(self.axes, index))

    def order(self, index):
        """The order of the search, and the rule that breaks ties: least
        cost, then the smaller value of the first key, then of the next."""
        return (self.cost(index), tuple(index))

    def top(self):
        return tuple(len(a.values) - 1 for a in self.axes)


@dataclass
class SizeAnswer:
    design: str
    index: tuple = None  # the answer's index in the grid; None when nothing in range meets
    judgement: object = None  # the answer's run (or, with none, the top corner's)
    lower: dict = field(default_factory=dict)  # {key: (index one step lower, Judgement) or None at the range's end}
    monotone: bool = True  # False: a run contradicted the assumption, the grid was searched
    warnings: list = field(default_factory=list)


def _dominated(points, index):
    """Whether some point of `points` (an array, one row a point) has at
    least as much of every key as `index`."""
    return len(points) > 0 and bool((points >= np.asarray(index)).all(axis=1).any())


def _dominates(points, index):
    """Whether `index` has at least as much of every key as some point."""
    return len(points) > 0 and bool((points <= np.asarray(index)).all(axis=1).any())


class _Known:
    """The judged points of one design, split into those that meet and
    those that do not, with the monotonicity check."""

    def __init__(self, k):
        self.met = np.empty((0, k), dtype=np.int64)
        self.broke = np.empty((0, k), dtype=np.int64)
        self.judgements = {}
        self.contradiction = None

    def add(self, index, judgement):
        if index in self.judgements:
            return
        self.judgements[index] = judgement
        row = np.asarray([index], dtype=np.int64)
        if judgement.meets:
            bad = self.broke[(self.broke >= row).all(axis=1)] if len(self.broke) else []
            if len(bad) and self.contradiction is None:
                self.contradiction = (index, tuple(int(v) for v in bad[0]))
            self.met = np.vstack([self.met, row])
        else:
            bad = self.met[(self.met <= row).all(axis=1)] if len(self.met) else []
            if len(bad) and self.contradiction is None:
                self.contradiction = (tuple(int(v) for v in bad[0]), index)
            self.broke = np.vstack([self.broke, row])


def size_search(grid, design, batch=1):
    """The sizing search of one design (see the top): yields lists of grid
    indices, is sent {index: Judgement} for them, returns a SizeAnswer.
    `batch` is how many points of the ordered search go out at once."""
    known = _Known(len(grid.axes))
    answer = SizeAnswer(design)

    def judge(indices):
        todo = [i for i in dict.fromkeys(indices) if i not in known.judgements]
        if todo:
            got = yield todo
            for i in todo:
                known.add(i, got[i])
        return [known.judgements[i] for i in indices]

    def contradicted():
        if known.contradiction is None or not answer.monotone:
            return False
        met, broke = known.contradiction
        answer.monotone = False
        answer.warnings.append(MONOTONE_WARNING.format(design=design, met=_text(grid, met), broke=_text(grid, broke)))
        return True

    if grid.whole:
        answer.monotone = False
        answer = yield from _ordered(grid, in_order(grid, [0] * len(grid.axes)), known, judge, answer, batch, infer=False)
        yield from _proof(grid, answer, judge)
        return answer
    top = grid.top()
    (top_judgement,) = yield from judge([top])
    if not top_judgement.meets:
        answer.judgement = top_judgement
        return answer

    # Per key, the least value that meets with every other key at its top.
    bounds = yield from _bisect_keys(grid, top, judge)
    if not contradicted():
        box = in_order(grid, bounds)
        answer = yield from _ordered(grid, box, known, judge, answer, batch, infer=True)
        if not contradicted():
            yield from _proof(grid, answer, judge)
            if not contradicted():
                return answer
    # The whole grid, in order, run by run: exact without the assumption.
    answer.index, answer.judgement, answer.lower = None, None, {}
    whole = in_order(grid, [0] * len(grid.axes))
    answer = yield from _ordered(grid, whole, known, judge, answer, batch, infer=False)
    yield from _proof(grid, answer, judge)
    return answer


def _proof(grid, answer, judge):
    """The answer's neighbours one step lower in each key, judged; None for
    a key at the lower end of its range."""
    if answer.index is None:
        # Nothing met: the top corner's run says what breaks.
        (answer.judgement,) = yield from judge([grid.top()])
        return
    lower = {}
    for k, axis in enumerate(grid.axes):
        if answer.index[k] > 0:
            lower[axis.key] = tuple(v - (j == k) for j, v in enumerate(answer.index))
    judged = yield from judge(list(lower.values()))
    answer.lower = {axis.key: None for axis in grid.axes}
    for (key, index), j in zip(lower.items(), judged):
        answer.lower[key] = (index, j)


def _bisect_keys(grid, top, judge):
    """Per key, the least index that meets with the other keys at their top,
    all keys bisected side by side (one run of each a round)."""
    lo = [-1] * len(grid.axes)  # the largest index known to break (-1: none)
    hi = list(top)  # the least index known to meet
    while True:
        probes = {}
        for k in range(len(grid.axes)):
            if hi[k] - lo[k] > 1:
                mid = (lo[k] + hi[k]) // 2
                probes[k] = tuple(mid if j == k else t for j, t in enumerate(top))
        if not probes:
            return hi
        judged = yield from judge(list(probes.values()))
        for (k, index), j in zip(probes.items(), judged):
            if j.meets:
                hi[k] = index[k]
            else:
                lo[k] = index[k]


def in_order(grid, lows, chunk=ORDER_CHUNK):
    """The indices of the box from `lows` to the grid's top in the search's
    order (Grid.order), made as they are consumed. Each pass over the box
    keeps the ORDER_CHUNK least points after the last one given (a bounded
    heap, the box pruned by cost), so memory holds one chunk whatever the
    box's size; a pass costs the prefixes whose cost can reach the chunk."""
    after = None
    while True:
        keys = _least_after(grid, lows, after, chunk)
        yield from (index for _, index in keys)
        if len(keys) < chunk:
            return
        after = keys[-1]


def _least_after(grid, lows, after, most):
    """Up to `most` keys (cost, index) of the box from `lows`, the least
    that follow `after` (None: from the start), in order. A point's cost is
    summed axis by axis as Grid.cost sums it, so ties are exact."""
    n = len(grid.axes)
    terms = [[a.price * v for v in a.values[lo:]] for a, lo in zip(grid.axes, lows)]
    least = [0.0] * (n + 1)  # the least cost the axes from k on can add
    most_add = [0.0] * (n + 1)  # the most
    for k in range(n - 1, -1, -1):
        least[k] = least[k + 1] + terms[k][0]
        most_add[k] = most_add[k + 1] + terms[k][-1]
    # Sums in another order round otherwise: a prefix is cut only when
    # clearly out of the band.
    slack = 1e-9 * (abs(least[0]) + abs(most_add[0]) + 1.0)
    floor = after[0] if after is not None else -math.inf
    heap = []  # the kept keys negated: heap[0] is the greatest kept

    def ceiling():
        return -heap[0][0] if len(heap) == most else math.inf

    def keep(key):
        """False when `key` and every key after it on the last axis are past
        what is kept."""
        if after is not None and key <= after:
            return True
        negated = (-key[0], tuple(-i for i in key[1]))
        if len(heap) < most:
            heapq.heappush(heap, negated)
        elif negated > heap[0]:
            heapq.heapreplace(heap, negated)
        else:
            return False
        return True

    def walk(k, partial, prefix):
        t = terms[k]
        if k == n - 1:
            start = 0 if floor == -math.inf else bisect_left(t, floor - partial - slack)
            for j in range(start, len(t)):
                cost = partial + t[j]
                if cost > ceiling() or not keep((cost, (*prefix, lows[k] + j))):
                    return
            return
        for j, term in enumerate(t):
            reach = partial + term
            if reach + least[k + 1] > ceiling() + slack:
                return  # the axis's terms only grow
            if reach + most_add[k + 1] < floor - slack:
                continue
            walk(k + 1, reach, (*prefix, lows[k] + j))

    walk(0, 0, ())
    return sorted((-c, tuple(-i for i in index)) for c, index in heap)


def _ordered(grid, points, known, judge, answer, batch, infer):
    """The first point of `points` (an iterator, in the search's order) that
    meets. With `infer`, what the known runs imply (monotonicity) stands in
    for a run; without, every point before the answer is run. Only the
    points looked ahead at are held."""
    ahead = []  # the points taken from `points`: those from `head` on are not walked over yet
    head = 0
    points = iter(points)

    def at(n):
        while len(ahead) - head <= n:
            i = next(points, None)
            if i is None:
                return None
            ahead.append(i)
        return ahead[head + n]

    while at(0) is not None:
        # The next points whose verdict is not known or implied, looked for
        # no further than a chunk ahead.
        wanted = []
        scan = 0
        while len(wanted) < batch and scan < ORDER_CHUNK and (i := at(scan)) is not None:
            if i not in known.judgements and not (infer and (_dominated(known.broke, i) or _dominates(known.met, i))):
                wanted.append(i)
            scan += 1
        if wanted:
            yield from judge(wanted)
            if infer and known.contradiction is not None:
                return answer
        # Walk forward over what is now decided.
        while (i := at(0)) is not None:
            if i in known.judgements:
                if known.judgements[i].meets:
                    answer.index, answer.judgement = i, known.judgements[i]
                    return answer
            elif infer and _dominates(known.met, i):
                # Implied to meet: judged to show it in the proof.
                (answer.judgement,) = yield from judge([i])
                if known.contradiction is not None:
                    return answer
                if answer.judgement.meets:
                    answer.index = i
                    return answer
            elif not (infer and _dominated(known.broke, i)):
                break
            head += 1
            if head >= ORDER_CHUNK:
                del ahead[:head]
                head = 0
    return answer


def _text(grid, index):
    return ", ".join(f"{a.key.split('.')[-1]}={v:g}" for a, v in zip(grid.axes, grid.values(index)))


# ---------------------------------------------------------------- headroom


MAX_FACTOR = 2.0**10  # the widest the bracket search goes either way from 1


@dataclass
class HeadroomAnswer:
    design: str
    multiplier: float = None  # the largest multiplier known to meet; 0 when none did down to 1/MAX_FACTOR
    above: float = None  # the least multiplier known to break; None when none did up to MAX_FACTOR
    judgement_above: object = None
    runs: dict = field(default_factory=dict)  # {multiplier: Judgement}


def headroom_search(design, tolerance, batch=1):
    """The headroom bisection of one design: yields lists of multipliers,
    is sent {multiplier: Judgement}, returns a HeadroomAnswer. A round
    judges `batch` multipliers spread over the bracket."""
    answer = HeadroomAnswer(design)

    def judge(ms):
        todo = [m for m in dict.fromkeys(ms) if m not in answer.runs]
        if todo:
            got = yield todo
            answer.runs.update((m, got[m]) for m in todo)
        return [answer.runs[m] for m in ms]

    # The bracket: a multiplier that meets below one that breaks.
    lo = hi = None
    (j,) = yield from judge([1.0])
    if j.meets:
        lo, m = 1.0, 1.0
        while hi is None:
            ms = [m * 2.0 ** (n + 1) for n in range(batch) if m * 2.0 ** (n + 1) <= MAX_FACTOR]
            if not ms:
                answer.multiplier = lo
                return answer
            for m2, j2 in zip(ms, (yield from judge(ms))):
                if j2.meets:
                    lo = m2
                else:
                    hi = m2
                    break
            m = ms[-1]
    else:
        hi, m = 1.0, 1.0
        while lo is None:
            ms = [m / 2.0 ** (n + 1) for n in range(batch) if m / 2.0 ** (n + 1) >= 1 / MAX_FACTOR]
            if not ms:
                answer.multiplier, answer.above, answer.judgement_above = 0.0, hi, answer.runs[hi]
                return answer
            for m2, j2 in zip(ms, (yield from judge(ms))):
                if j2.meets:
                    lo = m2
                    break
                hi = m2
            m = ms[-1]
    # Narrowed geometrically: `batch` points split the bracket evenly on a log scale.
    while hi / lo - 1 > tolerance:
        ratio = hi / lo
        ms = [lo * ratio ** ((n + 1) / (batch + 1)) for n in range(batch)]
        for m2, j2 in zip(ms, (yield from judge(ms))):
            if j2.meets:
                lo = m2
            else:
                hi = m2
                break
    answer.multiplier, answer.above, answer.judgement_above = lo, hi, answer.runs[hi]
    return answer
