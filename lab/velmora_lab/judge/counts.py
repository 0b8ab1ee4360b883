"""A run's judged counts read back from its timeline.csv, for runs made
through the program or given as run directories: the same dict velmora.run's
`settle_us` gives, counted with the same test on the same printed values (a
float read back exactly as printed), so a run's judgement does not depend on
how it was made.

Standard library only: sweeps ship this module to their workers by value."""

import csv
import os


def over(value, limit):
    """Whether a value is over its target or limit: strictly above it, for
    every target, so a value equal to its limit meets it (the core's
    over_limit; scenario.targets.over is this test)."""
    return value > limit


def count_timeline(run_dir, limits, settle_us):
    """{"settle_us", "ticks", "requests", "rejected", "over": {column: n}}
    of a run directory's timeline.csv, judged from `settle_us` (µs) on
    against `limits` ({column: limit}: the scenario's values, in the
    columns' units)."""
    counts = {"settle_us": int(settle_us), "ticks": 0, "requests": 0, "rejected": 0, "over": {c: 0 for c in limits}}
    with open(os.path.join(os.fspath(run_dir), "timeline.csv"), newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        header = next(reader)
        time_at, requests_at, rejected_at = header.index("time_us"), header.index("requests"), header.index("rejected")
        places = [(c, header.index(c), limit) for c, limit in limits.items()]
        over_counts = counts["over"]
        for row in reader:
            if int(row[time_at]) < settle_us:
                continue
            counts["ticks"] += 1
            counts["requests"] += int(row[requests_at])
            counts["rejected"] += int(row[rejected_at])
            for column, at, limit in places:
                if over(float(row[at]), limit):
                    over_counts[column] += 1
    return counts
