#!/usr/bin/python3
"""What the lab's command line costs before it does anything, against
`python3 -c "import velmora"`: whole processes, paired and alternated.

Usage: bench/startup-ratio.py [PAIRS]
  (after cmake --preset release && cmake --build --preset release)

Default: 21 pairs a command after one warm-up of each side (which writes the
compiled modules' caches, as a user's first start does). The baseline is
Debian's python3 importing the module of build/release (PYTHONPATH set to
its python/ folder, as the lab finds it); the commands are scripts/lab with
`--help`, and two refusals: `plan size x.json --out o --vary nonsense` (the
plan's own one-line refusal, status 2) and `plan size x.json --out o
--no-such-option` (argparse's usage error, status 2). Each runs in a fresh
temporary folder, which stays empty. A pair runs the baseline and the
command, which first alternating; the ratio of a pair is the command's time
over the baseline's. Prints, for each command, the median of the pairs'
ratios (the bound is 1.5), the lowest and highest, and the ratio of each
side's fastest time (the least disturbed by other work on the machine); then
whether `import velmora` and a summary-only run leave pandas out, and a
table brings it in.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
BUILD = REPO / "build" / "release"
LAB = REPO / "scripts" / "lab"
PYTHON = "/usr/bin/python3"
USAGE = "usage: bench/startup-ratio.py [PAIRS]"
BOUND = 1.5

# (name, arguments of scripts/lab, the exit status it ends with)
COMMANDS = [
    ("--help", ["--help"], 0),
    ("refused --vary", ["plan", "size", "x.json", "--out", "o", "--vary", "nonsense"], 2),
    ("unknown option", ["plan", "size", "x.json", "--out", "o", "--no-such-option"], 2),
]

PANDAS_CHECK = """
import sys, velmora
seen = ['pandas' in sys.modules]
velmora.run({"duration_us": 1000})
seen.append('pandas' in sys.modules)
velmora.run({"duration_us": 1000}, tables=["timeline"])
seen.append('pandas' in sys.modules)
print(*seen)
"""


def timed(argv, env, cwd, status):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != status:
        lines = done.stderr.strip().splitlines() or ["no message"]
        sys.exit(f"startup-ratio: {' '.join(argv)} ended with {done.returncode}, not {status}: {lines[-1]}")
    return seconds


def main():
    if len(sys.argv) > 2:
        sys.exit(USAGE)
    pairs = sys.argv[1] if len(sys.argv) > 1 else "21"
    if not pairs.isdigit() or int(pairs) < 1:
        sys.exit(f"startup-ratio: PAIRS is a count of 1 or more, not {pairs!r}\n{USAGE}")
    pairs = int(pairs)
    if not (BUILD / "python" / "velmora" / "__init__.py").is_file():
        sys.exit("startup-ratio: no velmora module in build/release; build it: cmake --preset release && cmake --build --preset release")
    # As a user's shell has it: compiled modules cached beside their sources
    # (the warm-up writes them), nothing added to the path.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VELMORA", "PYTHONSTARTUP", "PYTHONDONTWRITEBYTECODE")}
    module_env = dict(env, PYTHONPATH=str(BUILD / "python"))
    baseline = [PYTHON, "-c", "import velmora"]
    with tempfile.TemporaryDirectory(prefix="velmora-startup-") as cwd:
        for name, args, status in COMMANDS:
            command = [str(LAB), *args]
            timed(baseline, module_env, cwd, 0)
            timed(command, env, cwd, status)
            ratios, base_times, lab_times = [], [], []
            for i in range(pairs):
                if i % 2 == 0:
                    base = timed(baseline, module_env, cwd, 0)
                    lab = timed(command, env, cwd, status)
                else:
                    lab = timed(command, env, cwd, status)
                    base = timed(baseline, module_env, cwd, 0)
                ratios.append(lab / base)
                base_times.append(base)
                lab_times.append(lab)
            if os.listdir(cwd):
                sys.exit(f"startup-ratio: scripts/lab {' '.join(args)} left {', '.join(sorted(os.listdir(cwd)))} behind")
            median = statistics.median(ratios)
            print(
                f"scripts/lab {name}: median ratio {median:.2f} ({'within' if median <= BOUND else 'over'} {BOUND}) of {pairs} pairs, "
                f"lowest {min(ratios):.2f}, highest {max(ratios):.2f}, fastest / fastest {min(lab_times) / min(base_times):.2f} "
                f"({min(lab_times) * 1e3:.0f} ms / {min(base_times) * 1e3:.0f} ms)"
            )
        done = subprocess.run([PYTHON, "-c", PANDAS_CHECK], env=module_env, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines() or ["no message"]
        sys.exit(f"startup-ratio: the module's run failed: {lines[-1]}")
    imported, summary_only, table = done.stdout.split()
    print(f"pandas imported: by import velmora {imported}, by a summary-only run {summary_only}, by a table {table}")


if __name__ == "__main__":
    main()
