"""Each man page renders with `man -l` without a warning, and lists exactly the
options that its program's --help lists (for the lab, each command's)."""

import os
import re
import subprocess

import pytest

from paths import LAB, MAN_DIR, VELMORA, VELMORA_CHECK


def rendered(page):
    """The page as `man -l` shows it, with hyphens as plain ASCII."""
    env = dict(os.environ, LC_ALL="C", MANWIDTH="100")
    done = subprocess.run(
        ["man", "--warnings", "-l", str(MAN_DIR / f"{page}.1")], env=env, capture_output=True, text=True
    )
    assert done.returncode == 0 and done.stderr == "", done.stderr
    return done.stdout.replace("\u2010", "-")


def options_in(words):
    """The options among `words`: those starting with "-", without a trailing
    comma or "=value"."""
    return {w.rstrip(",").split("=")[0] for w in words if re.match(r"--?[a-zA-Z]", w)}


def man_options(text):
    """{section: options}: the options of each section's tag lines (indented
    by seven, starting with "-")."""
    sections = {}
    current = None
    for line in text.splitlines():
        if line and not line[0].isspace():
            current = line.strip()
            sections.setdefault(current, set())
        elif current is not None and re.match(r" {7}-", line):
            sections[current] |= options_in(line.split())
    return sections


def help_options(argv):
    """The options of the lines of --help that start with an option: the words
    before the description (argparse's column, or the first word)."""
    done = subprocess.run([str(a) for a in argv] + ["--help"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    found = set()
    for line in done.stdout.splitlines():
        stripped = line.strip()
        if line[:1].isspace() and stripped.startswith("-"):
            head = stripped.split("  ")[0] if "  " in stripped else stripped.split()[0]
            found |= options_in(head.split())
    assert found, f"no options in the help of {argv}"
    return found


@pytest.mark.parametrize(
    "page, program",
    [("velmora", VELMORA), ("velmora-check", VELMORA_CHECK)],
)
def test_program_page_lists_the_help_options(page, program):
    assert man_options(rendered(page)).get("OPTIONS") == help_options([program])


def test_lab_page_lists_each_command_and_its_options():
    sections = man_options(rendered("velmora-lab"))
    assert sections.get("OPTIONS") == help_options([LAB])
    done = subprocess.run([str(LAB), "--help"], capture_output=True, text=True, check=True)
    commands = re.search(r"\{([a-z,]+)\}", done.stdout).group(1).split(",")
    names = list(sections)
    documented = names[names.index("COMMANDS") + 1 : names.index("EXIT STATUS")]
    assert documented == commands
    for command in commands:
        # A command of modes (plan size, plan headroom) lists each mode's
        # options in its one section.
        done = subprocess.run([str(LAB), command, "--help"], capture_output=True, text=True, check=True)
        modes = re.search(r"^usage: \S+ \S+ .*\{([a-z,]+)\}", done.stdout, re.M)
        expected = help_options([LAB, command])
        for mode in modes.group(1).split(",") if modes else []:
            expected |= help_options([LAB, command, mode])
        assert sections[command] == expected, command
