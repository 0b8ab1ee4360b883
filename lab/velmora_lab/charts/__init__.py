"""charts: the lab's page kit, from which every report page (compare, sweep,
plan) and its Markdown twin are built. page holds the blocks (headings,
paragraphs and notes, tables, figures, charts), writes them as one
self-contained page with the one stylesheet (page.css) or as Markdown, and
escapes every value; interactive lays the interactive charts into a page
with their marks; pyramid keeps a per-tick series as min/max envelopes at
every zoom level, streaming; chart.js draws and links the charts in the
browser."""
