"""charts: the interactive timelines of the lab's HTML reports. pyramid
keeps a per-tick series as min/max envelopes at every zoom level, streaming;
interactive lays the charts into a page with their marks; chart.js draws
and links them in the browser."""
