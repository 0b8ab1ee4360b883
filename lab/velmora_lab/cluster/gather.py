"""The tasks' results as they end: each fetched from the moment its task
ends, on Dask's own event loop, and read by the client in short waits so
that Ctrl-C is heard between them. A fetch that fails for want of the
scheduler is told apart from a task that failed, and an existing scheduler
left without workers ends the wait after a bound (NoWorkers) rather than
holding it forever."""

import queue
import time

from .worker import unpack

# How often the client, waiting for results, looks whether Ctrl-C came (seconds).
POLL_SECONDS = 0.25


class TaskFailed(Exception):
    """A task that raised, after Dask's retries: `error` is what it raised
    (a distributed.KilledWorker when its workers kept dying)."""

    def __init__(self, error):
        super().__init__(str(error))
        self.error = error


class NoWorkers(Exception):
    """The scheduler has had no worker for `seconds`: the tasks in flight
    would wait for one forever."""

    def __init__(self, seconds):
        super().__init__(f"no worker for {seconds:g} s")
        self.seconds = seconds


class Waiting:
    """What the client checks between waits: Ctrl-C, and, with a bound,
    whether the scheduler still has a worker. The count is the client's own
    picture of the scheduler, refreshed by Dask every few seconds, so a
    check costs no message."""

    def __init__(self, interrupt, client=None, bound_seconds=None):
        self.interrupt = interrupt
        self.client = client
        self.bound_seconds = bound_seconds  # None: wait for workers forever
        self.alone_since = None  # time.monotonic() when no worker was first seen

    def check(self):
        self.interrupt.check()
        if self.bound_seconds is None:
            return
        try:
            workers = len(self.client.scheduler_info().get("workers", {}))
        except Exception:  # noqa: BLE001 - no picture yet: judged at the next check
            return
        now = time.monotonic()
        if workers:
            self.alone_since = None
        elif self.alone_since is None:
            self.alone_since = now
        elif now - self.alone_since >= self.bound_seconds:
            raise NoWorkers(self.bound_seconds)


class Ended:
    """The tasks as they end, in that order, each with its result already
    being fetched: the fetch starts the moment the task ends, while the
    client stores the results before it, and only then (a fetch begun
    earlier would wait inside Dask on the task, in ways that, cut short,
    print to standard error)."""

    def __init__(self):
        self.queue = queue.Queue()  # (Dask future, its fetch) as tasks end
        self.closed = False

    def watch(self, future):
        def on_end(future):
            # On Dask's callback thread; none once the client is done with
            # the runs (it is closing, and its event loop with it).
            if not self.closed:
                self.queue.put((future, _fetch(future)))

        future.add_done_callback(on_end)

    def next(self, waiting):
        """The next task to end and its fetch, waiting for one; `waiting`
        (a Waiting) is checked meanwhile."""
        while True:
            waiting.check()
            try:
                return self.queue.get(timeout=POLL_SECONDS)
            except queue.Empty:
                continue

    def close(self):
        self.closed = True


def _fetch(future):
    """The result of an ended task, fetched on the client's event loop: a
    concurrent.futures.Future, read with fetched(). Waiting on it with a
    timeout leaves the fetch going. (A Dask future's own result(timeout)
    stops its fetch at the timeout and the next call starts it over: a
    result that takes longer than the poll to come, from a busy worker,
    would never come.)"""
    import asyncio  # noqa: PLC0415

    client = future.client
    return asyncio.run_coroutine_threadsafe(client.gather(future, asynchronous=True), client.loop.asyncio_loop)


def fetched(fetch, waiting):
    """A fetch's result, or what the task raised; a task the scheduler
    dropped raises concurrent.futures.CancelledError, as a Dask future's
    result() does (the event loop hands it over as asyncio's). Ctrl-C is
    heard while it comes: a result whose worker went is computed again."""
    import asyncio  # noqa: PLC0415
    from concurrent.futures import CancelledError  # noqa: PLC0415
    from concurrent.futures import TimeoutError as FetchTimeout  # noqa: PLC0415

    while True:
        waiting.check()
        try:
            return fetch.result(timeout=POLL_SECONDS)
        except FetchTimeout:
            continue
        except asyncio.CancelledError as e:
            raise CancelledError(*e.args) from None


def scheduler_went(future):
    """Whether a fetch that raised failed for want of the scheduler, not
    because the task failed: the client lost it, or the task did not fail
    (the scheduler, which relays the results, went mid-fetch before the
    client noticed). No failure of the runs either way."""
    return future.client.status != "running" or future.status != "error"


def received(fetch, future, waiting):
    """The ended task's records, unpacked. Raises
    concurrent.futures.CancelledError when the scheduler went (the caller's
    to say, with what it keeps) and TaskFailed when the task raised."""
    from concurrent.futures import CancelledError  # noqa: PLC0415

    try:
        packed = fetched(fetch, waiting)
    except CancelledError:
        raise
    except Exception as e:  # noqa: BLE001 - whatever the task raised, after Dask's retries
        if scheduler_went(future):
            raise CancelledError(str(e)) from None
        raise TaskFailed(e) from None
    # Outside the fetch's handlers: only the fetch says whether the
    # scheduler went.
    return unpack(packed)
