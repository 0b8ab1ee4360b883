#!/usr/bin/env python3
"""Opens compare reports in headless Chromium (chromedriver) and prints,
per report, its size and the time from the start of navigation to the
charts drawn, and to every zoom level ready (median of --repeat loads).
Usage: bench/report-draw.py REPORT.html... [--repeat N]"""

import argparse
import os
import statistics
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


def load(driver, path):
    driver.get("about:blank")
    driver.get("file://" + os.path.abspath(path))
    end = time.monotonic() + 300
    while True:
        state = driver.execute_script(
            "return [document.body.getAttribute('data-charts'), document.body.getAttribute('data-drawn-ms'),"
            " document.body.getAttribute('data-levels'), performance.now()]"
        )
        if state[0] and state[0] != "ready":
            sys.exit(f"{path}: {state[0]}")
        if state[2] == "ready":
            return int(state[1]), state[3]
        if time.monotonic() > end:
            sys.exit(f"{path}: charts not drawn in 300 s")
        time.sleep(0.02)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reports", nargs="+")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    options = Options()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1600"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        for path in args.reports:
            runs = [load(driver, path) for _ in range(args.repeat)]
            drawn = statistics.median(r[0] for r in runs) / 1000
            levels = statistics.median(r[1] for r in runs) / 1000
            size = os.path.getsize(path) / 2**20
            print(f"{path}: {size:.1f} MiB, charts drawn {drawn:.2f} s, every level {levels:.2f} s (median of {args.repeat})")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
