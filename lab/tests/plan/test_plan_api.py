"""The plans' Python functions take their paths as the command line does:
text, a path object or bytes; anything else, or a NUL inside, is one
PlanError naming the argument, with nothing created."""

from pathlib import Path

import pytest

from velmora_lab import plan_headroom, plan_size
from velmora_lab.errors import PlanError

SCENARIO = Path(__file__).parent / "fixtures" / "metadata.json"


# (what the call is given, the message)
REFUSED = [
    ({"out": "o\0b"}, "out: 'o\\x00b' holds a NUL character"),
    ({"scenario": f"{SCENARIO}\0"}, "holds a NUL character"),
    ({"scenario": 17}, "scenario: 17 is not a path"),
]


@pytest.mark.parametrize("plan", ["size", "headroom"])
@pytest.mark.parametrize("given, message", REFUSED, ids=[m for _, m in REFUSED])
def test_a_path_that_is_none_is_refused(tmp_path, monkeypatch, plan, given, message):
    monkeypatch.chdir(tmp_path)
    args = {"scenario": SCENARIO, "out": tmp_path / "o", **given}
    with pytest.raises(PlanError, match=message.replace("\\", "\\\\")):
        if plan == "size":
            plan_size(args["scenario"], {"topology.metadata_domains": "1..2"}, args["out"], workers=0)
        else:
            plan_headroom(args["scenario"], args["out"], workers=0)
    assert list(tmp_path.iterdir()) == []


def test_a_bytes_path_is_a_path(tmp_path):
    result = plan_size(bytes(SCENARIO), {"topology.metadata_domains": "1..2"}, bytes(tmp_path / "o"), design="pcs", workers=0)
    assert (tmp_path / "o" / "plan.json").is_file() and result is not None
