"""The module stands on its own: in an isolated interpreter with only the
built module added to its path, and the lab made impossible to import, it
imports, runs a small scenario into a table and lists its registries; and it
loads pandas only for a table."""

import json
import subprocess
import sys

import pytest
from conftest import BUILD

SCRIPT = """
import json, sys

class NoLab:
    # Whatever is installed here, the lab is not to be found.
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] == "velmora_lab":
            raise ImportError("velmora_lab is not installed")

sys.meta_path.insert(0, NoLab())
sys.path.insert(0, sys.argv[1])
import velmora

r = velmora.run({"duration_us": 4000, "seed": 3}, "usm", tables=["timeline", "openzfs_txg"])
timeline = r.tables["timeline"]
print(json.dumps({
    "module": velmora.__file__,
    "lab_loaded": any(m.split(".")[0] == "velmora_lab" for m in sys.modules),
    "times": timeline["time_us"].tolist(),
    "units": timeline.attrs["units"]["roce_p99_us"],
    "optint": str(r.tables["openzfs_txg"]["quiesce_us"].dtype),
    "ticks": velmora.tick_count({"duration_us": 4000}),
    "tables": len(velmora.tables()),
    "targets": len(velmora.targets()),
}))
"""


def test_the_module_runs_without_the_lab(tmp_path):
    module_dir = BUILD / "python"
    done = subprocess.run(
        [sys.executable, "-I", "-c", SCRIPT, str(module_dir)], cwd=tmp_path, capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr
    seen = json.loads(done.stdout)
    assert seen["module"].startswith(str(module_dir)), seen["module"]
    assert seen == dict(
        seen,
        lab_loaded=False,
        times=[0, 1000, 2000, 3000, 4000],
        units="µs",
        optint="Int64",
        ticks=5,
        tables=8,
        targets=8,
    )


# What a fresh interpreter has loaded after each call: pandas (and NumPy)
# come with the first table asked for, never with the import or a run that
# asks for none.
LOADED = """
import sys
sys.path.insert(0, sys.argv[1])
import velmora
scenario = {"duration_us": 4000, "seed": 3, "workload": {"schedule": {"shape": "step", "points": [{"at_us": 0, "interactive_rps": 1000}, {"at_us": 2000, "interactive_rps": 2000}]}}}
exec(sys.argv[2])
print(" ".join(m for m in ("pandas", "numpy") if m in sys.modules))
"""

LOADED_CASES = [
    ("import", "pass", ""),
    ("summary-only run", "velmora.run(scenario, 'usm')", ""),
    ("judged run", "velmora.run(scenario, 'pcs', settle_us=1000)", ""),
    ("run writing files", "import tempfile; velmora.run(scenario, out=tempfile.mkdtemp())", ""),
    ("registries", "velmora.tables(); velmora.targets(); velmora.keys(); velmora.dtype_of('optint')", ""),
    ("scenario look-ups", "velmora.check(scenario); velmora.resolve(scenario); velmora.tick_count(scenario); velmora.faults(scenario)", ""),
    ("a refused run", "try:\n    velmora.run({'tick_us': 0})\nexcept velmora.Error:\n    pass", ""),
    ("a table", "velmora.run(scenario, tables=['timeline'])", "pandas numpy"),
    ("an optint table", "velmora.run(scenario, tables=['openzfs_txg'])", "pandas numpy"),
    ("the offered load", "velmora.offered_load(scenario)", "pandas numpy"),
]


@pytest.mark.parametrize("call, loaded", [c[1:] for c in LOADED_CASES], ids=[c[0] for c in LOADED_CASES])
def test_pandas_comes_with_the_first_table(tmp_path, call, loaded):
    done = subprocess.run(
        [sys.executable, "-I", "-c", LOADED, str(BUILD / "python"), call], cwd=tmp_path, capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == loaded
