"""A plan's defaults, standard library only: the command line reads them
before anything heavy is imported."""

DEFAULT_ALLOW = 0.01  # the share of judged ticks (and requests) allowed over
DEFAULT_BUDGET = 2000  # runs
DEFAULT_TOLERANCE = 0.01  # of the headroom multiplier
SETTLE_SHARE = 0.2  # of the duration, left out of the judgement unless --settle says otherwise
