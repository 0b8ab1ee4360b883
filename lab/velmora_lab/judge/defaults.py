"""The judgement's defaults, standard library only: the command line reads
them before anything heavy is imported. Plans, sweeps, compare and the
notebook all judge with these unless told otherwise."""

import math

DEFAULT_ALLOW = 0.01  # the share of judged ticks (and requests) allowed over
SETTLE_SHARE = 0.2  # of the duration, left out of the judgement unless --settle says otherwise


def settle_of(duration_us, settle_us=None):
    """The settle time (µs) a run of `duration_us` is judged from: the given
    one, else SETTLE_SHARE of the duration, rounded up to a whole µs."""
    return settle_us if settle_us is not None else math.ceil(duration_us * SETTLE_SHARE)
