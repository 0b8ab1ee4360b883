"""A plan's own defaults, standard library only: the command line reads them
before anything heavy is imported (the judgement's are in judge/defaults.py)."""

DEFAULT_BUDGET = 2000  # runs
DEFAULT_TOLERANCE = 0.01  # of the headroom multiplier
