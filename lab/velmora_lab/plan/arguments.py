"""A plan's arguments as the command line gives them, read into what the
driver takes: --vary (a topology key and its range), --cost and --survive,
each refused in one PlanError. Nothing here needs NumPy, the cluster or the
module: the command line reads them before it imports the driver, so a
refused argument costs no more than the command line's start."""

import math
from dataclasses import dataclass

from ..errors import PlanError, RangeError
from ..scenario import ranges


@dataclass(frozen=True)
class Vary:
    """A topology key and its range (scenario.ranges), with the range's text
    as given (None: the range's own text)."""

    key: str  # a topology key path
    range: ranges.Range
    given: str = None

    @property
    def place(self):
        """How an error names it: "--vary KEY=RANGE"."""
        return f"--vary {self.key}={self.given if self.given is not None else self.range.text()}"


def parse_vary(text):
    """KEY=RANGE, the range as scenario.ranges reads it."""
    key, eq, rest = text.partition("=")
    if not (eq and key.strip()):
        raise PlanError(f"--vary {text!r}: give KEY=LO..HI (or KEY=LO..HI:STEP, KEY=LO..HI/N [geometric])")
    try:
        return Vary(key.strip(), ranges.parse(rest), rest.strip())
    except RangeError as e:
        raise PlanError(f"--vary {text}: {e}") from None


def parse_cost(text):
    key, eq, price = text.partition("=")
    try:
        value = float(price)
        if not eq or not key or not math.isfinite(value) or value < 0:
            raise ValueError
    except ValueError:
        raise PlanError(f"--cost {text!r}: give KEY=PRICE, a price of 0 or more") from None
    return key.strip(), value


def parse_survive(text):
    """KIND[:N] (or KIND:F for a speed), several separated by commas:
    [(kind, number text or None)]. Whether the kind is a fault word, and
    whether it counts units or scales a speed, the core says (check_survive)."""
    out = []
    for part in text.split(","):
        kind, colon, number = part.strip().partition(":")
        if not kind or (colon and not number.strip()):
            raise PlanError(f"--survive {text!r}: give KIND[:N] (a fault's what and its units, or KIND:F for a speed's factor)")
        out.append((kind.strip(), number.strip() if colon else None))
    return out
