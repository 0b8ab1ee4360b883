"""What "meets the targets" means, once, for plans, sweeps, compare and the
notebook.

A run meets its targets when, over the judged ticks (every tick at or after
the settle time), each target's column holds (is not over it, by
counts.over, the core's test) on at least 1 − allow of the
ticks, and the rejected share of the judged requests is at most allow. The
core counts the ticks over each target during the run (velmora.run's
`settle_us`), from the values as timeline.csv prints them (counts.py reads
the same counts back from a run directory); this module turns those counts
into the verdict, the targets a run breaks and the margins.
"""

from dataclasses import dataclass

from .. import core as core_
from .counts import over

REJECTED = "rejected"  # the name the rejected share goes by beside the columns

DEFINITION = (
    "A run meets its targets when, over the judged ticks (from the settle time on), each of "
    "roce_p99_us ≤ target_roce_p99_us, roce_util ≤ max_roce_util, gpu_p99_us ≤ target_gpu_kernel_p99_us, "
    "gpu_util ≤ max_gpu_util, txg_lag_us ≤ target_txg_lag_us, txg_dirty_mb ≤ zfs_dirty_data_max_mb, "
    "metadata_p99_us ≤ target_metadata_p99_us and metadata_queue_age_us ≤ max_queue_age_us holds on at least "
    "1 − allow of the judged ticks (a tick's value as timeline.csv prints it; a value equal to its limit holds), "
    "and the rejected share of the judged requests is at most allow. Runs use scale_mode \"none\": the "
    "autoscaler would hide the answer."
)

# The same in a line, for reports that link to the whole.
SHORT_DEFINITION = (
    "a run meets its targets when, over its ticks from the settle time on, each target holds on at least "
    "1 − allow of them and at most allow of their requests are rejected"
)


def columns(design=None):
    """The judged columns, in the core's order of its targets: those a run
    of `design` is judged on (targets()'s "judged"), or every target's."""
    return [t.column for t in core_.targets() if design is None or design in t.judged]


def names():
    """What a run is judged on: each column, then the rejected share."""
    return [*columns(), REJECTED]


@dataclass(frozen=True)
class Judgement:
    """One run's verdict from the core's counts."""

    ticks: int  # judged ticks
    requests: int  # requests in them
    rejected: int  # rejected requests in them
    over: dict  # {column: judged ticks over its target}
    allow: float  # the share of ticks (or requests) allowed over

    @classmethod
    def of(cls, judged, allow):
        return cls(int(judged["ticks"]), int(judged["requests"]), int(judged["rejected"]), dict(judged["over"]), allow)

    def share(self, name):
        """The share of judged ticks over a column's target, or for REJECTED
        the rejected share of judged requests."""
        if name == REJECTED:
            return self.rejected / self.requests if self.requests else 0.0
        return self.over.get(name, 0) / self.ticks if self.ticks else 0.0

    def breaks(self, name):
        """Whether the run breaks the target: more over it than allowed."""
        if name == REJECTED:
            return bool(over(self.rejected, self.allow * self.requests))
        return bool(over(self.over.get(name, 0), self.allow * self.ticks))

    def broken(self):
        """The targets it breaks, the most broken first."""
        found = [n for n in names() if self.breaks(n)]
        return sorted(found, key=lambda n: -self.share(n))

    @property
    def meets(self):
        return not self.broken()

    def margins(self):
        """{name: allow − share}: how much of the allowance is left (negative:
        broken by that much)."""
        return {n: self.allow - self.share(n) for n in names()}


@dataclass(frozen=True)
class Survived:
    """A configuration's verdict under faults it must survive, one run per
    fault: it meets when every run meets, and each target's share is the
    worst of the runs', so the searches and the report read it as one run.
    Meeting stays monotone: if more capacity never breaks a target under
    each fault alone, it never breaks one under all of them."""

    runs: dict  # {fault label: Judgement}, in the order the faults were given

    @property
    def allow(self):
        return next(iter(self.runs.values())).allow

    def share(self, name):
        return max(j.share(name) for j in self.runs.values())

    def breaks(self, name):
        return any(j.breaks(name) for j in self.runs.values())

    def broken(self):
        found = [n for n in names() if self.breaks(n)]
        return sorted(found, key=lambda n: -self.share(n))

    @property
    def meets(self):
        return all(j.meets for j in self.runs.values())

    def margins(self):
        return {n: self.allow - self.share(n) for n in names()}

    @property
    def fault(self):
        """The fault that binds: of a run that breaks, the one that breaks
        the most broken target most; of one that meets, the one with the
        least allowance left on any target (ties: the first given)."""
        broken = self.broken()
        if broken:
            first = broken[0]
            return max((label for label, j in self.runs.items() if j.breaks(first)), key=lambda label: self.runs[label].share(first))
        return min(self.runs, key=lambda label: min(self.runs[label].margins().values()))
