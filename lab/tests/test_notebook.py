"""examples/capacity.ipynb runs as docs/python.md says: .venv's interpreter
drives nbclient, which starts the kernel the notebook names (the one
scripts/setup.sh registers in .venv) in examples/, with no PYTHONPATH; any
error in a cell fails the test. The notebook ends with the plan's answer and
shows every figure it draws."""

import os
import subprocess

import nbformat
import pytest

from conftest import REPO

NOTEBOOK = REPO / "examples" / "capacity.ipynb"
VENV_PYTHON = REPO / ".venv" / "bin" / "python"

# What jupyter-execute does (same client, same kernel lookup, same folder),
# with the executed notebook written out for the test to read.
EXECUTE = """
import sys

import nbformat
from nbclient import NotebookClient

notebook = nbformat.read(sys.argv[1], as_version=4)
NotebookClient(notebook, timeout=600, resources={"metadata": {"path": sys.argv[2]}}).execute()
nbformat.write(notebook, sys.argv[3])
"""

# The keys the notebook's plan varies: its answer names each.
PLANNED_KEYS = ("topology.rdma_rails", "topology.storage_nodes", "topology.metadata_domains", "topology.gpu_nodes_per_rack")


@pytest.fixture(scope="module")
def executed(tmp_path_factory):
    assert VENV_PYTHON.exists(), f"{VENV_PYTHON} is missing: run scripts/setup.sh"
    out = tmp_path_factory.mktemp("notebook") / "capacity.ipynb"
    # A user's shell after scripts/setup.sh: the module and the lab come from
    # .venv, and the kernel picks its own matplotlib backend.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MPLBACKEND")}
    done = subprocess.run(
        [VENV_PYTHON, "-c", EXECUTE, NOTEBOOK, NOTEBOOK.parent, out], cwd=REPO, env=env, capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr[-4000:]
    return nbformat.read(out, as_version=4)


def code_cells(notebook):
    return [c for c in notebook.cells if c.cell_type == "code"]


def test_the_notebook_is_stored_without_outputs():
    # The notebook in git is the text of the study.
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    assert all(not c.get("outputs") and c.get("execution_count") is None for c in code_cells(notebook))


def test_the_notebook_ends_with_the_plans_answer_for_each_design(executed):
    results = [o for c in code_cells(executed) for o in c.outputs if o.output_type == "execute_result"]
    answer = results[-1]["data"]["text/plain"]
    header, *rows = answer.splitlines()
    assert header.split() == ["pcs", "usm"], answer
    assert [row.split()[0] for row in rows] == [*PLANNED_KEYS, "cost"], answer
    # A value for each design on each row: both designs met the targets.
    assert all(len(row.split()) == 3 for row in rows), answer


def test_every_figure_the_notebook_draws_is_shown(executed):
    # A plan drawing its own figure must not take the notebook's backend away.
    drawing = [c for c in code_cells(executed) if "plt.show()" in c.source]
    assert drawing
    for cell in drawing:
        assert any("image/png" in o.get("data", {}) for o in cell.outputs), cell.source
