#!/usr/bin/env python3
"""The two charting libraries the reports could inline, on 10^6 points in
headless Chromium: uPlot (lab/velmora_lab/charts/vendor/, which
scripts/setup.sh fetches) and Debian's plotly.js (python3-plotly, not
installed by the set-up: `apt-get install python3-plotly` to compare).
Prints each library's size and the time from starting the script to the
chart drawn (median of --repeat loads).
Usage: bench/chart-libraries.py [--points N] [--repeat N]"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

REPO = Path(__file__).resolve().parents[1]
UPLOT = REPO / "lab" / "velmora_lab" / "charts" / "vendor" / "uPlot.iife.min.js"
PLOTLY = Path("/usr/share/python3-plotly/plotly.js")

# The same series in both: a sawtooth with noise, made in the page.
DATA = """var n = N; var x = new Float64Array(n), y = new Float64Array(n);
for (var i = 0; i < n; i++) { x[i] = i / 1000; y[i] = (i % 997) + Math.sin(i) * 50; }
var t0 = performance.now();"""

DRAW = {
    "uPlot": """new uPlot({width: 1100, height: 300, series: [{}, {stroke: 'blue'}], scales: {x: {time: false}}},
  [x, y], document.body);
requestAnimationFrame(function () { document.title = 'drawn ' + (performance.now() - t0); });""",
    "plotly.js (svg)": """Plotly.newPlot(document.body.appendChild(document.createElement('div')),
  [{x: x, y: y, type: 'scatter', mode: 'lines'}], {width: 1100, height: 300}).then(function () {
  requestAnimationFrame(function () { document.title = 'drawn ' + (performance.now() - t0); }); });""",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    options = Options()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,800"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(600)
    work = Path(tempfile.mkdtemp())
    try:
        for name, library in (("uPlot", UPLOT), ("plotly.js (svg)", PLOTLY)):
            if not library.is_file():
                print(f"{name}: {library} is missing", file=sys.stderr)
                continue
            page = work / "page.html"
            page.write_text(
                f"<!DOCTYPE html><html><head><meta charset='utf-8'><script>{library.read_text()}</script></head><body>"
                f"<script>{DATA.replace('N', str(args.points))}\n{DRAW[name]}</script></body></html>"
            )
            times = []
            for _ in range(args.repeat):
                driver.get("about:blank")
                driver.get(page.as_uri())
                end = time.monotonic() + 600
                while not driver.title.startswith("drawn "):
                    if time.monotonic() > end:
                        sys.exit(f"{name}: not drawn in 600 s")
                    time.sleep(0.05)
                times.append(float(driver.title.split()[1]) / 1000)
            size = os.path.getsize(library) / 1024
            print(f"{name}: {size:,.0f} KiB, {args.points:,} points drawn in {statistics.median(times):.2f} s (median of {args.repeat})")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
