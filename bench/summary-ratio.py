#!/usr/bin/python3
"""A summary-only velmora.run against the program writing its files, paired,
for both designs.

Usage: bench/summary-ratio.py [SCENARIO] [PAIRS]
  (after cmake --preset release && cmake --build --preset release)

Default: bench/scenarios/sixty-seconds.json, 9 pairs a design after one
warm-up of each side. A pair is the program (`velmora DESIGN --scenario F
--out D`, D a fresh temporary folder removed after the pair) and
velmora.run(F, DESIGN) in this process (no tables, no folder: what a sweep's
or a plan's run costs), alternated. Prints each pair, then for each design the
median and the lowest of the pairs' ratios (run / program), the ratio of
each side's fastest time (the least disturbed by other work on the machine)
and the simulated seconds per wall second of velmora.run (median of the
pairs, and the best).
"""

import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
BUILD = REPO / "build" / "release"
USAGE = "usage: bench/summary-ratio.py [SCENARIO] [PAIRS]"
sys.path[:0] = [str(BUILD / "python")]

try:
    import velmora
except ImportError:
    sys.exit("summary-ratio: no velmora module in build/release; build it: cmake --preset release && cmake --build --preset release")


def program(design, scenario, folder):
    out = Path(tempfile.mkdtemp(prefix="out-", dir=folder))
    start = time.perf_counter()
    done = subprocess.run([str(BUILD / "src" / "velmora"), design, "--scenario", str(scenario), "--out", str(out)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    shutil.rmtree(out, ignore_errors=True)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines() or [f"exit status {done.returncode}"]
        sys.exit(f"summary-ratio: the program failed: {lines[-1]}")
    return seconds


def summary_only(design, scenario):
    start = time.perf_counter()
    result = velmora.run(str(scenario), design)
    seconds = time.perf_counter() - start
    return seconds, result.summary


def main():
    if len(sys.argv) > 3:
        sys.exit(USAGE)
    scenario = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO / "bench" / "scenarios" / "sixty-seconds.json"
    if not scenario.is_file():
        sys.exit(f"summary-ratio: {scenario}: no such file")
    pairs = sys.argv[2] if len(sys.argv) > 2 else "9"
    if not pairs.isdigit() or int(pairs) < 1:
        sys.exit(f"summary-ratio: PAIRS is a count of 1 or more, not {pairs!r}\n{USAGE}")
    pairs = int(pairs)
    with tempfile.TemporaryDirectory(prefix="velmora-ratio-") as tmp:
        for design in ("pcs", "usm"):
            program(design, scenario, tmp)
            _, summary = summary_only(design, scenario)
            simulated = summary["duration_us"] / 1e6
            ratios, speeds, wrote_times, ran_times = [], [], [], []
            print(f"{scenario.name} {design}: {pairs} pairs (seconds)")
            for i in range(pairs):
                wrote = program(design, scenario, tmp)
                ran, _ = summary_only(design, scenario)
                ratios.append(ran / wrote)
                wrote_times.append(wrote)
                ran_times.append(ran)
                speeds.append(simulated / ran)
                print(f"  pair {i + 1}: program {wrote:7.4f}  velmora.run {ran:7.4f}  ratio {ran / wrote:.3f}")
            print(f"  {design}: ratio median {statistics.median(ratios):.3f}, lowest {min(ratios):.3f}, "
                  f"fastest / fastest {min(ran_times) / min(wrote_times):.3f}; "
                  f"simulated s per wall s median {statistics.median(speeds):,.0f}, best {max(speeds):,.0f}")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit("summary-ratio: interrupted")
    except BrokenPipeError:
        sys.stderr.close()  # the reader went: nothing more to say
    except velmora.Error as e:
        sys.exit(f"summary-ratio: {e}")
