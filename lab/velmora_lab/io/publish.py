"""Writing the lab's outputs: each file appears whole or not at all.

A file is written to a hidden temporary name in its own directory
(".NAME.PID.RANDOM.tmp", created with O_EXCL|O_NOFOLLOW, so nothing standing
there, a symbolic link included, is ever opened) and then renamed over NAME.
The rename replaces a link standing at NAME instead of writing through it,
and a reader never sees half a file.

A set of files that belong together (a report and its figures) is
published as one by `publish_set`, in two stages as a run's files are:
every file is written whole under a hidden name first (a full disk fails
here, with nothing changed), then each previous file is moved aside and the
new one takes its name, Ctrl-C held meanwhile; a failed rename puts every
previous file back.

Files made elsewhere first (the runs of a compare, made in a hidden
staging directory beside the report) join such a set as `Placed` files,
renamed into place with it; `locked_dir` holds a run directory as a run of
the program does while it is replaced, and `staging_dir` makes the hidden
directory they are made in and removes it with whatever is left there.

Every failure is an OutputError naming the path and the system's reason.
"""

import contextlib
import errno
import fcntl
import os
import secrets
import shutil
import signal
import stat
import tempfile
import threading

from ..errors import OutputError

TEMP_ATTEMPTS = 100
_CREATE = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC


def _reason(e):
    return e.strerror or str(e)


@contextlib.contextmanager
def writing(path):
    """An OSError while appending to `path` in place (plan.csv,
    results.csv) said with the file's name: a failed write or flush carries
    none, and would read as standard output's."""
    try:
        yield
    except OSError as e:
        raise OutputError(f"{path}: cannot be written: {_reason(e)}") from None


def make_dir(path):
    """Creates a directory and its parents; an existing directory is fine."""
    path = os.fspath(path)
    if not path:
        raise OutputError(f"{path}: cannot create the directory: the name is empty; give a directory")
    if os.path.lexists(path) and not os.path.isdir(path):
        raise OutputError(f"{path}: exists and is not a directory")
    try:
        os.makedirs(path, exist_ok=True)
    except OSError as e:
        raise OutputError(f"{e.filename or path}: cannot create the directory: {_reason(e)}") from None
    return path


def check_file_target(path):
    """Refuses, before any work, a destination that is a directory, or a
    device, pipe or socket (renaming over one would replace it), or whose
    directory cannot be made. A link standing there is replaced, not
    followed."""
    path = os.fspath(path)
    if not path:
        raise OutputError(f"{path}: cannot be written: the name is empty; give a file name")
    if path.endswith(os.sep) or os.path.isdir(path):
        raise OutputError(f"{path}: is a directory; give a file name")
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        mode = None
    except OSError as e:
        raise OutputError(f"{path}: {_reason(e)}") from None
    if mode is not None and not (stat.S_ISREG(mode) or stat.S_ISLNK(mode)):
        raise OutputError(f"{path}: is not a regular file; give a file name")
    make_dir(os.path.dirname(path) or ".")


def _open_temporary(path, directory, name):
    for _ in range(TEMP_ATTEMPTS):
        tmp = os.path.join(directory, f".{name}.{os.getpid()}.{secrets.token_hex(6)}.tmp")
        try:
            return tmp, os.open(tmp, _CREATE, 0o666)
        except FileExistsError:
            # Anything standing there, a link included: another name.
            continue
        except OSError as e:
            raise OutputError(f"{path}: cannot be written: {_reason(e)}") from None
    raise OutputError(f"{path}: no free temporary name after {TEMP_ATTEMPTS} attempts")


def publish(path, write, text=True):
    """Writes `path` by calling write(f) on a hidden temporary file beside it,
    then renames the temporary file over `path`. On any failure, Ctrl-C
    included, the temporary file is removed and `path` is left as it was."""
    path = os.fspath(path)
    check_file_target(path)
    directory, name = os.path.split(os.path.abspath(path))
    tmp = None
    try:
        # Ctrl-C is held while the file is made: between its creation and
        # its name being known here, it would leave the file behind.
        with held_interrupts():
            tmp, fd = _open_temporary(path, directory, name)
            try:
                f = os.fdopen(fd, "w", encoding="utf-8", buffering=1 << 20) if text else os.fdopen(fd, "wb", buffering=1 << 20)
            except BaseException:
                os.close(fd)
                raise
        with f:
            write(f)
        os.rename(tmp, path)
    except OSError as e:
        _remove(tmp)
        raise OutputError(f"{path}: cannot be written: {_reason(e)}") from None
    except BaseException:
        _remove(tmp)
        raise
    return path


class Staged:
    """A file written now under a hidden temporary name in `directory` and
    renamed to its final path only by commit(), so that it can change
    together with what it belongs to (a run's scenario copy, published once
    the run is). Used as a context manager: left uncommitted, by an error or
    Ctrl-C, the temporary file is removed."""

    def __init__(self, path, data, directory):
        self.path = os.fspath(path)
        check_file_target(self.path)
        self.tmp = None
        try:
            # Held while the file is made (see publish).
            with held_interrupts():
                self.tmp, fd = _open_temporary(self.path, make_dir(directory), os.path.basename(self.path))
            with os.fdopen(fd, "wb" if isinstance(data, bytes) else "w", **({} if isinstance(data, bytes) else {"encoding": "utf-8"})) as f:
                # A callable writes a long text in pieces.
                data(f) if callable(data) else f.write(data)
        except OSError as e:
            _remove(self.tmp)
            raise OutputError(f"{self.path}: cannot be written: {_reason(e)}") from None
        except BaseException:
            _remove(self.tmp)
            raise

    def commit(self):
        try:
            os.rename(self.tmp, self.path)
        except OSError as e:
            raise OutputError(f"{self.path}: cannot be written: {_reason(e)}") from None
        self.tmp = None
        return self.path

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.tmp is not None:
            _remove(self.tmp)
        return False


class Placed:
    """A file already made at `tmp` (on the file system of `path`) that
    takes the name `path` by commit(), as a Staged file does."""

    def __init__(self, path, tmp):
        self.path, self.tmp = os.fspath(path), os.fspath(tmp)
        check_file_target(self.path)

    commit = Staged.commit

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


@contextlib.contextmanager
def locked_dir(path):
    """Holds the lock a run of the program takes on its directory (made
    when missing) while the block runs: a run writing there meanwhile is
    refused at its start, and one already writing refuses this."""
    path = make_dir(path)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError as e:
        raise OutputError(f"{path}: cannot be opened: {_reason(e)}") from None
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            # A file system without locks runs unlocked, as the program does.
            if e.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise OutputError(f"{path}: another run is writing into this directory") from None
        yield path
    finally:
        os.close(fd)


@contextlib.contextmanager
def staging_dir(directory):
    """A new hidden directory in `directory` (".staged.RANDOM.tmp"), removed
    with everything in it when the block ends."""
    directory = make_dir(directory)
    try:
        path = tempfile.mkdtemp(prefix=".staged.", suffix=".tmp", dir=directory)
    except OSError as e:
        raise OutputError(f"{directory}: cannot be written: {_reason(e)}") from None
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


@contextlib.contextmanager
def held_interrupts():
    """Ctrl-C held while the block runs (a step that must finish once begun)
    and raised as KeyboardInterrupt after it. Outside the main thread, where
    no handler can be set, the block simply runs."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    held = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: held.append(signum))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
    if held:
        raise KeyboardInterrupt


def publish_set(files, stale=(), placed=()):
    """Publishes files that belong together, [(path, bytes, text or a
    function that writes text to a file)], as one:
    all of the new files or all of the previous ones (see the top). Files at
    the paths in `stale`, of a previous set that the new one lacks, go with
    the previous set; files already made, [(path, where it is)] in
    `placed`, go with the new one and take their names first. Returns the
    paths of `files`, in the order given."""
    with contextlib.ExitStack() as stack:
        moved = [stack.enter_context(Placed(path, tmp)) for path, tmp in placed]
        staged = []
        for path, data in files:
            path = os.fspath(path)
            staged.append(stack.enter_context(Staged(path, data, os.path.dirname(os.path.abspath(path)))))
        with held_interrupts():
            _swap(moved + staged, [os.fspath(p) for p in stale if os.path.lexists(p)])
    return [s.path for s in staged]


def _swap(staged, stale):
    aside, placed = [], []
    try:
        for path in [s.path for s in staged] + stale:
            if os.path.lexists(path):
                directory, name = os.path.split(os.path.abspath(path))
                hidden, fd = _open_temporary(path, directory, name)
                os.close(fd)
                aside.append((path, hidden))
                os.rename(path, hidden)
        for s in staged:
            s.commit()
            placed.append(s.path)
    except (OSError, OutputError) as e:
        for path in placed:
            _remove(path)
        for path, hidden in reversed(aside):
            try:
                os.rename(hidden, path)
            except OSError:
                _remove(hidden)
        if isinstance(e, OutputError):
            raise
        raise OutputError(f"{e.filename or staged[-1].path}: cannot be written: {_reason(e)}") from None
    for _, hidden in aside:
        _remove(hidden)


def publish_bytes(path, data):
    return publish(path, lambda f: f.write(data), text=False)


def publish_text(path, data):
    return publish(path, lambda f: f.write(data))


def _remove(tmp):
    if tmp is None:
        return
    try:
        os.unlink(tmp)
    except OSError:
        pass
