"""Run directories and the lab's own files: what a run writes (outputs),
reading it into pandas (run), checking that its files belong together
(runcheck), and writing files whole or not at all (publish)."""
