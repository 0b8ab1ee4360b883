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

