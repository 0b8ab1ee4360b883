"""The lab's errors, one tree: each is one line for the user (`lines()`)
and carries the exit status the command line ends with (`status`). The
command line prints every line after "velmora-lab: " and exits with the
status; nothing else decides either.

    LabError               1  a run, run directory, scenario or output unusable
      InputError           2  a JSON input that is no regular file or over 256 MiB
      CoreError            1  the core (module or program) missing or failing
      ScenarioError        1  a scenario file unreadable, or one the core refuses
      OutputError          1  a file or folder the lab writes
      ChartLibraryError    1  the reports' charting library not installed
      RunFormatError       1  a run's file missing or not as velmora writes it
      RangeError           2  a range of values that says no values, or not clearly
      ClusterError         2  the Dask scheduler unreachable, a worker that cannot
                              run the task, the output folder another command's
        SchedulerLost      2  the Dask scheduler went mid-way (results.csv or plan.csv kept)
        WorkersLost        2  the Dask scheduler left without workers mid-way (kept too)
      SweepError           2  a sweep stopped before any run
        TooManyRuns        2  over --max-runs
        SweepCheckError    2  the check found problems in the scenarios
        ResultsError       2  results.csv is another sweep's or unreadable
      PlanError            2  a plan's arguments refused; nothing created
      Interrupted        130  Ctrl-C, said with what to do next
"""

STATUS_FAILED = 1
STATUS_NOTHING_RUN = 2
STATUS_INTERRUPTED = 130


class LabError(Exception):
    status = STATUS_FAILED

    def lines(self):
        """What the command line prints, one line each."""
        return [str(self)]


class InputError(LabError):
    """A path given where a JSON file is expected that names no file the
    lab reads: a device, pipe or socket, or one over the loader's cap."""

    status = 2


class CoreError(LabError):
    pass


class ScenarioError(LabError):
    pass


class OutputError(LabError):
    pass


class ChartLibraryError(LabError):
    pass


class RunFormatError(LabError):
    """A run file that is missing or not in the form velmora writes."""

    def __init__(self, path, message, line=None):
        self.path = str(path)
        self.line = line
        self.message = message
        where = f"{self.path}:{line}" if line is not None else self.path
        super().__init__(f"{where}: {message}")


class RangeError(LabError):
    """A range of values (scenario.ranges) refused; said without its place,
    which whoever read the range puts in front."""

    status = STATUS_NOTHING_RUN


class ClusterError(LabError):
    """The cluster a sweep or a plan runs on could not be used: nothing was
    run."""

    status = STATUS_NOTHING_RUN


class SweepError(LabError):
    status = STATUS_NOTHING_RUN


class TooManyRuns(SweepError):
    def lines(self):
        return [f"{self} (raise it with --max-runs)"]


class SweepCheckError(SweepError):
    """The scenarios did not pass the check; `problems` lists each one, and
    `warnings` what else the check said."""

    def __init__(self, source, problems, warnings=()):
        self.source = source
        self.problems = list(problems)
        self.warnings = list(warnings)
        super().__init__(
            f"{len(self.problems)} problem(s) in the sweep's scenarios; no run was started:\n"
            + "\n".join(f"  {p}" for p in self.problems)
        )

    def lines(self):
        return [
            *(f"sweep check: warning: {w}" for w in self.warnings),
            *(f"sweep check: error: {p}" for p in self.problems),
            f"{self.source}: {len(self.problems)} error(s); no run was started",
        ]


class ResultsError(SweepError):
    pass


class SchedulerLost(ClusterError):
    """The Dask scheduler went away mid-way: the rows already in `kept`
    (results.csv, plan.csv) stay, and the same command resumes."""

    def __init__(self, address, kept):
        super().__init__(
            f"lost the Dask scheduler {address}; {kept} keeps the runs done: run the same command again to resume"
        )


class WorkersLost(ClusterError):
    """An existing scheduler had no worker for `seconds` mid-way: the rows
    already in `kept` stay, and the same command resumes once workers are
    back."""

    def __init__(self, address, kept, seconds):
        super().__init__(
            f"the Dask scheduler {address} has had no worker for {seconds:g} s; {kept} keeps the runs done: "
            "start workers and run the same command again to resume"
        )


class JudgeError(LabError):
    """How a run is to be judged (--settle, --allow) refused before anything
    runs."""

    status = STATUS_NOTHING_RUN


class PlanError(LabError):
    """A capacity plan's arguments or scenario refused before anything was
    created."""

    status = STATUS_NOTHING_RUN


class Interrupted(LabError):
    status = STATUS_INTERRUPTED
