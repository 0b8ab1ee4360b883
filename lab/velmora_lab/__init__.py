"""velmora lab: read velmora runs into pandas, compare the pcs and usm designs
in a report, and export runs for a trace viewer."""

__all__ = ["Run", "RunFormatError", "load_run"]


def __getattr__(name):
    # pandas comes in on first use, not with the command line: a Ctrl-C while
    # it loads is then the command's one-line interruption.
    if name in __all__:
        from . import run  # noqa: PLC0415

        return getattr(run, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
