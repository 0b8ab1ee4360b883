"""The module and the programs under test come from one build directory:
VELMORA_BUILD (default build/debug, whose module is built without
sanitizers), its python/ folder on the path and its src/velmora and
src/velmora-check to compare against."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VELMORA_BUILD", REPO / "build" / "debug")).resolve()
GOLDEN = REPO / "tests" / "golden" / "cases"
EXAMPLES = REPO / "examples"
FATAL = "Fatal error: exception "

sys.path[:0] = [str(BUILD / "python"), str(REPO / "lab")]


def run_program(name, *args, cwd=None):
    """One of the built programs: (status, stdout, stderr)."""
    done = subprocess.run([str(BUILD / "src" / name), *map(str, args)], cwd=cwd, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def fatal_message(stderr):
    """The message of the program's "Fatal error: exception" line."""
    lines = [line for line in stderr.splitlines() if line.startswith(FATAL)]
    assert len(lines) == 1, stderr
    return lines[0][len(FATAL):]


@pytest.fixture(scope="session", autouse=True)
def built():
    for path in (BUILD / "src" / "velmora", BUILD / "src" / "velmora-check"):
        if not path.is_file():
            pytest.exit(f"{path} is not built; build the preset first (cmake --build --preset debug)", 2)
