"""The range language sweeps and plans share: the text read into its parts
and written back, its errors one line each, and values made only when asked
for."""

import pytest

from velmora_lab.errors import RangeError
from velmora_lab.scenario.ranges import Range, of_object, parse, values


@pytest.mark.parametrize(
    "text, expected, canonical",
    [
        ("1..16", Range(1, 16), "1..16"),
        ("100..800:100", Range(100, 800, step=100), "100..800:100"),
        ("1000..64000/7 geometric", Range(1000, 64000, count=7, scale="geometric"), "1000..64000/7 geometric"),
        ("0..1000/5 linear", Range(0, 1000, count=5), "0..1000/5"),
        # Spaces around the parts, a sign, exponents.
        (" 0.5 .. 2.5 : 0.5 ", Range(0.5, 2.5, step=0.5), "0.5..2.5:0.5"),
        ("-1..+4", Range(-1, 4), "-1..4"),
        ("1e3..2.5e3/4", Range(1000.0, 2500.0, count=4), "1000..2500/4"),
        ("0.1..0.30000000000000004:0.1", Range(0.1, 0.30000000000000004, step=0.1), "0.1..0.30000000000000004:0.1"),
    ],
)
def test_a_text_is_read_into_its_parts_and_written_back(text, expected, canonical):
    got = parse(text)
    assert got == expected and [type(x) for x in (got.lo, got.hi)] == [type(expected.lo), type(expected.hi)]
    assert got.text() == canonical and parse(canonical) == got


@pytest.mark.parametrize(
    "text, message",
    [
        ("fast", "'fast' is not a range; give LO..HI, LO..HI:STEP or LO..HI/N [geometric]"),
        ("1..x", "the range's end, 'x', is not a number"),
        ("..4", "the range's start, '', is not a number"),
        ("1..1e999", "the range's ends are numbers"),
        ("1..8:", "the step, '', is not a number"),
        ("1..8/0", "the count after / is a whole number of values, at least 1, not '0'"),
        ("1..8/2.5", "the count after / is a whole number of values, at least 1, not '2.5'"),
        ("1..8/1", "the count after / includes both ends, so a range from 1 to 8 has at least 2"),
        ("1..8:2/3", "a range takes a step (LO..HI:STEP) or a count of values (LO..HI/N), not both"),
        ("1..8 geometric", "geometric goes with a count of values (LO..HI/N geometric)"),
        ("1..8/3 log", "'log' after a range: only linear or geometric"),
    ],
)
def test_a_text_that_is_no_range_is_one_line(text, message):
    with pytest.raises(RangeError) as e:
        parse(text)
    assert str(e.value).startswith(message) and "\n" not in str(e.value)


@pytest.mark.parametrize(
    "r, kind, message",
    [
        (Range(1, 8), "number", "a real key takes a step or a count of values (1..8:STEP or 1..8/N)"),
        (Range(1, 8, step=0), "number", "the step is a positive number"),
        (Range(1, 8, step=0.5), "integer", "the step is a positive whole number"),
        (Range(1.5, 8), "integer", "an integer key's range has whole ends"),
        (Range(8, 1), "integer", "an empty range"),
        (Range(0, 8, count=3, scale="geometric"), "number", "a geometric range runs between positive numbers"),
        (Range(1, 3, step=1e-13), "number", "the step is too fine"),
    ],
)
def test_a_range_without_values_for_the_key_is_one_line(r, kind, message):
    with pytest.raises(RangeError) as e:
        values(r, kind)
    assert str(e.value).startswith(message)


@pytest.mark.parametrize(
    "given, message",
    [
        ({"from": 1, "to": 8, "stesp": 3}, 'unknown range member "stesp"; did you mean "step"?'),
        ({"to": 8, "steps": 3}, 'the range has no "from"'),
        ({"from": 1, "to": "8", "steps": 3}, '"from" and "to" are numbers'),
        ({"from": 1, "to": 8, "step": 1, "steps": 8}, 'a range takes "step" (the increment) or "steps" (the count of values), not both'),
        ({"from": 1, "to": 8, "step": "2"}, '"step" is a number'),
        ({"from": 1, "to": 8, "steps": True}, '"steps" is a whole number of values, at least 1'),
        ({"from": 1, "to": 8, "steps": 3, "scale": "log"}, '"scale" is "linear" or "geometric", not "log"'),
        ({"from": 1, "to": 8, "scale": "linear"}, '"scale" goes with "steps"'),
    ],
)
def test_an_object_that_is_no_range_is_one_line(given, message):
    with pytest.raises(RangeError) as e:
        of_object(given)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "text, kind, length, ends",
    [
        ("1..1000000000000000", "integer", 10**15, (1, 10**15)),
        ("0..1:0.000001", "number", 1_000_001, (0.0, 1.0)),
        ("1..1000000/100000000000", "number", 10**11, (1.0, 1e6)),
        ("1..1000000/100000000000 geometric", "number", 10**11, (1.0, 1e6)),
    ],
)
def test_values_are_made_when_asked_for(text, kind, length, ends):
    got = values(parse(text), kind)
    assert len(got) == length and (got[0], got[-1]) == ends
    assert got[1] > got[0] and got[-2] < got[-1]
    with pytest.raises(IndexError):
        got[length]
