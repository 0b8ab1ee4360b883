"""The package's imports, read from its files: no module imports itself
back through others, and the sweep's task, which goes to the workers by
value, needs nothing but the standard library."""

import ast
import sys
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parents[1] / "velmora_lab"


def modules(root, name):
    """{dotted name: file} of every module of the package at `root`."""
    found = {}
    for path in sorted(root.rglob("*.py")):
        parts = list(path.relative_to(root).with_suffix("").parts)
        if parts[-1] == "__init__":
            parts.pop()
        found[".".join([name, *parts])] = path
    return found


def imports(module, path, known):
    """The package's modules that `module` imports anywhere in its file
    (a function's import too: a cycle that only runs later is one still)."""
    package = module if path.name == "__init__.py" else module.rsplit(".", 1)[0]
    found = set()
    for node in ast.walk(ast.parse(path.read_text(), str(path))):
        if isinstance(node, ast.Import):
            found |= {a.name for a in node.names if a.name in known}
        elif isinstance(node, ast.ImportFrom):
            base = node.module or ""
            if node.level:
                anchor = package.rsplit(".", node.level - 1)[0] if node.level > 1 else package
                base = f"{anchor}.{base}" if base else anchor
            for a in node.names:
                # `from . import core` imports a module; `from .core import X` a name of one.
                target = f"{base}.{a.name}" if f"{base}.{a.name}" in known else base
                if target in known:
                    found.add(target)
    found.discard(module)
    return found


def cycles(root, name):
    """Every import cycle among the package's modules, each as the list of
    modules around it (empty when there is none)."""
    known = modules(root, name)
    graph = {m: sorted(imports(m, p, known)) for m, p in known.items()}
    state, stack, found = {}, [], []

    def visit(m):
        state[m] = "open"
        stack.append(m)
        for n in graph[m]:
            if state.get(n) == "open":
                found.append(stack[stack.index(n) :] + [n])
            elif n not in state:
                visit(n)
        stack.pop()
        state[m] = "done"

    for m in graph:
        if m not in state:
            visit(m)
    return found


def test_the_lab_has_no_import_cycle():
    assert cycles(PACKAGE, "velmora_lab") == []


@pytest.mark.parametrize(
    "files, cycle",
    [
        ({"a.py": "from . import b", "b.py": "from .a import x"}, ["pkg.a", "pkg.b", "pkg.a"]),
        # Through a function's import and a sub-package's relative import.
        (
            {"a.py": "def f():\n    from .sub.c import y", "sub/__init__.py": "", "sub/c.py": "from .. import a"},
            ["pkg.a", "pkg.sub.c", "pkg.a"],
        ),
        ({"a.py": "import pkg.b", "b.py": "import json"}, None),
    ],
    ids=["two modules", "through a function and a sub-package", "none"],
)
def test_a_cycle_is_found(tmp_path, files, cycle):
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    (tmp_path / "__init__.py").write_text("")
    assert cycles(tmp_path, "pkg") == ([cycle] if cycle else [])


@pytest.mark.parametrize("room", ["sweep", "plan"])
def test_the_task_shipped_to_workers_needs_only_the_standard_library(room):
    path = PACKAGE / room / "task.py"
    names = set()
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.Import):
            names |= {a.name.split(".")[0] for a in node.names}
        elif isinstance(node, ast.ImportFrom):
            assert node.level == 0, f"task.py imports from the lab: line {node.lineno}"
            names.add(node.module.split(".")[0])
    # The module and Dask are what a worker has; velmora is the module it runs.
    assert names - set(sys.stdlib_module_names) <= {"velmora", "distributed"}
