"""velmora lab: read velmora runs into pandas, compare the pcs and usm designs
in a report, export runs for a trace viewer, sweep scenarios on Dask and plan
capacity (`plan_size`, `plan_headroom`).

The rooms:
- core.py: the one way to the simulation, the module in process or the
  programs;
- io/: run directories and the lab's own files;
- scenario/: scenario documents, targets, load schedules, the ranges
  sweeps and plans vary keys over (scenario/ranges.py);
- judge/: what "meets its targets" means, once (judge/judgement.py; the
  settle share and the allowance in judge/defaults.py);
- compare/, trace/, sweep/ and plan/: the commands;
- cluster/: the Dask cluster sweeps and plans run on (connecting, workers
  asked ready, results as tasks end, Ctrl-C, the output folder's lock, and
  the code shipped to the workers with each task);
- charts/: the page kit every report is built from (its HTML page and
  Markdown from the same blocks), with the interactive charts;
- cli.py: the command line;
- errors.py: every error and its exit status."""

__all__ = ["Run", "RunFormatError", "load_run", "plan_size", "plan_headroom"]


def __getattr__(name):
    # pandas comes in on first use, not with the command line: a Ctrl-C while
    # it loads is then the command's one-line interruption.
    if name in ("plan_size", "plan_headroom"):
        from .plan import api  # noqa: PLC0415

        return getattr(api, name)
    if name in __all__:
        from .io import run  # noqa: PLC0415

        return getattr(run, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
