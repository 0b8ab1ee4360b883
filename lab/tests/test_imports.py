"""The package's imports, read from its files: no module imports itself
back through others, no room takes another room's private names, and the
tasks that go to the workers by value need nothing but the standard library
and the worker code shipped with them; a command line answered before any
run (help, a usage error, a refused argument) loads nothing heavy."""

import ast
import importlib
import pickle
import subprocess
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


def _base(node, package):
    """The module an ImportFrom names, made absolute from `package`."""
    base = node.module or ""
    if node.level:
        anchor = package.rsplit(".", node.level - 1)[0] if node.level > 1 else package
        base = f"{anchor}.{base}" if base else anchor
    return base


def room(module):
    """The room of a dotted module name: its folder (or top-level module)
    under the package; "" for the package itself."""
    parts = module.split(".")
    return parts[1] if len(parts) > 1 else ""


def private_imports(root, name):
    """[(module, what)]: each private name a module takes from another room,
    imported (`from ..x import _y`) or read off a module of another room it
    imported (`x._y`)."""
    known = modules(root, name)
    found = []
    for module, path in known.items():
        package = module if path.name == "__init__.py" else module.rsplit(".", 1)[0]
        tree = ast.parse(path.read_text(), str(path))
        aliases = {}  # a local name bound to a module of the package: that module
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom):
                base = _base(node, package)
                for a in node.names:
                    if f"{base}.{a.name}" in known:
                        aliases[a.asname or a.name] = f"{base}.{a.name}"
                    elif base in known and a.name.startswith("_") and room(base) != room(module):
                        found.append((module, f"{base}.{a.name}"))
            elif isinstance(node, ast.Import):
                aliases.update({a.asname: a.name for a in node.names if a.asname and a.name in known})
        for node in ast.walk(tree):
            if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name) and node.value.id in aliases:
                owner = aliases[node.value.id]
                if node.attr.startswith("_") and not node.attr.startswith("__") and room(owner) != room(module):
                    found.append((module, f"{owner}.{node.attr}"))
    return sorted(set(found))


def test_no_room_takes_another_rooms_private_names():
    assert private_imports(PACKAGE, "velmora_lab") == []


@pytest.mark.parametrize(
    "text, found",
    [
        ("from ..a.x import _p", [("pkg.b.y", "pkg.a.x._p")]),
        ("from ..a import x\nx._p()", [("pkg.b.y", "pkg.a.x._p")]),
        ("import pkg.a.x as x\nx._p()", [("pkg.b.y", "pkg.a.x._p")]),
        ("def f():\n    from ..a import x as other\n    return other._p", [("pkg.b.y", "pkg.a.x._p")]),
        # Public names, dunders and a room's own private names are fine.
        ("from ..a.x import p\nfrom ..a import x\nx.p, x.__name__", []),
        ("from .z import _q\nfrom . import z\nz._q", []),
    ],
    ids=["a name", "off the module", "import as", "in a function", "public", "own room"],
)
def test_a_private_import_across_rooms_is_found(tmp_path, text, found):
    files = {"__init__.py": "", "a/__init__.py": "", "a/x.py": "_p = p = 1", "b/__init__.py": "", "b/z.py": "_q = 1", "b/y.py": text}
    for name, body in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(body)
    assert private_imports(tmp_path, "pkg") == found


# What a worker runs, shipped by value: each file and what it may import from the lab.
SHIPPED = [
    ("sweep/task.py", {"velmora_lab.cluster.worker", "velmora_lab.judge.counts", "velmora_lab.judge.defaults"}),
    ("plan/task.py", {"velmora_lab.cluster.worker"}),
    ("cluster/worker.py", set()),
    ("judge/counts.py", set()),
    ("judge/defaults.py", set()),
]


@pytest.mark.parametrize("file, lab", SHIPPED, ids=[f for f, _ in SHIPPED])
def test_what_goes_to_the_workers_needs_only_the_standard_library(file, lab):
    path = PACKAGE / file
    module = "velmora_lab." + file.removesuffix(".py").replace("/", ".")
    names, taken = set(), set()
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.Import):
            names |= {a.name.split(".")[0] for a in node.names}
        elif isinstance(node, ast.ImportFrom) and node.level:
            taken.add(_base(node, module.rsplit(".", 1)[0]))
        elif isinstance(node, ast.ImportFrom):
            names.add(node.module.split(".")[0])
    # The module and Dask are what a worker has; velmora is the module it runs.
    assert names - set(sys.stdlib_module_names) <= {"velmora", "distributed"}
    assert taken <= lab, f"{file} takes from the lab what does not go with it"


# A worker's Python: no lab, no PYTHONPATH; the job says where the module is.
WORKER = """
import pickle, sys
execute, job, packed = pickle.loads(sys.stdin.buffer.read())
records = pickle.loads(execute(job, packed))
assert not [m for m in sys.modules if m.startswith("velmora_lab")], "the lab was imported"
print(len(records), records[0]["status"] if records else "")
"""


@pytest.mark.parametrize("room, through", [("sweep", "module"), ("sweep", "program"), ("plan", "module")])
def test_a_task_runs_where_the_lab_is_not(program, room, through):
    """A task shipped as the cluster ships it runs in a Python that cannot
    import the lab, as a remote worker's."""
    import cloudpickle

    from velmora_lab.cluster import client, worker

    task = importlib.import_module(f"velmora_lab.{room}.task")
    client.ship(task)
    module_paths = client.module_paths()
    if room == "sweep":
        # A program's run is judged from its timeline, by judge/counts.py.
        judge = {"settle_us": None, "duration_us": 1000, "duration_place": None, "limits": {"roce_p99_us": 18.0}, "limit_places": {}, "columns": ["roce_p99_us"], "judged": {"pcs": ["roce_p99_us"]}}
        job = {"program": str(program) if through == "program" else None, "module_paths": module_paths, "base": {"duration_us": 1000}, "paths": [], "keep": None, "timeout": None, "summary_keys": ["requests_total"], "judge": judge}
        batch = [("pcs-0", "pcs", 1, ())]
    else:
        job = {"module_paths": module_paths, "settle_us": 0}
        batch = [("pcs-0", "pcs", {"duration_us": 1000})]
    shipped = cloudpickle.dumps((task.execute, job, worker.pack(batch)), protocol=pickle.HIGHEST_PROTOCOL)
    done = subprocess.run([sys.executable, "-I", "-c", WORKER], input=shipped, capture_output=True, cwd="/")
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode().split() == ["1", "ok"]


# What the command line loads before it answers: help and a refused command
# line import neither the module nor pandas, NumPy, matplotlib or Dask, which
# come with the command that needs them. Read from scripts/lab itself, every
# import it makes listed by -X importtime.
HEAVY = {"velmora", "pandas", "numpy", "matplotlib", "dask", "distributed"}
COMMAND_LINES = [
    ("help", ["--help"], 0),
    ("a command's help", ["plan", "size", "--help"], 0),
    ("no command", [], 2),
    ("an unknown option", ["plan", "size", "x.json", "--out", "o", "--no-such-option"], 2),
    ("a refused --vary", ["plan", "size", "x.json", "--out", "o", "--vary", "nonsense"], 2),
    ("a refused --cost", ["plan", "size", "x.json", "--out", "o", "--vary", "topology.rdma_rails=1..4", "--cost", "x"], 2),
    ("a bad time", ["trace", "run", "--out", "t.json", "--from", "soon"], 2),
]


@pytest.mark.parametrize("args, status", [c[1:] for c in COMMAND_LINES], ids=[c[0] for c in COMMAND_LINES])
def test_a_command_line_answered_at_once_loads_nothing_heavy(tmp_path, args, status):
    lab = Path(__file__).resolve().parents[2] / "scripts" / "lab"
    done = subprocess.run([sys.executable, "-X", "importtime", str(lab), *args], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == status, done.stderr
    imported = {line.rsplit("|", 1)[1].strip() for line in done.stderr.splitlines() if line.startswith("import time:")}
    assert "velmora_lab.cli" in imported
    assert {name.split(".")[0] for name in imported} & HEAVY == set()
    assert list(tmp_path.iterdir()) == []
