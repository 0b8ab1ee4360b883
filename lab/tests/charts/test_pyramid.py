"""The min/max pyramid as the page reads it: every level decoded here as
chart.js decodes it and checked against the envelopes of the raw ticks."""

import base64
import math
import zlib

import numpy as np
import pytest

from velmora_lab.charts.pyramid import BLOCK_TICKS, Pyramid, top_level


def decode(payload):
    """Per level, the (minima, maxima) arrays the page draws."""
    table = np.array([np.nan if v is None else float(v) for v in payload["table"]])
    rows, block = payload["rows"], payload["block"]
    levels = []
    for k, streams in enumerate(payload["levels"]):
        arrays = []
        for stream in streams:
            data = np.frombuffer(zlib.decompress(base64.b64decode(stream.base64())), dtype=np.uint8)
            pos, values = 0, []
            for start in range(0, rows, block):
                m = math.ceil(min(block, rows - start) / 2**k)
                width = data[pos]
                pos += 1
                planes = np.zeros((4, m), dtype=np.uint8)
                planes[:width] = data[pos : pos + width * m].reshape(width, m)
                values.append(table[planes.T.copy().view("<u4").ravel()])
                pos += width * m
            assert pos == len(data)
            arrays.append(np.concatenate(values) if values else np.array([]))
        levels.append((arrays[0], arrays[-1]))
    return levels


def envelope(values, width, reduce):
    out = []
    for i in range(0, len(values), width):
        part = values[i : i + width]
        out.append(np.nan if np.isnan(part).all() else reduce(part[~np.isnan(part)]))
    return np.array(out)


rng = np.random.default_rng(7)
SPIKY = np.zeros(BLOCK_TICKS * 2 + 5)
SPIKY[BLOCK_TICKS + 1] = 1e9  # one tick, in the second block
GAPS = np.round(rng.random(3000) * 10, 1)
GAPS[rng.random(3000) < 0.3] = np.nan
GAPS[:40] = np.nan  # buckets of gaps only stay gaps
MANY = np.round(rng.random(BLOCK_TICKS + 17) * 1e6, 3)  # ids need three bytes

CASES = [
    ("one tick", np.array([4.5]), 3),
    ("a spike of one tick", SPIKY, 9),
    ("gaps", GAPS, 6),
    ("infinities", np.array([1.0, np.inf, -np.inf, 2.0, 3.0]), 2),
    ("many distinct values", MANY, 4),
    ("no levels above ticks", np.arange(10.0), 0),
]


@pytest.mark.parametrize("name,values,levels", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("chunks", [1, 7])
def test_every_level_is_the_envelope_of_the_ticks(name, values, levels, chunks):
    pyramid = Pyramid(levels)
    for part in np.array_split(values, chunks):
        pyramid.add(part)
    payload = pyramid.payload()
    assert payload["rows"] == len(values)
    decoded = decode(payload)
    assert len(decoded) == levels + 1
    np.testing.assert_array_equal(decoded[0][0], values)
    for k in range(1, levels + 1):
        lo, hi = decoded[k]
        np.testing.assert_array_equal(lo, envelope(values, 2**k, np.min))
        np.testing.assert_array_equal(hi, envelope(values, 2**k, np.max))
        # No tick falls outside its bucket's envelope.
        ticks = np.arange(len(values)) // 2**k
        known = ~np.isnan(values)
        assert (values[known] >= lo[ticks][known]).all() and (values[known] <= hi[ticks][known]).all()


def test_the_table_is_json_numbers():
    pyramid = Pyramid(1)
    pyramid.add([np.nan, np.inf, -np.inf, 0.5])
    table = pyramid.payload()["table"]
    assert sorted(table, key=str) == sorted([0.5, "Infinity", "-Infinity", None], key=str)


@pytest.mark.parametrize(
    "ticks,level",
    [(1, 0), (1500, 0), (1501, 1), (3001, 2), (600_001, 9), (10**12, BLOCK_TICKS.bit_length() - 1)],
)
def test_the_top_level_is_the_first_that_fits(ticks, level):
    assert top_level(ticks) == level
