"""What "meets its targets" means, once: plans, sweeps, compare and the
notebook all ask this room. The core counts a run's judged ticks over each
target (velmora.run's `settle_us`); judgement.py turns the counts into the
verdict; defaults.py holds the settle share and the allowance."""

from .defaults import DEFAULT_ALLOW, SETTLE_SHARE, settle_of, settle_problem
from .judgement import DEFINITION, REJECTED, SHORT_DEFINITION, Judgement, Survived, columns, names

__all__ = ["DEFAULT_ALLOW", "SETTLE_SHARE", "settle_of", "settle_problem", "DEFINITION", "SHORT_DEFINITION", "REJECTED", "Judgement", "Survived", "columns", "names"]
