"""The README and every page of docs/ work as written: in each page, the code
blocks marked `<!-- run -->` run in order, as a reader would run them from
the top of a fresh clone after scripts/setup.sh, and each must succeed; a
block marked `<!-- output -->` is what the run block before it printed on
standard output, exactly.

Each page runs in a scratch folder of its own that looks like that clone:
the repository's files (not its build, out/ or .venv), `build/release` for
the build under test, and `.venv/bin/python` for an interpreter that imports
that build's module and the lab, with the Jupyter kernel `velmora` running
it, as the environment scripts/setup.sh makes would. The build's programs
are also on PATH, as the tutorial puts them."""

import json
import os
import re
import subprocess

import pytest

from paths import BUILD, SOURCE, VELMORA

BLOCK = re.compile(r"<!-- (run|output) -->\n```[^\n]*\n(.*?)^```$", re.DOTALL | re.MULTILINE)
MARKER = re.compile(r"<!-- (?:run|output) -->")

# What a clone holds that a reader's set-up makes, or that runs write into.
NOT_LINKED = {".git", "build", "out", ".venv"}


def marked_blocks(text):
    """[(kind, body)] in document order."""
    return [(m.group(1), m.group(2)) for m in BLOCK.finditer(text)]


def pages():
    """The README and each page of docs/ with a marker, in a stable order."""
    candidates = [SOURCE / "README.md", *sorted((SOURCE / "docs").glob("*.md"))]
    return [p.relative_to(SOURCE).as_posix() for p in candidates if MARKER.search(p.read_text())]


def clone(folder):
    """`folder` made to look like a set-up clone of the repository."""
    for entry in SOURCE.iterdir():
        if entry.name not in NOT_LINKED:
            (folder / entry.name).symlink_to(entry)
    (folder / "build").mkdir()
    (folder / "build" / "release").symlink_to(BUILD)
    python = folder / ".venv" / "bin" / "python"
    python.parent.mkdir(parents=True)
    # A real environment's Jupyter finds the kernels under its own prefix;
    # this interpreter is Debian's, so it is told where they are.
    jupyter = folder / ".venv" / "share" / "jupyter"
    python.write_text(
        "#!/bin/sh\n"
        f"PYTHONPATH='{BUILD / 'python'}:{SOURCE / 'lab'}' JUPYTER_PATH='{jupyter}' exec /usr/bin/python3 \"$@\"\n"
    )
    python.chmod(0o755)
    kernel = jupyter / "kernels" / "velmora"
    kernel.mkdir(parents=True)
    argv = [str(python), "-m", "ipykernel_launcher", "-f", "{connection_file}"]
    spec = {"argv": argv, "display_name": "Python 3 (velmora)", "language": "python", "env": {"PYDEVD_DISABLE_FILE_VALIDATION": "1"}}
    (kernel / "kernel.json").write_text(json.dumps(spec))


def test_the_readme_and_the_tutorial_have_commands_to_run():
    # A page whose markers were all lost would drop out of the run unseen.
    assert {"README.md", "docs/tutorial.md"} <= set(pages())


@pytest.mark.parametrize("page", pages())
def test_page_commands_succeed_and_print_what_it_shows(page, tmp_path):
    clone(tmp_path)
    env = dict(os.environ, PATH=f"{VELMORA.parent}:{os.environ['PATH']}")
    env.pop("PYTHONPATH", None)
    text = (SOURCE / page).read_text()
    blocks = marked_blocks(text)
    # A marker whose block does not follow it at once would be skipped unseen.
    assert len(blocks) == len(MARKER.findall(text)), "a marker without its block"
    printed = None
    for kind, body in blocks:
        if kind == "output":
            assert printed is not None, "an output block follows no run block"
            assert printed == body, f"the block before this output printed:\n{printed}"
            printed = None
            continue
        done = subprocess.run(
            ["bash", "-euo", "pipefail", "-c", body], cwd=tmp_path, env=env, capture_output=True, text=True
        )
        assert done.returncode == 0, f"{body}\nexited with {done.returncode}:\n{done.stderr}"
        printed = done.stdout
