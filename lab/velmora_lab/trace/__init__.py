"""trace: one run as a Chrome Trace Event file. export reads the run's files
into events; writer writes them as JSON, slices on non-overlapping tracks."""
