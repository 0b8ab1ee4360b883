"""Ranges of numbers, one language for every command that varies a key: a
sweep file's ranges and `plan size --vary`. A range is written as text,

    LO..HI                every whole number from LO to HI (an integer key)
    LO..HI:STEP           LO, LO + STEP, LO + 2 STEP, ... up to HI
    LO..HI/N              N values evenly spaced, both ends included
    LO..HI/N geometric    N values in a constant ratio, both ends included

(`LO..HI/N linear` is `LO..HI/N`), or in a sweep file as the JSON object
that says the same: {"from": LO, "to": HI}, {"from", "to", "step"} and
{"from", "to", "steps": N, "scale": "linear" or "geometric"}.

An integer key gets integers: a step's ends and step are whole, and a
count's values are rounded, repeats dropped. A real key gets reals, kept to
12 decimals (a step's) or 12 significant digits (a count's), so 0.1 + 0.2
reads as 0.3. The values are made when asked for: a range of 10^11 values
costs nothing until it is refused. Errors are RangeError, one line without
its place, which the reader of the range puts in front.
"""

import difflib
import json
import math
import re
from collections.abc import Sequence
from dataclasses import dataclass

from ..errors import RangeError

SCALES = ("linear", "geometric")
MEMBERS = ("from", "to", "step", "steps", "scale")  # of a range written as a JSON object
FORMS = "LO..HI, LO..HI:STEP or LO..HI/N [geometric]"
# A count whose rounded values may fall onto each other is listed to drop the
# repeats, up to this many values.
LIST_LIMIT = 10**6
# A number as a range's text writes it: JSON's, with a sign allowed.
NUMBER = re.compile(r"[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?")


@dataclass(frozen=True)
class Range:
    """A range as written: its ends and how it is cut. With neither `step`
    nor `count`, every whole number between the ends."""

    lo: float  # the first value (an int where written whole)
    hi: float  # the last value, or the bound of a step's values
    step: float = None  # the increment from one value to the next
    count: int = None  # values, both ends included
    scale: str = "linear"  # a count's spacing: "linear" or "geometric"

    def text(self):
        """The range in the text form."""
        ends = f"{_number_text(self.lo)}..{_number_text(self.hi)}"
        if self.step is not None:
            return f"{ends}:{_number_text(self.step)}"
        if self.count is not None:
            return f"{ends}/{self.count}" + (" geometric" if self.scale == "geometric" else "")
        return ends


def _number_text(x):
    if isinstance(x, float) and float(f"{x:g}") == x:
        return f"{x:g}"
    return repr(x)


def _number(text, what):
    text = text.strip()
    if not NUMBER.fullmatch(text):
        raise RangeError(f"{what}, {text!r}, is not a number; give {FORMS}")
    value = int(text) if re.fullmatch(r"[+-]?\d+", text) else float(text)
    if not math.isfinite(value):
        raise RangeError("the range's ends are numbers")
    return value


def parse(text):
    """The range a text writes (see the top)."""
    if not isinstance(text, str) or ".." not in text:
        raise RangeError(f"{text!r} is not a range; give {FORMS}")
    body, scale = text, None
    worded = re.fullmatch(r"(.*?)\s+([A-Za-z]+)\s*", text, re.DOTALL)
    if worded:
        body, scale = worded.groups()
        if scale not in SCALES:
            raise RangeError(f"{scale!r} after a range: only linear or geometric, after a count (LO..HI/N geometric)")
    lo_text, _, rest = body.partition("..")
    if ":" in rest and "/" in rest:
        raise RangeError("a range takes a step (LO..HI:STEP) or a count of values (LO..HI/N), not both")
    step = count = None
    if ":" in rest:
        rest, _, step_text = rest.partition(":")
        step = _number(step_text, "the step")
    elif "/" in rest:
        rest, _, count_text = rest.partition("/")
        count_text = count_text.strip()
        if not (count_text.isascii() and count_text.isdigit() and int(count_text) >= 1):
            raise RangeError(f"the count after / is a whole number of values, at least 1, not {count_text!r}")
        count = int(count_text)
    if scale is not None and count is None:
        raise RangeError(f"{scale} goes with a count of values (LO..HI/N {scale})")
    lo, hi = _number(lo_text, "the range's start"), _number(rest, "the range's end")
    if count == 1 and lo != hi:
        raise RangeError(f"the count after / includes both ends, so a range from {lo} to {hi} has at least 2")
    return Range(lo, hi, step, count, scale or "linear")


def _is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def _nearest(word, choices):
    near = difflib.get_close_matches(word, choices, n=1)
    return f'; did you mean "{near[0]}"?' if near else ""


def of_object(given):
    """The range a JSON object writes: {"from", "to"} with "step", or with
    "steps" and "scale", or alone (see the top)."""
    for k in given:
        if k not in MEMBERS:
            raise RangeError(f'unknown range member "{k}"{_nearest(k, MEMBERS)}')
    for k in ("from", "to"):
        if k not in given:
            raise RangeError(f'the range has no "{k}"')
    lo, hi = given["from"], given["to"]
    if not (_is_number(lo) and _is_number(hi) and math.isfinite(lo) and math.isfinite(hi)):
        raise RangeError('"from" and "to" are numbers')
    if "step" in given and "steps" in given:
        raise RangeError('a range takes "step" (the increment) or "steps" (the count of values), not both')
    step, count, scale = given.get("step"), given.get("steps"), given.get("scale", "linear")
    if step is not None and not (_is_number(step) and math.isfinite(step)):
        raise RangeError('"step" is a number')
    if "steps" in given:
        if not (isinstance(count, int) and not isinstance(count, bool) and count >= 1):
            raise RangeError('"steps" is a whole number of values, at least 1')
        if count == 1 and lo != hi:
            raise RangeError(f'"steps" counts both ends, so a range from {lo} to {hi} has at least 2')
    if scale not in SCALES:
        raise RangeError(f'"scale" is "linear" or "geometric", not {json.dumps(scale)}')
    if "scale" in given and "steps" not in given:
        raise RangeError('"scale" goes with "steps"')
    return Range(lo, hi, step, count, scale)


def values(r, kind):
    """The values of range `r` for a key of `kind` ("integer": integers;
    anything else: reals), as a sequence that makes each when asked for."""
    integer = kind == "integer"
    if r.count is not None:
        return _count_values(r, kind)
    if r.step is None and not integer:
        raise RangeError(f"a real key takes a step or a count of values ({r.text()}:STEP or {r.text()}/N)")
    step = 1 if r.step is None else r.step
    if not (math.isfinite(step) and step > 0) or (integer and step != int(step)):
        raise RangeError(f"the step is a positive {'whole ' if integer else ''}number")
    if integer and (r.lo != int(r.lo) or r.hi != int(r.hi)):
        raise RangeError("an integer key's range has whole ends")
    if r.hi < r.lo:
        raise RangeError("an empty range")
    out = StepValues(r.lo, step, math.floor((r.hi - r.lo) / step + 1e-9) + 1, integer)
    if not out.distinct():
        raise RangeError("the step is too fine: its values, kept to 12 decimals, fall onto each other")
    return out


def _count_values(r, kind):
    if r.scale == "geometric" and not (r.lo > 0 and r.hi > 0):
        raise RangeError("a geometric range runs between positive numbers")
    out = CountValues(r.lo, r.hi, r.count, r.scale, kind)
    if out.distinct():
        return out
    if kind == "integer" and r.scale == "linear":
        # Values under 1 apart round onto every integer between the ends.
        a, b = out[0], out[-1]
        return range(a, b + 1) if a <= b else range(a, b - 1, -1)
    if r.count > LIST_LIMIT:
        # Past the limit the values count as given: too many for any
        # command anyway unless its limit is raised past a million.
        return out
    # Rounded values repeat only next to each other.
    listed = []
    for x in out:
        if not listed or listed[-1] != x:
            listed.append(x)
    return tuple(listed)


class StepValues(Sequence):
    """LO, LO + STEP, ...: `count` values, integers or reals to 12 decimals."""

    def __init__(self, lo, step, count, integer):
        self.integer, self.count = integer, count
        self.lo, self.step = (int(lo), int(step)) if integer else (float(lo), float(step))

    def __len__(self):
        return self.count

    def __getitem__(self, i):
        if isinstance(i, slice):
            return [self[j] for j in range(*i.indices(self.count))]
        if not -self.count <= i < self.count:
            raise IndexError(i)
        i %= self.count
        if self.integer:
            return self.lo + self.step * i
        return round(self.lo + self.step * i, 12)

    def distinct(self):
        """Whether no two values round to one. The gaps are equal but for
        rounding, so the first and the last tell."""
        n = self.count
        return n == 1 or (self[1] != self[0] and self[n - 1] != self[n - 2])


class CountValues(Sequence):
    """`steps` values from `lo` to `hi`, both included, evenly spaced or in
    a constant ratio: integers rounded for an integer key, else reals to 12
    significant digits."""

    def __init__(self, lo, hi, steps, scale, kind):
        self.lo, self.hi, self.steps, self.scale, self.kind = lo, hi, steps, scale, kind

    def __len__(self):
        return self.steps

    def __getitem__(self, i):
        if isinstance(i, slice):
            return [self[j] for j in range(*i.indices(self.steps))]
        if not -self.steps <= i < self.steps:
            raise IndexError(i)
        x = self._real(i % self.steps)
        if self.kind == "integer":
            return math.floor(x + 0.5)
        return float(f"{x:.12g}")  # 1999.9999999999998 reads as 2000

    def _real(self, i):
        lo, hi, n = self.lo, self.hi, self.steps
        if i == 0 or n == 1:
            return lo
        if i == n - 1:
            return hi
        if self.scale == "linear":
            return lo + (hi - lo) * i / (n - 1)
        return lo * (hi / lo) ** (i / (n - 1))

    def distinct(self):
        """Whether no two values round to one. The values are monotonic and
        their gaps too, so the narrowest gap is at one end."""
        n = self.steps
        if n == 1:
            return True
        gap = min(abs(self._real(1) - self._real(0)), abs(self._real(n - 1) - self._real(n - 2)))
        if self.kind == "integer":
            return gap >= 1
        # 12 significant digits tell apart values wider than this.
        return gap >= 1e-11 * max(abs(self.lo), abs(self.hi))
