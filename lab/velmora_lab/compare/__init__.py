"""compare: the two designs side by side. report builds and writes the
report, digest keeps what it draws of each run, figures draws it, verdict
judges each metric and render lays out the page and the Markdown summary."""
