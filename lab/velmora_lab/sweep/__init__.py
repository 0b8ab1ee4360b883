"""sweep: many scenarios with both designs on Dask. plan expands and checks
the sweep file, driver runs it (settings, cluster, batches, resume), task is
what a worker does, results is DIR/results.csv, report the plots and
report.md."""
