"""Finding and running the velmora program, and the velmora module.

The program is found by, in order: an explicit path (`--velmora`), the
VELMORA environment variable, `velmora` on PATH, and last the build tree of
the checkout this lab sits in (release, then debug). Nothing here builds
anything: a missing program is one error saying how to get it.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from .errors import LabError

# The checkout this package sits in, when it sits in one (an editable
# install or scripts/lab); None for an installed copy.
_HERE = Path(__file__).resolve().parents[2]
CHECKOUT = _HERE if (_HERE / "CMakePresets.json").is_file() else None
BUILD_PRESETS = ("release", "debug")

NOT_FOUND_HINT = (
    "give --velmora PATH, set VELMORA, put velmora on PATH, "
    "or build it (cmake --preset release && cmake --build --preset release)"
)


class VelmoraError(LabError):
    pass


def velmora_binary(explicit=None):
    """The program to run: `explicit`, else $VELMORA, else velmora on PATH,
    else the build tree of this checkout."""
    if explicit is not None:
        return _executable(explicit, "--velmora")
    env = os.environ.get("VELMORA")
    if env:
        return _executable(env, "VELMORA")
    found = _on_path_or_built("velmora")
    if found is None:
        raise VelmoraError(f"velmora: program not found; {NOT_FOUND_HINT}")
    return found


def check_binary(explicit=None, beside=None):
    """velmora-check: `explicit` when given, else the one beside the program
    (`beside`, or the program velmora_binary finds), else on PATH, else the
    build tree (a stand-in program has no checker beside it)."""
    if explicit is not None:
        return _executable(explicit, "--velmora-check")
    program = Path(beside) if beside is not None else velmora_binary()
    sibling = program.parent / "velmora-check"
    if sibling.is_file() and os.access(sibling, os.X_OK):
        return sibling
    found = _on_path_or_built("velmora-check")
    if found is None:
        raise VelmoraError(f"velmora-check: not found beside {program}, on PATH or in the build tree")
    return found


def _executable(path, given_by):
    path = Path(path)
    if not (path.is_file() and os.access(path, os.X_OK)):
        raise VelmoraError(f"{path} (from {given_by}): not an executable file")
    return path


def _on_path_or_built(name):
    on_path = shutil.which(name)
    if on_path:
        return Path(on_path)
    return next(_built(name), None)


def _built(name):
    if CHECKOUT is None:
        return
    for preset in BUILD_PRESETS:
        path = CHECKOUT / "build" / preset / "src" / name
        if path.is_file() and os.access(path, os.X_OK):
            yield path


def core():
    """The velmora module (the simulation in this process): the installed
    one, else the one in this checkout's build tree."""
    try:
        import velmora  # noqa: PLC0415 - optional until first use
    except ImportError:
        pass
    else:
        return velmora
    if CHECKOUT is not None:
        for preset in BUILD_PRESETS:
            where = CHECKOUT / "build" / preset / "python"
            if (where / "velmora" / "__init__.py").is_file():
                sys.path.append(os.fspath(where))
                try:
                    import velmora  # noqa: PLC0415
                except ImportError:
                    sys.path.remove(os.fspath(where))
                    continue
                return velmora
    raise VelmoraError("the Python module velmora is not installed; run scripts/setup.sh (it installs it into .venv)")


def run_program(program, *args):
    """Runs velmora or velmora-check to its end, its output captured as
    text; one error when it cannot be started at all."""
    try:
        return subprocess.run([os.fspath(program), *map(os.fspath, args)], capture_output=True, text=True)
    except OSError as e:
        raise VelmoraError(f"{program}: cannot be run: {e.strerror or e}") from None


def run_design(binary, design, scenario_path, out_dir):
    """Runs one design; returns velmora's completion line."""
    done = run_program(binary, design, "--scenario", scenario_path, "--out", out_dir)
    if done.returncode != 0:
        message = (done.stderr.strip() or done.stdout.strip()).splitlines()
        raise VelmoraError(
            f"velmora {design} failed (exit {done.returncode}): " + (message[-1] if message else "no message")
        )
    return done.stdout.strip()


def run_in_process(design, scenario_path, out_dir):
    """Runs one design in this process with the velmora module, writing the
    program's files into out_dir; returns the summary."""
    velmora = core()
    try:
        return velmora.run(Path(scenario_path), design, out=os.fspath(out_dir)).summary
    except velmora.Error as e:
        raise VelmoraError(f"velmora {design} failed: {e}") from None
