"""velmora-check --schema is a valid JSON Schema (draft 2020-12, checked with
Debian's python3-jsonschema) that accepts every example scenario and rejects
what velmora-check warns about: for each case of the table below, the schema's
verdict and velmora-check's exit status agree as the table says."""

import json
import subprocess

import pytest
from jsonschema import Draft202012Validator

from paths import SOURCE, VELMORA_CHECK


@pytest.fixture(scope="module")
def validator():
    done = subprocess.run([str(VELMORA_CHECK), "--schema"], capture_output=True, text=True, check=True)
    schema = json.loads(done.stdout)
    Draft202012Validator.check_schema(schema)
    return Draft202012Validator(schema)


def examples():
    # mistakes.json shows velmora-check's warnings, so it is not valid on purpose.
    found = [
        p
        for p in sorted((SOURCE / "examples").glob("*.json"))
        if not p.name.startswith("sweep-") and p.name != "mistakes.json"
    ]
    found.append(SOURCE / "docs" / "figures" / "components.json")
    return found


@pytest.mark.parametrize("path", examples(), ids=lambda p: p.name)
def test_every_example_scenario_is_valid(validator, path):
    errors = [e.message for e in validator.iter_errors(json.loads(path.read_text()))]
    assert errors == []


# (case, scenario, where the schema flags it or None, velmora-check's exit status)
CASES = [
    ("every default", {}, None, 0),
    ("a typo at the top level", {"duraton_us": 5}, "", 1),
    ("a typo in a group", {"workload": {"interactve_rps": 5}}, "workload", 1),
    ("a key in the wrong group", {"policy": {"rdma_rails": 4}}, "policy", 1),
    ("a numeric string for a number", {"workload": {"batch_rps": "1500"}}, None, 0),
    ("a string that is no number", {"workload": {"batch_rps": "12k"}}, "workload.batch_rps", 1),
    ("a fraction for an integer", {"topology": {"gpus_per_node": 8.5}}, "topology.gpus_per_node", 1),
    ("a negative rate", {"workload": {"restore_rps": -5}}, "workload.restore_rps", 1),
    ("zero rails", {"topology": {"rdma_rails": 0}}, "topology.rdma_rails", 1),
    ("a design in capitals", {"system": "USM"}, None, 0),
    ("an unknown scale mode", {"scale_mode": "BOTH"}, "scale_mode", 2),
    ("a group that is no object", {"topology": [1]}, "topology", 1),
    (
        "a load schedule",
        {"workload": {"schedule": {"points": [{"at_us": 0, "interactive_rps": 500}]}}},
        None,
        0,
    ),
]


@pytest.mark.parametrize("scenario, flagged_at, status", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_schema_and_checker_agree(validator, tmp_path, scenario, flagged_at, status):
    paths = {".".join(str(p) for p in e.absolute_path) for e in validator.iter_errors(scenario)}
    assert paths == (set() if flagged_at is None else {flagged_at})
    path = tmp_path / "s.json"
    path.write_text(json.dumps(scenario))
    checked = subprocess.run([str(VELMORA_CHECK), str(path)], capture_output=True, text=True)
    assert checked.returncode == status, checked.stdout
