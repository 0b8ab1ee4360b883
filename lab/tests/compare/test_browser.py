import shutil
import subprocess

import pytest
from PIL import Image

CHROMIUM = "/usr/bin/chromium"

# Appended to a copy of the report only: reports, once the page has loaded,
# how many of its images the browser decoded.
PROBE = """<script>
window.addEventListener('load', function () {
  var imgs = Array.prototype.slice.call(document.images);
  var ok = imgs.filter(function (i) { return i.complete && i.naturalWidth > 0; }).length;
  document.body.setAttribute('data-images', ok + '/' + imgs.length);
});
</script>
"""


def _chromium(tmp_path, *args):
    cmd = [
        CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        f"--user-data-dir={tmp_path / 'profile'}", "--enable-logging=stderr", "--v=0", *args,
    ]  # fmt: skip
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120)


@pytest.mark.skipif(shutil.which(CHROMIUM) is None, reason="chromium is not installed (scripts/setup.sh installs it)")
def test_report_opens_in_a_browser_with_its_plots(compared, tmp_path):
    report = compared / "report.html"
    shot = tmp_path / "report.png"
    done = _chromium(tmp_path, f"--screenshot={shot}", "--window-size=1200,4000", report.as_uri())
    assert done.returncode == 0, done.stderr[-2000:]
    # The report has no script, so the page must leave nothing on the console.
    console = [line for line in done.stderr.splitlines() if ":CONSOLE" in line]
    assert console == []

    # The first figure sits above the fold at its natural width, so every
    # colour of its PNG shows up in the screenshot; a page of text and tables
    # alone holds about a fifth of them.
    with Image.open(shot) as img:
        seen = {c for _, c in img.convert("RGB").getcolors(maxcolors=1 << 22)}
    with Image.open(compared / "fabric.png") as img:
        figure = {c for _, c in img.convert("RGB").getcolors(maxcolors=1 << 22)}
    assert len(figure & seen) >= 0.95 * len(figure)

    probe = tmp_path / "probe.html"
    probe.write_text(report.read_text().replace("</body>", PROBE + "</body>"))
    done = _chromium(tmp_path, "--dump-dom", probe.as_uri())
    n = report.read_text().count("<img ")
    assert f'data-images="{n}/{n}"' in done.stdout
