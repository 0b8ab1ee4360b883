"""Which velmora the lab runs: --velmora, then VELMORA, then PATH, then the
build tree of the checkout; nothing found is one error saying what to do."""

import pytest

from velmora_lab import core
from velmora_lab.errors import CoreError


def _program(folder, name="velmora"):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / name
    path.write_text("#!/bin/sh\n")
    path.chmod(0o755)
    return path


# (case, what is there: explicit / env / path / build, expected winner or error words)
CASES = [
    ("--velmora first", ("explicit", "env", "path", "build"), "explicit"),
    ("then VELMORA", ("env", "path", "build"), "env"),
    ("then PATH", ("path", "build"), "path"),
    ("then the build tree", ("build",), "build"),
    ("nothing anywhere", (), "program not found; give --velmora PATH, set VELMORA"),
]


@pytest.mark.parametrize("there,expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_lookup_order(tmp_path, monkeypatch, there, expected):
    places = {name: tmp_path / name for name in ("explicit", "env", "path")}
    programs = {name: _program(places[name]) for name in there if name in places}
    monkeypatch.delenv("VELMORA", raising=False)
    monkeypatch.setenv("PATH", str(places["path"]) if "path" in there else str(tmp_path / "empty"))
    if "env" in there:
        monkeypatch.setenv("VELMORA", str(programs["env"]))
    checkout = tmp_path / "checkout"
    if "build" in there:
        _program(checkout / "build" / "release" / "src")
        programs["build"] = checkout / "build" / "release" / "src" / "velmora"
    monkeypatch.setattr(core, "CHECKOUT", checkout)
    explicit = programs.get("explicit")
    if expected in programs:
        assert core.find_program(explicit) == programs[expected]
    else:
        with pytest.raises(CoreError, match=expected):
            core.find_program(explicit)


def test_a_variable_naming_no_program_is_an_error_not_a_fallback(tmp_path, monkeypatch):
    monkeypatch.setenv("VELMORA", str(tmp_path / "missing"))
    _program(tmp_path / "bin")
    monkeypatch.setenv("PATH", str(tmp_path / "bin"))
    with pytest.raises(CoreError, match=r"missing \(from VELMORA\): not an executable file"):
        core.find_program()
