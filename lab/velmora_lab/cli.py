"""Command line of the lab: scripts/lab compare ... | scripts/lab trace ..."""

import argparse
import os
import sys

from .run import RunFormatError
from .scenario import ScenarioError
from .velmora import VelmoraError

USAGE_EXAMPLES = """examples:
  scripts/lab compare examples/default.json --out out/compare
  scripts/lab compare out/a out/b --out out/compare-ab --format md
  scripts/lab trace out/compare/pcs --out out/pcs-trace.json
"""


def _parser():
    p = argparse.ArgumentParser(
        prog="lab",
        description="Compare velmora's two designs in a report, or turn a run into a trace viewer file.",
        epilog=USAGE_EXAMPLES,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    sub = p.add_subparsers(dest="command", required=True, metavar="{compare,trace}")
    c = sub.add_parser(
        "compare",
        help="run a scenario with pcs and usm (or take two run directories) and write report.html",
        description="With one SCENARIO.json: runs pcs and usm with the scenario's seed into OUT/pcs and "
        "OUT/usm. With two run directories: compares them. Writes OUT/report.html and its PNG figures.",
    )
    c.add_argument("inputs", nargs="+", metavar="SCENARIO.json | RUN_A RUN_B")
    c.add_argument("--out", required=True, metavar="DIR", help="directory for the runs, report and figures")
    c.add_argument("--velmora", metavar="PATH", help="velmora program (default: the release build, built if missing)")
    c.add_argument("--format", choices=("html", "md"), default="html", help="md also writes OUT/report.md")
    c.add_argument("--scenario", metavar="FILE", help="with two run directories: scenario for the policy targets")
    t = sub.add_parser("trace", help="convert one run directory to Chrome Trace Event JSON")
    t.add_argument("run", metavar="RUN_DIR")
    t.add_argument("--out", required=True, metavar="FILE.json")
    return p


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        if args.command == "compare":
            from .report import compare_runs, compare_scenario

            markdown = args.format == "md"
            if len(args.inputs) == 1:
                if args.scenario:
                    parser.error("--scenario goes with two run directories")
                if not os.path.isfile(args.inputs[0]):
                    parser.error(f"{args.inputs[0]}: not a scenario file")
                written = compare_scenario(args.inputs[0], args.out, velmora=args.velmora, markdown=markdown)
            elif len(args.inputs) == 2:
                if args.velmora:
                    parser.error("--velmora goes with a scenario; two run directories are not run again")
                for d in args.inputs:
                    if not os.path.isdir(d):
                        parser.error(f"{d}: not a run directory")
                written = compare_runs(*args.inputs, args.out, scenario_path=args.scenario, markdown=markdown)
            else:
                parser.error("compare takes one scenario file or two run directories")
            for path in written:
                print(path)
        else:
            from .trace import write_trace

            counts = write_trace(args.run, args.out)
            print(f"{args.out}: " + ", ".join(f"{n} {k}" for k, n in counts.items()))
    except (RunFormatError, ScenarioError, VelmoraError) as e:
        print(f"lab: {e}", file=sys.stderr)
        return 1
    return 0
