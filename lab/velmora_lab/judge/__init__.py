"""What "meets its targets" means, once: plans, sweeps, compare and the
notebook all ask this room. The core counts a run's judged ticks over each
target (velmora.run's `settle_us`); judgement.py turns the counts into the
verdict; defaults.py holds the settle share and the allowance."""

from .defaults import DEFAULT_ALLOW, SETTLE_SHARE, settle_of, settle_problem

__all__ = ["DEFAULT_ALLOW", "SETTLE_SHARE", "settle_of", "settle_problem", "DEFINITION", "SHORT_DEFINITION", "REJECTED", "Judgement", "Survived", "columns", "names"]


def __getattr__(name):
    # The verdict's names come with judgement.py (and the core's facts it
    # reads) on first use: the command line reads the defaults alone.
    if name in __all__:
        from . import judgement  # noqa: PLC0415

        return getattr(judgement, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
