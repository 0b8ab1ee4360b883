"""What the sweep tests share: a short base scenario and a plan of a million
runs."""

SHORT = {"name": "sweep test", "duration_us": 50000}

MILLION = {"workload.interactive_rps": {"from": 1, "to": 1e6, "steps": 1000}, "workload.batch_rps": {"from": 1, "to": 1000, "steps": 1000}}
