"""DIR/results.csv: one row per run, appended and flushed as each run comes
back, so a killed sweep keeps every run it finished and resuming reads this
one file (run folders, when kept, are never scanned)."""

import csv
import os

from .. import judge as judge_
from ..errors import ResultsError
from ..io import outputs
from ..io.publish import writing

RESULTS_FILE = "results.csv"
METRICS = [m.key for m in outputs.SUMMARY_METRICS]
TOPOLOGY = [f"final_topology.{m.key}" for m in outputs.FINAL_TOPOLOGY]
# The summary's keys whose values a row holds: what a run's record carries back.
SUMMARY_KEYS = [*METRICS, *TOPOLOGY]
RECORD_COLUMNS = ["design", "seed", "status", "exit_code", "wall_seconds"]
TAIL_COLUMNS = ["run", "error"]
MEETS = "meets"


def judged_columns():
    """The judgement's columns, as a plan's plan.csv has them: the settle
    time, the judged ticks, their requests and rejected requests, the ticks
    over each target, and whether the run meets its targets ("yes"/"no")."""
    return ["settle_us", "ticks", "requests", "rejected", *(f"over_{c}" for c in judge_.columns()), MEETS]


def columns(paths):
    return [*paths, *RECORD_COLUMNS, *SUMMARY_KEYS, *judged_columns(), *TAIL_COLUMNS]


def judged_of(values):
    """The judged counts of a record's "judged" list (sweep.task's
    judged_values: settle, ticks, requests, rejected, then the ticks over
    each of judge.columns()) as velmora.run gives them."""
    settle, ticks, requests, rejected, *over = values
    over = {c: n for c, n in zip(judge_.columns(), over) if n is not None}
    return {"settle_us": settle, "ticks": ticks, "requests": requests, "rejected": rejected, "over": over}


def meets_text(judged, allow):
    return "yes" if judge_.Judgement.of(judged, allow).meets else "no"


def row(run, paths, record, allow):
    """A run's row, in columns(paths) order: its values, design and seed,
    the record's status, exit code and wall seconds, the summary's values
    (the record's "values", at SUMMARY_KEYS; empty for a run that did not
    complete), its judged counts and whether it meets its targets with
    `allow`, its name and the last line of standard error of a run that
    failed."""
    values = record.get("values") if record.get("status") == "ok" else None
    judged = record.get("judged") if values else None
    wall = record.get("wall_seconds")
    out = [*run.point, run.design, run.seed, record.get("status", "not run"), record.get("exit_code"),
           wall if isinstance(wall, (int, float)) else None]
    out += values if values else [None] * len(SUMMARY_KEYS)
    out += [*judged, meets_text(judged_of(judged), allow)] if judged else [None] * len(judged_columns())
    out.append(run.name)
    lines = [] if values else [line for line in (record.get("stderr") or "").splitlines() if line.strip()]
    out.append(lines[-1] if lines else "")
    return out


def finished(path, paths):
    """The names of the runs results.csv holds as complete; {} when there is
    no file yet. A file with other columns is another sweep's."""
    if os.path.islink(path):
        # The file is appended to as runs finish: never through a link.
        raise ResultsError(f"{path}: is a symbolic link; give another --out or remove the link")
    if not os.path.exists(path):
        return set()
    done = set()
    try:
        with open(path, newline="", encoding="utf-8") as f:
            reader = csv.DictReader(f)
            if reader.fieldnames and reader.fieldnames != columns(paths):
                raise ResultsError(f"{path}: its columns are not this sweep's; give another --out")
            for r in reader:
                if r.get("status") == "ok" and r.get("run"):
                    done.add(r["run"])
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise ResultsError(f"{path}: cannot be read: {getattr(e, 'strerror', None) or e}") from None
    return done


class Appender:
    """results.csv opened for appending: the header when it is new, and a
    last line cut short by a kill is dropped before anything follows it."""

    def __init__(self, path, paths):
        self.path = path
        self.columns = columns(paths)
        self.file = None
        with self._writing():
            if os.path.exists(path):
                _drop_partial_line(path)
            fresh = not os.path.exists(path) or os.path.getsize(path) == 0
            # Never through a link standing at the name.
            self.file = open(path, "a", newline="", encoding="utf-8", opener=_no_follow)
            self.writer = csv.writer(self.file, lineterminator="\n")
            if fresh:
                self.writer.writerow(self.columns)
                self.file.flush()

    def add(self, rows):
        with self._writing():
            self.writer.writerows(rows)
            self.file.flush()

    def close(self):
        if self.file is None:
            return
        file, self.file = self.file, None
        with self._writing():
            file.close()

    def _writing(self):
        return writing(self.path)


def _no_follow(path, flags):
    return os.open(path, flags | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666)


def _drop_partial_line(path):
    with open(path, "rb+", opener=_no_follow) as f:
        size = f.seek(0, os.SEEK_END)
        if size == 0:
            return
        f.seek(size - 1)
        if f.read(1) == b"\n":
            return
        # Back to the end of the last whole line.
        step, end = 4096, size
        while end > 0:
            start = max(0, end - step)
            f.seek(start)
            chunk = f.read(end - start)
            cut = chunk.rfind(b"\n")
            if cut >= 0:
                f.truncate(start + cut + 1)
                return
            end = start
        f.truncate(0)
