"""Scenario files as the lab meets them: the document (read, and written as
copies that still find a schedule's file), the targets a report draws, and
the offered load of a load schedule. Values always come from the core."""
