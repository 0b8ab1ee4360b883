"""A Dask cluster started for a test as a real cluster's machines start
it: a scheduler and workers as separate processes on 127.0.0.1."""

import os
import signal
import socket
import subprocess
import sys


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    """A scheduler and workers started as a cluster's machines would start
    them: separate processes, each in a working folder of its own, the
    workers without nanny (a killed one stays dead) and with `read_only`
    mounted read-only in their own mount namespace."""

    def __init__(self, base, read_only, workers=2):
        self.address = f"tcp://127.0.0.1:{_free_port()}"
        self.procs = []
        self.scheduler = self._start(
            base / "scheduler",
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
             "--port", self.address.rsplit(":", 1)[1], "--no-dashboard"],
        )
        mount = f'mount --bind "{read_only}" "{read_only}" && mount -o remount,bind,ro "{read_only}" && exec "$@"'
        self.workers = [
            self._start(
                base / f"worker{i}",
                ["unshare", "-m", "sh", "-c", mount, "sh", sys.executable, "-m", "distributed.cli.dask_worker",
                 self.address, "--nthreads", "1", "--no-nanny", "--no-dashboard", "--local-directory", "."],
            )
            for i in range(workers)
        ]

    def _start(self, folder, cmd):
        folder.mkdir()
        with open(folder / "log", "w") as log:
            proc = subprocess.Popen(cmd, cwd=folder, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(proc)
        return proc

    def wait_for_workers(self, n):
        from distributed import Client

        with Client(self.address, timeout=30) as client:
            client.wait_for_workers(n, timeout=60)

    def kill(self, proc):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()

    def close(self):
        for proc in reversed(self.procs):
            self.kill(proc)


