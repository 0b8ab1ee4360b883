"""The lab's one way to the simulation core, and the facts it takes from it.

A `Core` runs a design of a scenario, resolves a scenario's values and lists
the offered load of a load schedule. It has two implementations; a command
that may run either asks `choose` for one instead of choosing itself, and
what only the module can do (a sweep's check, targets of runs already made)
asks `InProcess`:
- `InProcess`: the Python module velmora in this process (installed, else
  the one in this checkout's build tree); it also lists the scenario keys
  and checks scenarios in memory, which the sweep needs;
- `Programs`: the program velmora (`--velmora PATH`) and the velmora-check
  beside it, each run as a child process.

A program is found by, in order: an explicit path (`--velmora`), the VELMORA
environment variable, `velmora` on PATH, and last the build tree of the
checkout this lab sits in (release, then debug). Nothing here builds
anything: a missing program is one error saying how to get it.

`tick_count` and `targets` are the core's facts as the module tells them;
every part of the lab asks these two.

The command line imports this module before it parses its arguments (the
judgement reads the core's facts through it), so what only finding or
running a program needs is imported there, not here.
"""

import functools
import io
import json
import os
import sys
import warnings
from dataclasses import dataclass
from pathlib import Path

from .errors import CoreError, ScenarioError

# The checkout this package sits in, when it sits in one (an editable
# install or scripts/lab); None for an installed copy.
_HERE = Path(__file__).resolve().parents[2]
CHECKOUT = _HERE if (_HERE / "CMakePresets.json").is_file() else None
BUILD_PRESETS = ("release", "debug")

NOT_FOUND_HINT = (
    "give --velmora PATH, set VELMORA, put velmora on PATH, "
    "or build it (cmake --preset release && cmake --build --preset release)"
)

# The designs a run can be of, in the order the lab runs and shows them.
DESIGNS = ("pcs", "usm")


# ---------------------------------------------------------------- facts


def tick_count(duration_us, tick_us):
    """Ticks of a run (rows of timeline.csv): the core's count, one per tick
    from 0 to duration_us; none for a duration or tick no run has."""
    velmora = load_module()
    try:
        return velmora.tick_count({"duration_us": duration_us, "tick_us": tick_us})
    except velmora.Error:
        return 0


@dataclass(frozen=True)
class TargetFact:
    key: str  # scenario key path
    column: str  # the timeline column it bounds
    metric: str = None  # the summary metric it bounds, None when none does
    scaled: tuple = ()  # the designs whose autoscaler acts on it
    judged: tuple = ()  # the designs a judgement holds a run against it in

    @property
    def policy(self):
        """A policy target, which scaling acts on (others are limits)."""
        return self.key.startswith("policy.")


@functools.cache
def targets():
    """The scenario's targets and limits, as the core lists them: the key,
    the timeline column it bounds, the summary metric, and the designs
    whose autoscaler acts on it and in which a run is judged against it."""
    return tuple(TargetFact(t["key"], t["column"], t["summary_key"], tuple(t["scaled"]), tuple(t["judged"])) for t in load_module().targets())


@dataclass(frozen=True)
class Resolved:
    """A key's value as the run uses it, and where it came from: "file",
    "fallback" (given but unusable, so the default) or "default"."""

    key: str
    value: object
    source: str
    unit: str
    kind: str


# ---------------------------------------------------------------- finding programs and the module


def find_program(given=None):
    """The program to run: `given`, else $VELMORA, else velmora on PATH,
    else the build tree of this checkout."""
    if given is not None:
        return _executable(given, "--velmora")
    env = os.environ.get("VELMORA")
    if env:
        return _executable(env, "VELMORA")
    found = _on_path_or_built("velmora")
    if found is None:
        raise CoreError(f"velmora: program not found; {NOT_FOUND_HINT}")
    return found


def find_checker(beside=None):
    """velmora-check: the one beside the program (`beside`, or the program
    find_program finds), else on PATH, else the build tree (a stand-in
    program has no checker beside it)."""
    program = Path(beside) if beside is not None else find_program()
    sibling = program.parent / "velmora-check"
    if sibling.is_file() and os.access(sibling, os.X_OK):
        return sibling
    found = _on_path_or_built("velmora-check")
    if found is None:
        raise CoreError(f"velmora-check: not found beside {program}, on PATH or in the build tree")
    return found


def _executable(path, given_by):
    path = Path(path)
    if not (path.is_file() and os.access(path, os.X_OK)):
        raise CoreError(f"{path} (from {given_by}): not an executable file")
    return path


def _on_path_or_built(name):
    import shutil  # noqa: PLC0415 - see the module's last paragraph

    on_path = shutil.which(name)
    if on_path:
        return Path(on_path)
    return next(_built(name), None)


def _built(name):
    if CHECKOUT is None:
        return
    for preset in BUILD_PRESETS:
        path = CHECKOUT / "build" / preset / "src" / name
        if path.is_file() and os.access(path, os.X_OK):
            yield path


def load_module():
    """The Python module velmora: the installed one, else the one in this
    checkout's build tree."""
    try:
        import velmora  # noqa: PLC0415 - optional until first use
    except ImportError:
        pass
    else:
        return velmora
    if CHECKOUT is not None:
        for preset in BUILD_PRESETS:
            where = CHECKOUT / "build" / preset / "python"
            if (where / "velmora" / "__init__.py").is_file():
                sys.path.append(os.fspath(where))
                try:
                    import velmora  # noqa: PLC0415
                except ImportError:
                    sys.path.remove(os.fspath(where))
                    continue
                return velmora
    raise CoreError("the Python module velmora is not installed; run scripts/setup.sh (it installs it into .venv)")


def run_program(program, *args):
    """Runs velmora or velmora-check to its end, its output captured as
    text; one error when it cannot be started at all."""
    import subprocess  # noqa: PLC0415 - see the module's last paragraph

    try:
        return subprocess.run([os.fspath(program), *map(os.fspath, args)], capture_output=True, text=True)
    except OSError as e:
        raise CoreError(f"{program}: cannot be run: {e.strerror or e}") from None


# ---------------------------------------------------------------- the interface


def choose(program=None, killable=False):
    """The core a command runs on: in this process, unless a program is
    named (`program`, from --velmora) or the runs must be killable (a run
    in process cannot be stopped): then the program found by find_program."""
    if program is None and not killable:
        return InProcess()
    return Programs(find_program(program))


class Core:
    """What the lab asks of the simulation. `program` is the program runs
    go through, None in process."""

    program = None

    def ready(self):
        """Finds now what later calls need, so that something missing is
        told before anything runs."""

    def run(self, design, scenario_path, out_dir):
        """Runs one design of a scenario file, writing the run's files into
        out_dir."""
        raise NotImplementedError

    def resolve(self, scenario=None):
        """Every key's value as the run uses it, {key path: Resolved}:
        `scenario` is a scenario file's path, a scenario document (a dict)
        or None for every default. Raises ScenarioError with velmora's error
        when the run would refuse the scenario."""
        if scenario is None or isinstance(scenario, dict):
            label, scenario = "the scenario", scenario or {}
        else:
            label = scenario = os.fspath(scenario)
        return _resolved(self._resolve(scenario, label))

    def _resolve(self, scenario, label):
        raise NotImplementedError

    def offered_load(self, scenario_path, columns):
        """The offered load of a run of a scenario file with a load
        schedule, as a DataFrame holding `columns`: time_us, point_us (the
        schedule's point a tick reaches, else empty) and the rates each tick
        draws from, a row where they change."""
        raise NotImplementedError


class InProcess(Core):
    """The Python module velmora in this process, imported on first use."""

    def __init__(self):
        self._module = None

    @property
    def module(self):
        if self._module is None:
            self._module = load_module()
        return self._module

    def module_folder(self):
        """The folder the module was found in (where a worker finds it too)."""
        return os.path.dirname(os.path.dirname(os.path.abspath(self.module.__file__)))

    def run(self, design, scenario, out_dir=None):
        """Runs one design of a scenario file's path or a scenario document,
        writing the program's files into out_dir when given; returns the
        summary."""
        velmora = self.module
        argument = Path(scenario) if isinstance(scenario, (str, os.PathLike)) else scenario
        try:
            # A wrapped count is marked where its total is shown (the
            # report's "overflowed"), not warned about on the way.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", velmora.CountWrapWarning)
                return velmora.run(argument, design, out=None if out_dir is None else os.fspath(out_dir)).summary
        except velmora.Error as e:
            raise CoreError(f"velmora {design} failed: {e}") from None

    def _resolve(self, scenario, label):
        velmora = self.module
        try:
            return velmora.resolve(_argument(scenario))
        except velmora.Error as e:
            raise ScenarioError(self._refusal(scenario, label, str(e))) from None

    def _refusal(self, scenario, label, message):
        """The run's refusal with where it is, as velmora-check finds it."""
        velmora = self.module
        try:
            findings = velmora.check(_argument(scenario))
        except velmora.Error:
            findings = []
        path = None if isinstance(scenario, dict) else label
        errors = [_error_text(f, path, label) for f in findings if f.get("severity") == "error"]
        if errors:
            return "; ".join(errors)
        return message if message.startswith(f"{label}: ") else f"{label}: {message}"

    def offered_load(self, scenario_path, columns):
        velmora = self.module
        try:
            return velmora.offered_load(os.fspath(scenario_path))
        except velmora.Error as e:
            raise CoreError(f"{os.fspath(scenario_path)}: {e}") from None

    def keys(self):
        """{key path: {"kind", "default", "unit", ...}} of every scenario key,
        from the field table the loader itself reads."""
        return {k["key"]: k for k in self.module.keys()}

    def check(self, text, design):
        """velmora-check's findings on a scenario text run as `design`."""
        return self.module.check(text, design)


class Programs(Core):
    """The program velmora and the velmora-check beside it (found on first
    use, or by ready())."""

    def __init__(self, program, checker=None):
        self.program = Path(program)
        self._checker = checker

    @property
    def checker(self):
        if self._checker is None:
            self._checker = find_checker(beside=self.program)
        return self._checker

    def ready(self):
        self.checker  # noqa: B018 - looked up now, before any run

    def run(self, design, scenario_path, out_dir):
        """Returns velmora's completion line."""
        done = run_program(self.program, design, "--scenario", scenario_path, "--out", out_dir)
        if done.returncode != 0:
            message = (done.stderr.strip() or done.stdout.strip()).splitlines()
            raise CoreError(
                f"velmora {design} failed (exit {done.returncode}): " + (message[-1] if message else "no message")
            )
        return done.stdout.strip()

    def _resolve(self, scenario, label):
        if not isinstance(scenario, dict):
            return self._resolve_file(scenario, label)
        try:
            text = json.dumps(scenario, ensure_ascii=False, allow_nan=False)
        except (TypeError, ValueError) as e:
            raise ScenarioError(f"the scenario cannot be written as JSON: {e}") from None
        import tempfile  # noqa: PLC0415 - see the module's last paragraph

        with tempfile.TemporaryDirectory(prefix="velmora-resolve-") as tmp:
            path = os.path.join(tmp, "scenario.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return self._resolve_file(path, label)

    def _resolve_file(self, path, label):
        done = run_program(self.checker, "--resolved", "--json", path)
        try:
            rows = json.loads(done.stdout) if done.returncode in (0, 2) else None
        except json.JSONDecodeError:
            rows = None
        if not isinstance(rows, list):
            lines = (done.stderr.strip() or done.stdout.strip()).splitlines()
            raise CoreError(
                f"velmora-check --resolved failed (exit {done.returncode}): " + (lines[0] if lines else "no message")
            )
        if done.returncode == 2:
            errors = [_error_text(r, path, label) for r in rows if isinstance(r, dict)]
            raise ScenarioError("; ".join(errors) or f"{label}: velmora refuses it")
        return rows

    def offered_load(self, scenario_path, columns):
        import pandas as pd  # noqa: PLC0415 - only a scheduled scenario needs it

        done = run_program(self.checker, "--offered-load", scenario_path)
        if done.returncode != 0:
            lines = (done.stdout.strip() or done.stderr.strip()).splitlines()
            raise CoreError(
                f"velmora-check --offered-load failed (exit {done.returncode}): " + (lines[0] if lines else "no message")
            )
        try:
            rows = pd.read_csv(io.StringIO(done.stdout), dtype={"point_us": "Int64"})
            rows[list(columns)]
        except (ValueError, KeyError, pd.errors.ParserError) as e:
            raise CoreError(f"velmora-check --offered-load printed no offered load: {e}") from None
        return rows


def _argument(scenario):
    # A Path is always a path to the module, whatever its name looks like.
    return scenario if isinstance(scenario, dict) else Path(scenario)


def _resolved(rows):
    try:
        return {r["key"]: Resolved(r["key"], r["value"], r["source"], r["unit"], r["kind"]) for r in rows}
    except (KeyError, TypeError) as e:
        raise CoreError(f"velmora resolved no key list: {e}") from None


def _error_text(finding, path, label):
    """velmora-check's error as the lab says it: where (the file and, for a
    file of the user's, the line and column), then the message, the path not
    repeated."""
    message = str(finding.get("message", ""))
    message = message.removeprefix(f"{path}: ")
    line, column = finding.get("line"), finding.get("column")
    where = f"{label}:{line}:{column}" if line and label == path else label
    return f"{where}: {message}"
