"""Finding, building and running the velmora program."""

import os
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
RELEASE_BINARY = REPO / "build" / "release" / "src" / "velmora"


class VelmoraError(Exception):
    pass


def velmora_binary(explicit=None, build=True):
    """The program to run: `explicit` when given, else the release build of
    this repository, built first (release preset, velmora target) if missing."""
    if explicit is not None:
        path = Path(explicit)
        if not (path.is_file() and os.access(path, os.X_OK)):
            raise VelmoraError(f"{path}: not an executable file")
        return path
    if RELEASE_BINARY.is_file():
        return RELEASE_BINARY
    if not build:
        raise VelmoraError(f"{RELEASE_BINARY}: not built")
    build_release()
    if not RELEASE_BINARY.is_file():
        raise VelmoraError(f"the release build did not produce {RELEASE_BINARY}")
    return RELEASE_BINARY


def build_release():
    for cmd in (
        ["cmake", "--preset", "release"],
        ["cmake", "--build", "--preset", "release", "--target", "velmora"],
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
