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


def settle_problem(settle_us, duration_us):
    """What is wrong with judging a run of `duration_us` from `settle_us`
    (µs), as the command's one line; None when nothing is."""
    if 0 <= settle_us <= duration_us:
        return None
    return f"--settle {settle_us} µs: outside the run (0 to its duration, {duration_us} µs)"
