"""The module stands on its own: in an isolated interpreter with only the
built module added to its path, and the lab made impossible to import, it
imports, runs a small scenario into a table and lists its registries."""

import json
import subprocess
import sys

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
