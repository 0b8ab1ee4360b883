"""Ctrl-C around a cluster: heard by the client between waits while tasks
run, and held, not lost, while a local cluster starts."""

import contextlib
import signal
import threading


class Interrupt:
    """Ctrl-C while the runs go: noted by the handler and raised by the
    client between waits, never inside Dask's own calls (an interrupt raised
    there can leave the client waiting on a result that never comes)."""

    def __enter__(self):
        self.seen = threading.Event()
        self.previous = signal.signal(signal.SIGINT, lambda signum, frame: self.seen.set())
        return self

    def __exit__(self, *exc):
        signal.signal(signal.SIGINT, self.previous)

    def check(self):
        if self.seen.is_set():
            raise KeyboardInterrupt


@contextlib.contextmanager
def held():
    """Ctrl-C held while the block starts processes and threads: they start
    with it ignored (kept across exec) and blocked, so only this process
    hears it; Linux keeps a blocked signal pending even while it is ignored.
    Yields a list that holds True on leaving when Ctrl-C came meanwhile (it
    is taken, not raised: the caller undoes what the block made first)."""
    # multiprocessing's resource tracker unblocks the signal in the thread
    # that starts it: started here first, before the mask.
    from multiprocessing import resource_tracker  # noqa: PLC0415

    resource_tracker.ensure_running()
    signals = {signal.SIGINT}
    came = []
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, signals)
    try:
        yield came
    finally:
        if signal.SIGINT in signal.sigpending():
            signal.sigwait(signals)
            came.append(True)
        signal.signal(signal.SIGINT, previous)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, signals)
