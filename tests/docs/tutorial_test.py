"""docs/tutorial.md works as written: its code blocks marked `<!-- run -->`
run in order, as a reader would run them from the top of the repository, and
each must succeed; a block marked `<!-- output -->` is what the run block
before it prints, exactly. The programs are the build's, on PATH; the reader's
folder is a scratch one that sees the repository's scripts/."""

import os
import re
import subprocess

from paths import SOURCE, VELMORA

BLOCK = re.compile(r"<!-- (run|output) -->\n```[^\n]*\n(.*?)^```$", re.DOTALL | re.MULTILINE)


def marked_blocks(text):
    """[(kind, body)] in document order."""
    return [(m.group(1), m.group(2)) for m in BLOCK.finditer(text)]


def test_tutorial_commands_succeed_and_print_what_it_shows(tmp_path):
    (tmp_path / "scripts").symlink_to(SOURCE / "scripts")
    env = dict(os.environ, PATH=f"{VELMORA.parent}:{os.environ['PATH']}")
    text = (SOURCE / "docs" / "tutorial.md").read_text()
    blocks = marked_blocks(text)
    # A marker whose block does not follow it at once would be skipped unseen.
    assert len(blocks) == len(re.findall(r"<!-- (?:run|output) -->", text)), "a marker without its block"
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
