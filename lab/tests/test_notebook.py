"""examples/capacity.ipynb runs from its first cell to its last in a fresh
kernel (Debian's nbclient and ipykernel), with the velmora module the lab
finds; any error in a cell fails the test."""

import nbformat
from nbclient import NotebookClient

from conftest import REPO
from velmora_lab.core import InProcess

NOTEBOOK = REPO / "examples" / "capacity.ipynb"


def test_the_capacity_notebook_runs_and_finds_its_crossing_points(monkeypatch):
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    # Stored without outputs: the notebook in git is the text of the study.
    assert all(not c.get("outputs") and c.get("execution_count") is None for c in notebook.cells if c.cell_type == "code")
    monkeypatch.setenv("PYTHONPATH", InProcess().module_folder())
    monkeypatch.setenv("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    NotebookClient(notebook, timeout=600, kernel_name="python3", resources={"metadata": {"path": str(NOTEBOOK.parent)}}).execute()
    results = [o for c in notebook.cells if c.cell_type == "code" for o in c.outputs if o.output_type == "execute_result"]
    # The last cell shows the crossing point of each design.
    crossing = results[-1]["data"]["text/plain"]
    assert "first_miss" in crossing and "pcs" in crossing and "usm" in crossing
