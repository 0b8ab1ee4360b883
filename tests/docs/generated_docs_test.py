"""The documents made from the programs' output are the ones committed:
scripts/generate-docs.sh writes them afresh into a scratch folder, and every
file but the SVG renderings (Graphviz's layout may differ between its
versions; their sources are compared) must equal its copy in docs/."""

import subprocess

from paths import SOURCE, VELMORA

REGENERATE = "cmake --build --preset debug --target docs"


def test_generated_documents_are_current(tmp_path):
    subprocess.run(
        [str(SOURCE / "scripts" / "generate-docs.sh"), str(tmp_path), str(VELMORA.parent)],
        check=True,
        capture_output=True,
    )
    made = sorted(p.relative_to(tmp_path) for p in tmp_path.rglob("*") if p.is_file())
    assert made, "the generator wrote nothing"
    stale = []
    for path in made:
        committed = SOURCE / "docs" / path
        if not committed.is_file():
            stale.append(f"docs/{path} is missing")
        elif path.suffix != ".svg" and committed.read_bytes() != (tmp_path / path).read_bytes():
            stale.append(f"docs/{path} differs")
    assert stale == [], f"{'; '.join(stale)}: run `{REGENERATE}` and commit the result"


def test_the_readme_checker_example_prints_what_it_shows():
    # The README shows velmora-check on examples/mistakes.json as a session:
    # the command after "$ ", then exactly what it prints.
    text = (SOURCE / "README.md").read_text()
    block = text.split("$ build/release/src/velmora-check ", 1)[1].split("```", 1)[0]
    command, shown = block.split("\n", 1)
    done = subprocess.run(
        [str(VELMORA.parent / "velmora-check"), *command.split()], cwd=SOURCE, capture_output=True, text=True
    )
    assert done.stdout == shown
