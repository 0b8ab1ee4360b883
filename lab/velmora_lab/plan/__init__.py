"""Capacity planning: the smallest cluster that meets every target
(`size`) and the most load a cluster holds (`headroom`), each judged from
the core's per-target counts of summary-only runs on the sweep's cluster."""
