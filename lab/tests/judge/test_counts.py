"""A run directory's judged counts, read back from its timeline.csv, equal
the core's own counts of the same run: compare and the program's runs are
judged exactly as plans are."""

import pytest

from velmora_lab.core import load_module
from velmora_lab.judge import Judgement
from velmora_lab.judge.counts import count_timeline
from velmora_lab.scenario.targets import policy_targets

# Runs with ticks over several targets: a fault, an overload, a quiet run.
FAULTY = {
    "duration_us": 300000,
    "seed": 5,
    "scale_mode": "none",
    "workload": {"interactive_rps": 30000, "metadata_ops_rps": 600000},
    "faults": [{"what": "rdma_rail", "at_us": 100000, "for_us": 80000}],
}
OVERLOADED = {"duration_us": 200000, "seed": 9, "workload": {"interactive_rps": 90000, "bulk_write_mbps": 600000}}
QUIET = {"duration_us": 100000, "seed": 1}


@pytest.mark.parametrize("design", ["pcs", "usm"])
@pytest.mark.parametrize(
    "doc, settle_us",
    [(FAULTY, 60000), (FAULTY, 0), (OVERLOADED, 150000), (QUIET, 100000), (QUIET, 100001)],
    ids=["fault", "fault-from-start", "overload", "quiet-last-tick", "quiet-after-end"],
)
def test_counts_from_the_file_equal_the_cores(tmp_path, design, doc, settle_us):
    velmora = load_module()
    result = velmora.run(dict(doc, system=design), design, out=tmp_path, settle_us=settle_us)
    limits = {t.column: t.value for t in policy_targets(dict(doc, system=design))}
    counts = count_timeline(tmp_path, limits, settle_us)
    assert counts == result.judged
    assert Judgement.of(counts, 0.01).meets == Judgement.of(result.judged, 0.01).meets
