"""The one base of the lab's own errors: each is one line for the user, and
the command line prints it after "lab: " with exit status 1."""


class LabError(Exception):
    pass
