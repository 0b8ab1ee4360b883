"""The lab and the module installed the way a user installs them: a fresh
virtual environment, a clean clone, nothing from the network, and run from
outside any checkout (so nothing can lean on this repository's paths)."""

import json
import os
import shutil
import subprocess

import pytest

from conftest import REPO, STRESS_SCENARIO
from velmora_lab.charts.interactive import VENDOR

RELEASE = REPO / "build" / "release"


def _run(cmd, **kw):
    done = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kw)
    assert done.returncode == 0, f"{cmd}: {done.stderr}"
    return done


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    if not (RELEASE / "python" / "velmora" / "__init__.py").is_file():
        pytest.fail("the release module is not built; run scripts/setup.sh")
    base = tmp_path_factory.mktemp("install")
    clone, env_dir = base / "clone", base / "venv"
    _run(["git", "clone", "--quiet", REPO, clone])
    # What scripts/setup.sh fetches into a clone (the charting library, not
    # in git), copied from this checkout: nothing comes from the network.
    shutil.copytree(VENDOR, clone / "lab" / "velmora_lab" / "charts" / "vendor")
    _run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", env_dir])
    _run(["cmake", "--install", RELEASE, "--component", "python", "--prefix", env_dir])
    _run([env_dir / "bin" / "python", "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index", clone / "lab"])
    return env_dir


def test_a_fresh_environment_imports_both_from_itself(venv, tmp_path):
    done = _run(
        [venv / "bin" / "python", "-c", "import json, velmora, velmora_lab; print(json.dumps([velmora.__file__, velmora_lab.__file__]))"],
        cwd=tmp_path,
        env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"},
    )
    for path in json.loads(done.stdout):
        assert path.startswith(str(venv)), path
    # man finds the lab's page from the environment's bin on PATH.
    assert (venv / "share" / "man" / "man1" / "velmora-lab.1.gz").is_file()


def test_the_console_script_compares_outside_any_checkout(venv, tmp_path):
    scenario = tmp_path / "s.json"
    scenario.write_text(json.dumps(dict(STRESS_SCENARIO, duration_us=50000)))
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    # An installed lab knows no build tree: the program comes from PATH.
    env["PATH"] = f"{RELEASE / 'src'}{os.pathsep}{env.get('PATH', '')}"
    env["MPLBACKEND"] = "Agg"
    _run([venv / "bin" / "velmora-lab", "compare", scenario, "--out", tmp_path / "out"], cwd=tmp_path, env=env)
    # The installed package carries the library and the chart code.
    page = (tmp_path / "out" / "report.html").read_text()
    assert (VENDOR / "uPlot.iife.min.js").read_text() in page and "velmoraCharts" in page
