"""velmora lab: read velmora runs into pandas, compare the pcs and usm designs
in a report, and export runs for a trace viewer."""

from .run import Run, RunFormatError, load_run

__all__ = ["Run", "RunFormatError", "load_run"]
