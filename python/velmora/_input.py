"""A scenario argument: a path, JSON text or a dict, as the C++ half takes it."""

import json
import os


def scenario_argument(scenario):
    """(text, is_path). A dict is serialised and read as text, so the loader's
    leniency is the same as for a file; a str is text when, after white
    space, it is empty or starts with "{" or "[", else a path; bytes are text."""
    if isinstance(scenario, dict):
        return json.dumps(scenario), False
    if isinstance(scenario, (bytes, bytearray)):
        return bytes(scenario), False
    if isinstance(scenario, os.PathLike):
        return os.fspath(scenario), True
    if isinstance(scenario, str):
        start = scenario.lstrip()[:1]
        return scenario, start not in ("", "{", "[")
    raise TypeError(f"a scenario is a path, JSON text or a dict, not {type(scenario).__name__}")
