"""Finding, building and running the velmora program."""

import os
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
RELEASE_BINARY = REPO / "build" / "release" / "src" / "velmora"
RELEASE_CHECK = REPO / "build" / "release" / "src" / "velmora-check"
# What a missing release build is built for: the runs and their checks.
BUILD_TARGETS = ("velmora", "velmora-check")


class VelmoraError(Exception):
    pass


def velmora_binary(explicit=None, build=True):
    """The program to run: `explicit` when given, else the release build of
    this repository, built first (release preset) if missing."""
    if explicit is not None:
        return _executable(explicit)
    return _release(RELEASE_BINARY, build)


def check_binary(explicit=None, beside=None, build=True):
    """velmora-check: `explicit` when given, else the one beside the program
    `beside` when there is one, else the release build (built if missing)."""
    if explicit is not None:
        return _executable(explicit)
    if beside is not None:
        sibling = Path(beside).parent / "velmora-check"
        if sibling.is_file() and os.access(sibling, os.X_OK):
            return sibling
    return _release(RELEASE_CHECK, build)


def _executable(path):
    path = Path(path)
    if not (path.is_file() and os.access(path, os.X_OK)):
        raise VelmoraError(f"{path}: not an executable file")
    return path


def _release(path, build):
    if path.is_file():
        return path
    if not build:
        raise VelmoraError(f"{path}: not built")
    build_release()
    if not path.is_file():
        raise VelmoraError(f"the release build did not produce {path}")
    return path


def build_release():
    for cmd in (
        ["cmake", "--preset", "release"],
        ["cmake", "--build", "--preset", "release", "--target", *BUILD_TARGETS],
    ):
        try:
            done = subprocess.run(cmd, cwd=REPO, capture_output=True, text=True)
        except FileNotFoundError:
            raise VelmoraError("cmake is not installed; run scripts/setup.sh") from None
        if done.returncode != 0:
            tail = "\n".join((done.stdout + done.stderr).strip().splitlines()[-20:])
            raise VelmoraError(f"{' '.join(cmd)} failed (exit {done.returncode}):\n{tail}")


def run_design(binary, design, scenario_path, out_dir):
    """Runs one design; returns velmora's completion line."""
    cmd = [os.fspath(binary), design, "--scenario", os.fspath(scenario_path), "--out", os.fspath(out_dir)]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        message = (done.stderr.strip() or done.stdout.strip()).splitlines()
        raise VelmoraError(
            f"velmora {design} failed (exit {done.returncode}): " + (message[-1] if message else "no message")
        )
    return done.stdout.strip()
