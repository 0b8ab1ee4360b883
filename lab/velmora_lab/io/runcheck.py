"""Whether the files of a run directory belong together.

Two kinds of check, both cheap enough for any run length:
- `check_files`: every CSV file is there, starts with its header and ends
  with a whole record (a file cut mid-row), without reading it through;
- `Tally`: fed the chunks a command reads anyway, it compares what the rows
  add up to with summary.json (the totals, the number of ticks, the final
  topology against the timeline's last row, the number of scaling
  decisions), so a file from another run, or one cut at a line boundary,
  is an error naming the file and what disagrees;
- `check_scenario`: a scenario.json in the run directory (compare keeps the
  copy each design ran there) must be the scenario of summary.json, as the
  run resolves it: a copy from another compare, left beside a run that
  failed, would give the report another scenario's targets.
"""

import os

from ..core import InProcess, tick_count
from ..errors import LabError, RunFormatError
from . import outputs
from .run import field_count_message, open_headed

TAIL_BYTES = 1 << 16


SCENARIO_FILE = "scenario.json"
# summary.json's member and the scenario key it is the resolved value of.
SCENARIO_IDENTITY = (("scenario", "name"), ("system", "system"), ("duration_us", "duration_us"), ("tick_us", "tick_us"), ("seed", "seed"))


def check_files(run_dir, summary):
    """Raises RunFormatError for the first CSV file that is missing, has
    another header or does not end with a whole record, or for a
    scenario.json that is not the run's (check_scenario)."""
    for table in outputs.TABLES:
        _check_ends(os.path.join(os.fspath(run_dir), table.file), table)
    check_scenario(run_dir, summary)


def check_scenario(run_dir, summary):
    """A scenario.json in the run directory, when there is one, must resolve
    to the run's name, system, duration, tick and seed."""
    path = os.path.join(os.fspath(run_dir), SCENARIO_FILE)
    if not os.path.lexists(path):
        return
    try:
        resolved = InProcess().resolve(path)
    except LabError as e:
        raise RunFormatError(path, f"cannot be resolved: {e}") from None
    for member, key in SCENARIO_IDENTITY:
        r = resolved.get(key)
        # A scenario without "system" runs as whichever design is asked for.
        if r is None or (key == "system" and r.source == "default"):
            continue
        if r.value != summary[member]:
            raise RunFormatError(
                path,
                f"does not belong with summary.json: {key} is {r.value!r}, but summary.json has {member} {summary[member]!r}",
            )


def _check_ends(path, table):
    f, header = open_headed(path, table)
    with f:
        size = f.seek(0, os.SEEK_END)
        if size == len(header):
            return
        f.seek(max(len(header), size - TAIL_BYTES))
        tail = f.read()
    if not tail.endswith(b"\n"):
        raise RunFormatError(path, "last line has no line feed (file cut short?)")
    last = tail[:-1].rsplit(b"\n", 1)[-1]
    fields = last.count(b",") + 1
    if fields != len(table.columns):
        raise RunFormatError(path, "last line: " + field_count_message(fields, table))


class Tally:
    """What a run's rows add up to, gathered from the chunks a command reads,
    checked against summary.json once a table has been read through."""

    def __init__(self, run_dir, summary):
        self.run_dir = os.fspath(run_dir)
        self.summary = summary
        self.sums = {(key, column): 0 for _, key, column in outputs.SUMMARY_SUMS}
        self.rows = {}
        self.last = None

    @staticmethod
    def columns(key):
        """The columns of a table that the checks need."""
        needed = {column for _, k, column in outputs.SUMMARY_SUMS if k == key}
        if key == "timeline":
            needed |= {"time_us", "system"} | (_topology_keys() & set(outputs.TIMELINE.names))
        return needed

    def add(self, key, chunk):
        if not len(chunk):
            return
        self.rows[key] = self.rows.get(key, 0) + len(chunk)
        for (k, column) in self.sums:
            if k == key:
                self.sums[(k, column)] += int(chunk[column].sum())
        if key == "timeline":
            systems = set(chunk["system"].astype(str).unique())
            if systems != {self.summary["system"]}:
                other = sorted(systems - {self.summary["system"]})[0]
                self._fail("timeline", f"system is {other!r} in some rows; summary.json says {self.summary['system']!r}")
            self.last = chunk.iloc[-1]

    def done(self, key):
        """Checks a table read through against summary.json."""
        rows = self.rows.get(key, 0)
        if key == "timeline":
            self._check_timeline(rows)
        for name, k, column in outputs.SUMMARY_SUMS:
            if k == key and self.sums[(k, column)] != self.summary[name]:
                self._fail(key, f"{column} adds up to {self.sums[(k, column)]}, but summary.json has {name} {self.summary[name]}")
        for name, k in outputs.SUMMARY_ROWS:
            if k == key and rows != self.summary[name]:
                self._fail(key, f"{rows} rows, but summary.json has {name} {self.summary[name]}")

    def _check_timeline(self, rows):
        ticks = tick_count(self.summary["duration_us"], self.summary["tick_us"])
        if rows != ticks:
            s = self.summary
            self._fail(
                "timeline",
                f"{rows} ticks, but summary.json's duration_us {s['duration_us']} and tick_us {s['tick_us']} make {ticks}",
            )
        if self.last is None:
            return
        final = self.summary["final_topology"]
        for m in outputs.FINAL_TOPOLOGY:
            if m.key not in self.last.index:
                continue
            value, got = final[m.key], self.last[m.key]
            if m.kind == "float":
                value = float(f"{value:.{outputs.TIMELINE_DECIMALS}f}")
            if not (value == got or (value != value and got != got)):
                self._fail("timeline", f"last row has {m.key} {got}, but summary.json has final_topology.{m.key} {final[m.key]}")

    def _fail(self, key, message):
        path = os.path.join(self.run_dir, outputs.TABLES_BY_KEY[key].file)
        raise RunFormatError(path, f"does not belong with summary.json: {message}")


def _topology_keys():
    return {m.key for m in outputs.FINAL_TOPOLOGY}
