"""Command line of the lab: velmora-lab compare ... | trace ... | sweep ...
(scripts/lab in a checkout). Every failure is a LabError: one line on
standard error after "velmora-lab: " and the status it carries, printed by
main alone; a usage error is argparse's, status 2."""

import argparse
import math
import os
import re
import signal
import sys

# What the parser needs, standard library only: the module, pandas and Dask
# come in when a command runs, so help and usage errors cost a bare start.
from .cluster.settings import DEFAULT_CONNECT_TIMEOUT, DEFAULT_RETRIES, ClusterSettings
from .errors import STATUS_FAILED, STATUS_INTERRUPTED, LabError
from .sweep.settings import SweepSettings

PROG = "velmora-lab"
# Exit statuses of compare and trace (sweep has its own, in its help).
STATUS_OK = 0
DETAIL_LEVELS = ("counters", "slices", "all")
TIME_UNITS = {"us": 1, "µs": 1, "ms": 1_000, "s": 1_000_000}
TIME_RE = re.compile(r"\s*([0-9]+(?:\.[0-9]*)?(?:[eE][+-]?[0-9]+)?)\s*(us|µs|ms|s)?\s*\Z")

USAGE_EXAMPLES = """examples:
  velmora-lab compare examples/default.json --out out/compare
  velmora-lab compare out/a out/b --out out/compare-ab --format md
  velmora-lab trace out/compare/pcs --out out/pcs-trace.json
  velmora-lab sweep examples/sweep-interactive.json --out out/sweep
  velmora-lab plan size examples/plan-20k.json --vary topology.rdma_rails=1..16 --out out/plan
  velmora-lab plan headroom examples/default.json --out out/headroom
"""


def _parser():
    p = argparse.ArgumentParser(
        prog=PROG,
        description="Compare velmora's two designs in a report, turn a run into a trace viewer file, "
        "or run a sweep of many scenarios on Dask.",
        epilog=USAGE_EXAMPLES
        + "\nexit status of compare and trace: 0 done, 1 failed (one line on standard error), 2 usage error, "
        "130 interrupted\n",
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    sub = p.add_subparsers(dest="command", required=True, metavar="{compare,trace,sweep,plan}")
    c = sub.add_parser(
        "compare",
        help="run a scenario with pcs and usm (or take two run directories) and write report.html",
        description="With one SCENARIO.json: runs pcs and usm with the scenario's seed into OUT/pcs and "
        "OUT/usm. With two run directories: compares them. Writes OUT/report.html and its PNG figures.",
    )
    c.add_argument("inputs", nargs="+", metavar="SCENARIO.json | RUN_A RUN_B")
    c.add_argument("--out", required=True, metavar="DIR", help="directory for the runs, report and figures")
    c.add_argument("--velmora", dest="program", metavar="PATH", help="velmora program (default: $VELMORA, then velmora on PATH, then the build tree)")
    c.add_argument("--format", choices=("html", "md"), default="html", help="md also writes OUT/report.md")
    c.add_argument("--scenario", metavar="FILE", help="with two run directories: scenario for the policy targets")
    _judge_options(c)
    t = sub.add_parser(
        "trace",
        help="convert one run directory to Chrome Trace Event JSON",
        description="Writes the run's events for Perfetto or chrome://tracing. A time is microseconds, or a "
        "number with a unit: 250ms, 1.5s, 800us. Says on standard error before writing when the file will "
        "exceed 1 GB.",
    )
    t.add_argument("run", metavar="RUN_DIR")
    t.add_argument("--out", required=True, metavar="FILE.json")
    t.add_argument("--from", dest="start", type=_time_us, metavar="TIME", help="leave out what ends before TIME")
    t.add_argument("--to", dest="end", type=_time_us, metavar="TIME", help="leave out what starts after TIME")
    t.add_argument(
        "--detail",
        choices=DETAIL_LEVELS,
        default=DETAIL_LEVELS[-1],
        help="counters: the timeline's counters and scaling decisions; slices: also GPU kernels, fabric batches "
        "and TXG phases; all: also every component message (default: %(default)s)",
    )
    s = sub.add_parser(
        "sweep",
        help="run the scenarios of a sweep file with both designs on Dask; write results.csv, plots and report.md",
        description="Expands SWEEP.json into runs as they are needed, checks each value of each key in memory (an "
        "unknown key, a value that falls back to its default or a load error stops the sweep before any run), runs "
        "in this process or on Dask (--workers) what OUT/results.csv does not hold as complete, each run returning its summary only, and writes "
        "OUT/results.csv, OUT/plots/ and OUT/report.md. Run the same command again to resume. Exit status: 0 every "
        "run complete, 1 some runs failed, 2 nothing was run, 130 interrupted.",
    )
    s.add_argument("sweep", metavar="SWEEP.json")
    s.add_argument("--out", required=True, metavar="DIR", help="directory for the table, plots and report")
    s.add_argument(
        "--max-runs",
        type=int,
        default=SweepSettings.max_runs,
        metavar="N",
        help="refuse a sweep of more runs than this before anything runs (default: %(default)s)",
    )
    s.add_argument(
        "--keep",
        choices=("files",),
        help="files: every run also writes its eight files to OUT/runs/NAME (the workers must reach OUT)",
    )
    s.add_argument(
        "--task-seconds",
        type=float,
        default=SweepSettings.task_seconds,
        metavar="SECONDS",
        help="work given to one Dask task, once runs have been timed (default: %(default)s; larger for many workers)",
    )
    s.add_argument("--timeout", type=float, metavar="SECONDS", help="stop a run after this long and record it as timed out (runs the program)")
    # Accepted for old command lines, said to do nothing, shown nowhere.
    s.add_argument("--collect", action="store_true", help=argparse.SUPPRESS)
    s.add_argument(
        "--velmora",
        dest="program",
        metavar="PATH",
        help="run this velmora program in a private folder instead of the velmora module in the worker",
    )
    _judge_options(s)
    _cluster_options(s)
    _plan_parser(sub)
    return p


def _judge_options(parser):
    """How a run is judged against its targets: the same options, with the
    same defaults, for every command that says whether a run meets them."""
    from .judge.defaults import DEFAULT_ALLOW

    g = parser.add_argument_group("what meets the targets")
    g.add_argument("--settle", type=_time_us, metavar="TIME", help="judge the ticks from this time on (default: the first 20%% of the duration left out)")
    g.add_argument("--allow", type=float, default=DEFAULT_ALLOW, metavar="SHARE", help="the share of judged ticks a target may be over, and of requests rejected (default: %(default)s)")


def _judge_settings(args):
    """The options of _judge_options, checked, one line each: (settle µs or
    None, allow). A time is never negative (_time_us); one past a run's end
    is told where the run's duration is known (judge.settle_problem)."""
    from .errors import JudgeError

    if not (0 <= args.allow < 1):
        raise JudgeError(f"--allow {args.allow:g}: a share of at least 0 and below 1")
    return args.settle, args.allow


def _cluster_options(parser):
    """Where a command's runs go: the same options, checked the same way
    (_cluster_settings), for every command that runs on Dask."""
    g = parser.add_argument_group("where the runs go")
    g.add_argument(
        "--workers",
        type=int,
        metavar="N",
        help="worker processes of a local cluster; 0: every run in this process (default: in this process when the "
        "runs are estimated to take less than a local cluster would save, else one worker per core)",
    )
    g.add_argument("--scheduler", metavar="ADDRESS", help="an existing Dask scheduler (tcp://host:8786) instead of a local cluster")
    g.add_argument(
        "--connect-timeout",
        type=float,
        default=DEFAULT_CONNECT_TIMEOUT,
        action=_Given,
        metavar="SECONDS",
        help="give up on --scheduler after this long, and on its workers when none is left (default: %(default)s)",
    )
    g.add_argument(
        "--retries",
        type=int,
        default=DEFAULT_RETRIES,
        metavar="N",
        help="times Dask runs a task again after its worker died or it raised (default: %(default)s)",
    )


def _cluster_settings(parser, args):
    """The options of _cluster_options, checked: a usage error each."""
    if args.workers is not None and args.scheduler:
        parser.error("--workers sizes the local cluster; an existing scheduler has its own workers")
    if "connect_timeout" in getattr(args, "given", frozenset()) and not args.scheduler:
        parser.error("--connect-timeout goes with --scheduler")
    if args.workers is not None and args.workers < 0:
        parser.error("--workers is 0 (every run in this process) or more")
    # A number past a double's range reads as infinity, which Dask cannot wait.
    if not (args.connect_timeout > 0 and math.isfinite(args.connect_timeout)):
        parser.error("--connect-timeout is a positive number of seconds")
    if args.retries < 0:
        parser.error("--retries is 0 or more")
    return ClusterSettings(workers=args.workers, scheduler=args.scheduler, connect_timeout=args.connect_timeout, retries=args.retries)


def _plan_parser(sub):
    from .plan.defaults import DEFAULT_TOLERANCE

    plan = sub.add_parser(
        "plan",
        help="capacity planning: the least-cost topology that meets every target, or the most load one holds",
        description="size: the least-cost values of the --vary topology keys that meet every target; headroom: the "
        "largest load multiplier at which the scenario's own topology meets them. See velmora-lab plan size --help "
        "and velmora-lab plan headroom --help.",
    )
    modes = plan.add_subparsers(dest="mode", required=True, metavar="{size,headroom}")
    size = modes.add_parser(
        "size",
        help="the least-cost values of the --vary topology keys that meet every target",
        description="The least-cost values of the --vary topology keys that meet every target (cost: the sum of "
        "price × value), exact (the answer a full grid would give) with few runs. " + _PLAN_RUNS,
    )
    _plan_common(size)
    size.add_argument(
        "--vary",
        action="append",
        default=[],
        metavar="KEY=RANGE",
        help="a topology key and its range: LO..HI (every whole number), LO..HI:STEP, or LO..HI/N [geometric] (N values); "
        "a real key takes a step or a count; repeat for more keys",
    )
    size.add_argument("--cost", action="append", default=[], metavar="KEY=PRICE", help="the price of one unit of a varied key (default 1)")
    _plan_runs(size)
    headroom = modes.add_parser(
        "headroom",
        help="the largest load multiplier at which the scenario's own topology meets every target",
        description="The largest load multiplier (every rate of the scenario, schedules' included, times it) at "
        "which the scenario's own topology meets every target, bisected to --tolerance. " + _PLAN_RUNS,
    )
    _plan_common(headroom)
    headroom.add_argument("--tolerance", type=float, default=DEFAULT_TOLERANCE, metavar="SHARE", help="bisect until the multiplier that meets and the one that breaks are this close (default: %(default)s)")
    _plan_runs(headroom)


_PLAN_RUNS = (
    "Runs are summary-only, with scale_mode none, in this process or on a local Dask cluster (--workers) or --scheduler. Writes OUT/plan.json, "
    "plan.csv, plan.md, plan.html and plan.png; run the same command again to resume from plan.csv. Exit status: 0 "
    "answered (nothing in range meeting the targets is an answer), 1 failed, 2 nothing was run, 130 interrupted."
)


def _plan_common(m):
    """What both plans take first: the scenario, the folder and the designs."""
    m.add_argument("scenario", metavar="SCENARIO.json")
    m.add_argument("--out", required=True, metavar="DIR", help="directory for plan.json, plan.csv, plan.md, plan.html and plan.png")
    m.add_argument("--design", default="both", metavar="{pcs,usm,both}", help="the design(s) to plan for (default: %(default)s)")


def _plan_runs(m):
    """What both plans take last: the runs' budget, faults, judgement and cluster."""
    from .plan.defaults import DEFAULT_BUDGET

    m.add_argument("--budget", type=int, default=DEFAULT_BUDGET, metavar="N", help="the most runs the plan may make (default: %(default)s)")
    m.add_argument(
        "--survive",
        action="append",
        default=[],
        metavar="KIND[:N]",
        help="meet the targets under this fault too (a faults what word, N units lost, default 1; a speed takes KIND:F, its factor), "
        "striking at the settle time and lasting to the end, one run per fault; repeat or separate with commas",
    )
    _judge_options(m)
    _cluster_options(m)


def _plan(parser, args):
    from .errors import PlanError
    from .plan.arguments import parse_cost, parse_survive, parse_vary

    cluster = _cluster_settings(parser, args)
    settle_us, allow = _judge_settings(args)
    if args.mode == "size":
        vary = [parse_vary(v) for v in args.vary]
        costs = dict(parse_cost(c) for c in args.cost)
        if len(costs) != len(args.cost):
            raise PlanError("--cost: a key priced twice")
    survive = [f for text in args.survive for f in parse_survive(text)]
    # The driver brings NumPy and the cluster's code: imported once the
    # arguments are read, so that a refused one is told at once.
    from .plan.driver import PlanSettings, run_plan
    from .plan.report import binds_text

    settings = PlanSettings(
        mode=args.mode,
        scenario=args.scenario,
        out_dir=args.out,
        vary=vary if args.mode == "size" else [],
        costs=costs if args.mode == "size" else {},
        design=args.design,
        settle_us=settle_us,
        allow=allow,
        budget=args.budget,
        tolerance=args.tolerance if args.mode == "headroom" else PlanSettings.tolerance,
        cluster=cluster,
        survive=survive,
    )
    outcome = run_plan(settings)
    for w in outcome.warnings:
        _say(f"plan: warning: {w}")
    for d, a in outcome.answers.items():
        if args.mode == "size":
            g = outcome.grid
            text = ", ".join(f"{ax.key}={v:g}" for ax, v in zip(g.axes, g.values(a.index))) + f" (cost {g.cost(a.index):g})" if a.index is not None else "nothing in range meets the targets"
        else:
            text = f"multiplier {a.multiplier:.4g}"
        text += binds_text(outcome, a)
        print(f"plan {args.mode} {d}: {text}")
    from .cluster.settings import seconds_text

    made = f" in {seconds_text(outcome.run_seconds)} s {outcome.where}" if outcome.ran else ""
    print(f"plan: {outcome.runs:,} runs ({outcome.ran:,} made now, {outcome.resumed:,} from plan.csv){made}")
    for path in [os.path.join(outcome.settings.out_dir, "plan.csv"), *outcome.written]:
        print(os.path.join(args.out, os.path.relpath(path, os.path.abspath(args.out))))
    return STATUS_OK


def _time_us(text):
    """A time in whole µs from "250000", "250ms", "1.5s" or "800us"."""
    m = TIME_RE.match(text)
    us = float(m.group(1)) * TIME_UNITS[m.group(2) or "us"] if m else math.inf
    # A number past a double's range reads as infinity, which no time is.
    if not math.isfinite(us):
        raise argparse.ArgumentTypeError(f"{text!r} is not a time (µs, or a number with us, ms or s)")
    return round(us)


class _Given(argparse.Action):
    """Stores the option's value and notes that it was given: its default
    cannot tell."""

    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, values)
        namespace.given = getattr(namespace, "given", frozenset()) | {self.dest}


def _sweep(parser, args):
    cluster = _cluster_settings(parser, args)
    settle_us, allow = _judge_settings(args)
    for name, value in (("--timeout", args.timeout), ("--task-seconds", args.task_seconds)):
        if value is not None and not value > 0:
            parser.error(f"{name} is a positive number of seconds")
    if args.max_runs < 1:
        parser.error("--max-runs is at least 1")
    if args.collect:
        _say("sweep --collect has no effect: summaries always come back to this machine")
    # Imported once the arguments are read: a refusal comes before the
    # module, pandas and Dask load.
    from .sweep.driver import run_sweep

    settings = SweepSettings(
        sweep_path=args.sweep,
        out_dir=args.out,
        cluster=cluster,
        max_runs=args.max_runs,
        keep=args.keep,
        task_seconds=args.task_seconds,
        timeout=args.timeout,
        program=args.program,
        settle_us=settle_us,
        allow=allow,
    )
    outcome = run_sweep(settings, notify=lambda w: _say(f"sweep check: warning: {w}"))
    table = outcome.table
    ok = int((table["status"] == "ok").sum())
    counts = table.loc[table["status"] != "ok", "status"].value_counts()
    missing = outcome.count - len(table)
    rate = f" {outcome.phase_text()}" if outcome.ran else ""
    print(
        f"sweep: {outcome.count} runs, {ok} complete"
        + "".join(f", {n} {status}" for status, n in counts.items())
        + (f", {missing} not run" if missing else "")
        + f"; ran {outcome.ran}{rate}, {outcome.skipped} already complete"
    )
    for path in outcome.written:
        print(os.path.join(args.out, os.path.relpath(path, outcome.out_dir)))
    return 0 if ok == outcome.count else 1


def _refuse_nul(parser, args):
    """A path holding a NUL character (possible from Python, not from a
    command line) would be cut there by the core: a usage error."""
    for value in vars(args).values():
        for v in value if isinstance(value, list) else [value]:
            if isinstance(v, str) and "\0" in v:
                parser.error(f"{v!r} holds a NUL character")


def _say(line):
    """One line of the lab's own on standard error."""
    print(f"{PROG}: {line}", file=sys.stderr)


def main(argv=None):
    parser = _parser()
    # pandas' reader turns a Ctrl-C inside its read into a parse error; the
    # handler remembers it, so that it is still told as an interruption.
    interrupted = []

    def on_interrupt(signum, frame):
        interrupted.append(signum)
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGINT, on_interrupt)
    try:
        args = parser.parse_args(argv)
        _refuse_nul(parser, args)
        commands = {"compare": _compare, "trace": _trace, "sweep": _sweep, "plan": _plan}
        status = commands[args.command](parser, args)
        if sys.stdout is None:
            # Started with standard output closed: what it printed is lost.
            return _fail("standard output is closed; nothing could be printed", STATUS_FAILED)
        # Written now, so that a full disk or a closed pipe is caught here.
        sys.stdout.flush()
        return status
    except KeyboardInterrupt:
        return _fail("interrupted", STATUS_INTERRUPTED)
    except BrokenPipeError:
        return _fail("standard output was closed before everything was written", STATUS_FAILED, stdout_lost=True)
    except LabError as e:
        if interrupted and e.status != STATUS_INTERRUPTED:
            # An error that the interruption caused (pandas' reader, cut short).
            return _fail("interrupted", STATUS_INTERRUPTED)
        return _fail(e.lines(), e.status)
    except OSError as e:
        if interrupted:
            return _fail("interrupted", STATUS_INTERRUPTED)
        if e.filename is not None:
            return _fail(f"{e.filename}: {e.strerror or e}", STATUS_FAILED)
        return _fail(f"standard output: {e.strerror or e}", STATUS_FAILED, stdout_lost=True)
    finally:
        signal.signal(signal.SIGINT, previous)


def _fail(lines, status, stdout_lost=False):
    """Says why the command failed (a line, or LabError.lines()) and returns
    its exit status: the one place a failure becomes what the user sees."""
    if stdout_lost:
        # What is still buffered for standard output would fail again at exit.
        try:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        except (OSError, ValueError):
            pass
    for line in [lines] if isinstance(lines, str) else lines:
        _say(line)
    return status


def _compare(parser, args):
    from .compare.report import compare_runs, compare_scenario

    markdown = args.format == "md"
    settle_us, allow = _judge_settings(args)
    judging = dict(settle_us=settle_us, allow=allow)
    if len(args.inputs) == 1:
        if args.scenario:
            parser.error("--scenario goes with two run directories")
        if not os.path.isfile(args.inputs[0]):
            raise LabError(f"{args.inputs[0]}: not a scenario file")
        # An empty --velmora is none, as it always was.
        written = compare_scenario(args.inputs[0], args.out, program=args.program or None, markdown=markdown, **judging)
    elif len(args.inputs) == 2:
        if args.program:
            parser.error("--velmora goes with a scenario; two run directories are not run again")
        for d in args.inputs:
            if not os.path.isdir(d):
                raise LabError(f"{d}: not a run directory")
        written = compare_runs(*args.inputs, args.out, scenario_path=args.scenario, markdown=markdown, **judging)
    else:
        parser.error("compare takes one scenario file or two run directories")
    for path in written:
        print(path)
    return STATUS_OK


def _trace(parser, args):
    from .trace.export import write_trace

    if args.start is not None and args.end is not None and args.end < args.start:
        parser.error("--to is before --from")
    counts = write_trace(
        args.run,
        args.out,
        start_us=args.start,
        end_us=args.end,
        detail=args.detail,
        notify=_say,
    )
    print(f"{args.out}: " + ", ".join(f"{n} {k}" for k, n in counts.items()))
    return STATUS_OK
