"""A pyramid of min/max envelopes of one per-tick series, built as the
series streams past, for charts that zoom from the whole run down to single
ticks.

Level 0 holds every tick's value; level k holds, per bucket of 2**k ticks
(buckets start at tick 0), the smallest and the largest value, so every
tick's value lies inside its bucket's envelope at every level: a one-tick
spike is never lost. The top level is the first with at most `top_points`
buckets.

The values are stored compactly and exactly: each distinct value once, in
a table, and every level as indices into it, deflated. Per block of
BLOCK_TICKS ticks a level's indices are one byte (how many bytes an index
takes there, 1 to 4) and then their lowest bytes, then the next ones, as far
as that width: runs of ticks repeat few values, so this is small, and small
to inflate too. The compressed streams wait in an
unnamed temporary file until the page is written, so memory while building
is one block per series, whatever the run's length.
"""

import base64
import math
import tempfile
import zlib
from dataclasses import dataclass

import numpy as np

BLOCK_TICKS = 1 << 14
TOP_POINTS = 1500


def top_level(n_ticks, top_points=TOP_POINTS):
    """The coarsest level: the first with at most `top_points` buckets."""
    level = 0
    while math.ceil(n_ticks / (1 << level)) > top_points:
        level += 1
    return min(level, BLOCK_TICKS.bit_length() - 1)


def _shuffled(ids):
    """The block's width byte, then the ids' lowest bytes, then the next
    ones, up to the width the largest id needs."""
    top = int(ids.max()) if len(ids) else 0
    width = 1 if top < 1 << 8 else 2 if top < 1 << 16 else 3 if top < 1 << 24 else 4
    planes = ids.astype("<u4").view(np.uint8).reshape(-1, 4).T[:width]
    return bytes([width]) + np.ascontiguousarray(planes).tobytes()


def _stream():
    # A small window and hash: a pyramid holds many streams at once.
    return zlib.compressobj(6, zlib.DEFLATED, 11, 3)


class Pyramid:
    """Fed a series chunk by chunk (`add`), `payload()` gives it for the page."""

    def __init__(self, levels):
        self.levels = levels
        self.values = {}  # value (NaN as None) -> index in the table
        self.table = []
        self.pending = []
        self.pending_rows = 0
        self.rows = 0
        # Level 0: one stream; level k: the minima's and the maxima's.
        self.streams = [[_stream()]] + [[_stream(), _stream()] for _ in range(levels)]
        # (offset, length) in the spool of each stream's compressed pieces.
        self.pieces = [[[] for _ in s] for s in self.streams]
        self.spool = tempfile.TemporaryFile()

    def add(self, values):
        values = np.asarray(values, dtype=float)
        while len(values):
            take = min(len(values), BLOCK_TICKS - self.pending_rows)
            self.pending.append(values[:take])
            self.pending_rows += take
            values = values[take:]
            if self.pending_rows == BLOCK_TICKS:
                self._block()

    def _ids(self, distinct):
        ids = np.empty(len(distinct), dtype=np.uint32)
        for i, v in enumerate(distinct.tolist()):
            key = None if v != v else v
            got = self.values.get(key)
            if got is None:
                got = self.values[key] = len(self.table)
                self.table.append(key)
            ids[i] = got
        return ids

    def _block(self):
        if not self.pending_rows:
            return
        v = np.concatenate(self.pending)
        self.pending, self.pending_rows = [], 0
        self.rows += len(v)
        # Ranks in the block's sorted distinct values (NaN sorts last), so
        # the envelopes are taken on small integers, level by level.
        distinct, rank = np.unique(v, return_inverse=True)
        ids = self._ids(distinct)
        self._put(0, 0, ids[rank])
        nan = len(distinct) if not len(distinct) or distinct[-1] == distinct[-1] else len(distinct) - 1
        lo = rank.astype(np.int32)
        # For the maxima NaN ranks lowest, so a bucket's largest value wins
        # over its gaps; a bucket of gaps only stays NaN.
        hi = np.where(lo == nan, -1, lo)
        for k in range(1, self.levels + 1):
            if len(lo) % 2:
                lo, hi = np.append(lo, lo[-1]), np.append(hi, hi[-1])
            lo = np.minimum(lo[0::2], lo[1::2])
            hi = np.maximum(hi[0::2], hi[1::2])
            self._put(k, 0, ids[lo])
            self._put(k, 1, ids[np.where(hi < 0, nan, hi)])

    def _put(self, level, which, ids):
        self._spool(self.pieces[level][which], self.streams[level][which].compress(_shuffled(ids)))

    def _spool(self, pieces, data):
        if data:
            pieces.append((self.spool.seek(0, 2), len(data)))
            self.spool.write(data)

    def payload(self):
        """The pyramid for the page: the value table, the rows, the block
        and, per level, its deflated index streams, each a Stream that
        gives its base64 text when the page is written."""
        self._block()
        for streams, pieces in zip(self.streams, self.pieces):
            for s, p in zip(streams, pieces):
                self._spool(p, s.flush())
        self.streams = None
        levels = [[Stream(self.spool, p) for p in pieces] for pieces in self.pieces]
        return dict(rows=self.rows, block=BLOCK_TICKS, table=[_json_number(v) for v in self.table], levels=levels)


class Stream:
    """One deflated stream of a pyramid, read back from its spool."""

    def __init__(self, spool, pieces):
        self.spool, self.pieces = spool, pieces

    def base64(self):
        parts = []
        for offset, length in self.pieces:
            self.spool.seek(offset)
            parts.append(self.spool.read(length))
        return base64.b64encode(b"".join(parts)).decode("ascii")


def _json_number(v):
    """JSON has no NaN or infinity: NaN is null, an infinity its text."""
    if v is None or math.isfinite(v):
        return v
    return "Infinity" if v > 0 else "-Infinity"


@dataclass
class TickSeries:
    """One design's per-tick series of one column, as a chart draws it."""

    label: str
    color: str
    pyramid: dict  # Pyramid.payload()
