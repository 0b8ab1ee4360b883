import json
import shutil
import subprocess
from pathlib import Path

import pytest

from velmora_lab.core import find_program

REPO = Path(__file__).resolve().parents[2]

LAB = REPO / "scripts" / "lab"
GOLDEN = REPO / "tests" / "golden" / "cases"

# A short run that overloads the fabric, the GPUs and the metadata service, so
# that scaling decisions, congestion signals and overlapping kernels all occur.
# It names usm as its system: compare must still run pcs as pcs.
STRESS_SCENARIO = {
    "name": "lab stress",
    "system": "usm",
    "duration_us": 200000,
    "seed": 7,
    "workload": {"interactive_rps": 90000, "metadata_ops_rps": 1500000, "bulk_write_mbps": 600000},
    "policy": {"scale_cooldown_us": 30000, "target_txg_lag_us": 100000, "target_metadata_p99_us": "2000"},
}


@pytest.fixture(scope="session")
def program():
    """The velmora program the lab finds (VELMORA, PATH, then the build tree)."""
    return find_program()


@pytest.fixture
def golden_copy(tmp_path):
    """A writable copy of a golden run's output files."""

    def copy(case="short-pcs"):
        dst = tmp_path / case
        shutil.copytree(GOLDEN / case / "expect" / "files", dst)
        return dst

    return copy


def run_lab(*args, cwd=None):
    return subprocess.run([str(LAB), *map(str, args)], cwd=cwd, capture_output=True, text=True)


@pytest.fixture(scope="session")
def compared(program, tmp_path_factory):
    """scripts/lab compare on the stress scenario, run from outside the repo."""
    base = tmp_path_factory.mktemp("compare")
    scenario = base / "stress.json"
    scenario.write_text(json.dumps(STRESS_SCENARIO))
    out = base / "out"
    done = run_lab("compare", scenario, "--out", out, "--format", "md", cwd=base)
    assert done.returncode == 0, done.stderr
    return out
