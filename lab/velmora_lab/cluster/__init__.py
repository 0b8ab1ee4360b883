"""The Dask cluster sweeps and plans run on, apart from what they run.

settings.py: the options both commands take (standard library only, read
before anything heavy is imported). client.py: a client of an existing
scheduler or of a local cluster started for the command, Dask's logging
quiet, the workers asked once whether they can run the task, tasks
submitted in one message. gather.py: the tasks' results as they end,
fetched from the moment each ends. interrupt.py: Ctrl-C heard between
waits, and held while a local cluster starts. lock.py: one command at a time
in an output folder. worker.py: what every task ships to the workers with
it (packing, the module's lookup), standard library only."""
