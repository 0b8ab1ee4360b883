"""`cmake --install` into a scratch prefix gives working programs, man pages
and completions, run from another directory; `cpack` makes a Debian package
of the same files whose dependencies name libsimdjson."""

import os
import shutil
import subprocess

import pytest

from paths import BUILD, SOURCE

INSTALLED = [
    "bin/velmora",
    "bin/velmora-check",
    "share/man/man1/velmora.1.gz",
    "share/man/man1/velmora-check.1.gz",
    "share/bash-completion/completions/velmora",
    "share/bash-completion/completions/velmora-check",
    "share/velmora/scenario.schema.json",
    "share/doc/velmora/README.md",
    "share/doc/velmora/docs/models.md",
    "share/doc/velmora/docs/figures/components-pcs.svg",
]


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(
        ["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True, text=True
    )
    return prefix


def run(argv, cwd, **kwargs):
    return subprocess.run([str(a) for a in argv], cwd=cwd, capture_output=True, text=True, **kwargs)


def test_installs_every_file_under_the_prefix(prefix):
    missing = [path for path in INSTALLED if not (prefix / path).is_file()]
    assert missing == []


def test_installed_programs_run_an_example_from_another_directory(prefix, tmp_path):
    example = tmp_path / "storm.json"
    shutil.copy(SOURCE / "examples" / "scaling-storm.json", example)
    work = tmp_path / "work"
    work.mkdir()
    checked = run([prefix / "bin/velmora-check", "../storm.json"], work)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    done = run([prefix / "bin/velmora", "usm", "--scenario", "../storm.json", "--out", "run"], work)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "USM simulation complete: run/summary.json\n"
    assert len(list((work / "run").iterdir())) == 8


@pytest.mark.parametrize("page", ["velmora", "velmora-check"])
def test_installed_man_page_renders(prefix, page):
    env = dict(os.environ, LC_ALL="C", MANWIDTH="80")
    shown = run(["man", "--warnings", "-l", prefix / f"share/man/man1/{page}.1.gz"], prefix, env=env)
    assert shown.returncode == 0 and shown.stderr == ""
    assert shown.stdout.splitlines()[0].startswith(f"{page.upper()}(1)")


# (command line, the word being completed last, what bash offers). Files:
# the scratch directory holds a.json, b.txt and the folder sub/.
COMPLETIONS = [
    (["velmora", ""], ["pcs", "usm"]),
    (["velmora", "u"], ["usm"]),
    (["velmora", "usm", "--sc"], ["--scenario"]),
    (["velmora", "pcs", ""], ["--help", "--out", "--scenario", "-help"]),
    (["velmora", "pcs", "--scenario", ""], ["a.json", "sub"]),
    (["velmora", "pcs", "--scenario", "=", ""], ["a.json", "sub"]),
    (["velmora", "pcs", "--out", ""], ["sub"]),
    (["velmora-check", ""], ["a.json", "sub"]),
    (["velmora-check", "--s"], ["--schema", "--system"]),
    (["velmora-check", "--keys", "--json", ""], ["a.json", "sub"]),
    (["velmora-check", "--system", ""], ["pcs", "usm"]),
]


@pytest.mark.parametrize("words, offered", COMPLETIONS, ids=lambda v: " ".join(v) if isinstance(v, list) else None)
def test_installed_completion_offers_designs_options_and_files(prefix, tmp_path, words, offered):
    (tmp_path / "a.json").write_text("{}")
    (tmp_path / "b.txt").write_text("")
    (tmp_path / "sub").mkdir()
    script = (
        f'source "{prefix}/share/bash-completion/completions/{words[0]}"\n'
        'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()\n'
        '_velmora "$1"\n'
        'printf "%s\\n" "${COMPREPLY[@]}"\n'
    )
    env = dict(os.environ, PATH=f"{prefix}/bin:{os.environ['PATH']}")
    done = run(["bash", "-c", script, "complete", *words], tmp_path, env=env)
    assert done.returncode == 0, done.stderr
    assert sorted(done.stdout.split()) == offered


def test_debian_package_holds_the_install_and_names_its_dependencies(tmp_path):
    made = run(["cpack", "--config", BUILD / "CPackConfig.cmake", "-B", tmp_path], tmp_path)
    assert made.returncode == 0, made.stdout + made.stderr
    (deb,) = tmp_path.glob("velmora_*.deb")
    info = run(["dpkg-deb", "--field", deb, "Package", "Depends"], tmp_path, check=True).stdout
    fields = dict(line.split(": ", 1) for line in info.splitlines())
    assert fields["Package"] == "velmora"
    assert "libsimdjson" in fields["Depends"] and "libstdc++6" in fields["Depends"]
    contents = run(["dpkg-deb", "--contents", deb], tmp_path, check=True).stdout
    listed = {line.split()[-1] for line in contents.splitlines()}
    assert {f"./usr/{path}" for path in INSTALLED} <= listed
