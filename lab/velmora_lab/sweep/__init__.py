"""sweep: many scenarios with both designs on Dask. expand reads, expands and
checks the sweep file, driver runs it on the cluster (settings, batches,
resume), task is what a worker does, results is DIR/results.csv, report the
plots and report.md."""
